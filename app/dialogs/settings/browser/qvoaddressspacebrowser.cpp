/*
 * Binds one address-space model and two tables, attributes and references, into the server browser
 * that a dialog drives. Connecting, browsing and busy state go straight to the address-space
 * model, which owns the only connection; log lines from the three models and the connection's
 * outcome are passed on as this object's own signals. The tables hold no connection: showNode
 * reads through the address-space model and hands them the results.
 */
#include "qvoaddressspacebrowser.h"

#include "qvoaddressspacemodel.h"
#include "qvoaddressspacenode.h"
#include "qvoattributesmodel.h"
#include "qvoreferencemodel.h"

QvoAddressSpaceBrowser::QvoAddressSpaceBrowser(QvoWexProject* project, QObject* parent)
    : QvoServerBrowser(parent)
    , m_pAddressSpace(new QvoAddressSpaceModel(project, this))
    , m_pAttributes(new QvoAttributesModel(this))
    , m_pReferences(new QvoReferenceModel(this))
{
    connect(m_pAddressSpace, &QvoAddressSpaceModel::newLog, this, &QvoServerBrowser::newLog);
    connect(m_pAddressSpace, &QvoAddressSpaceModel::sigConnectFinished, this, &QvoServerBrowser::sigConnectFinished);
    connect(m_pAttributes, &QvoAttributesModel::newLog, this, &QvoServerBrowser::newLog);
    connect(m_pReferences, &QvoReferenceModel::newLog, this, &QvoServerBrowser::newLog);
    // Runs after each connection step and each blocking call, so an owner that had to wait for one
    // can go on.
    m_pAddressSpace->setCallReturnedHandler([this]() { emit sigCallReturned(); });
}

// Deleting a child by hand also takes it off its parent's list, so QObject does not delete it a
// second time.
QvoAddressSpaceBrowser::~QvoAddressSpaceBrowser()
{
    // The connection goes before the tables its reads fill.
    delete m_pAddressSpace;
}

void QvoAddressSpaceBrowser::beginConnect()
{
    m_pAddressSpace->beginConnect();
}

void QvoAddressSpaceBrowser::cancelConnect()
{
    m_pAddressSpace->cancelConnect();
}

bool QvoAddressSpaceBrowser::isConnecting() const
{
    return m_pAddressSpace->isConnecting();
}

void QvoAddressSpaceBrowser::browseRoot()
{
    m_pAddressSpace->browseRoot();
}

QStringList QvoAddressSpaceBrowser::readNamespaceArray()
{
    return m_pAddressSpace->readNamespaceArray();
}

QAbstractItemModel* QvoAddressSpaceBrowser::addressSpaceModel() const
{
    return m_pAddressSpace;
}

QAbstractItemModel* QvoAddressSpaceBrowser::attributesModel() const
{
    return m_pAttributes;
}

QAbstractItemModel* QvoAddressSpaceBrowser::referencesModel() const
{
    return m_pReferences;
}

bool QvoAddressSpaceBrowser::isBusy() const
{
    return m_pAddressSpace->isBusy();
}

void QvoAddressSpaceBrowser::showNode(const QModelIndex& browseIndex)
{
    // A selection that arrives while a call waits is not read.
    if (!browseIndex.isValid() || browseIndex.model() != m_pAddressSpace || m_pAddressSpace->isBusy())
        return;
    OpcUa_NodeId nodeId;
    OpcUa_NodeId_Initialize(&nodeId);
    // An own copy: events are processed while the reads wait, and the id must not depend on the
    // tree node until the second read is through.
    OpcUa_NodeId_CopyTo(&m_pAddressSpace->nodeFromIndex(browseIndex)->nodeId(), &nodeId);
    QList<QvoAttributeNode*> attributes;
    m_pAddressSpace->readAttributes(nodeId, attributes);
    m_pAttributes->setAttributes(attributes);
    QList<QvoReferenceNode*> references;
    m_pAddressSpace->readReferences(nodeId, references);
    m_pReferences->setReferences(references);
    OpcUa_NodeId_Clear(&nodeId);
}
