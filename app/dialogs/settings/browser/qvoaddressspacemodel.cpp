/*
 * Presents the server's address space as a tree that is filled on demand, and makes the blocking
 * calls that fill it. An expanded node reaches browseNode through fetchMore; browseAll then asks
 * the server, follows continuation points and hands each answer to addNodes, and the children are
 * sorted once the last one is in. A Wait covers each of these calls: it marks the model busy and
 * keeps the keep-alive thread off the session. Browsing and reading need a session and are refused
 * while another call waits.
 */
#include "qvoaddressspacemodel.h"

#include <QApplication>
#include <QDataStream>
#include <QMimeData>
#include <QMutexLocker>
#include <QSet>

#include "opcua_core.h"
#include "qvoaddressspacenode.h"
#include "qvobrowsercredentials.h"
#include "qvobrowsercall.h"
#include "qvolifepingthread.h"
#include "qvosettingsmodel.h"
#include "qvowexproject.h"
#include "uabrowsenextrequestclass.h"
#include "uabrowsenextresponseclass.h"
#include "uabrowserequestclass.h"
#include "uabrowseresponseclass.h"
#include "uasessionclass.h"

namespace
{
// Numeric ids from the OPC UA standard's own namespace, index 0.
const OpcUa_UInt32 s_rootFolder = 84;
const OpcUa_UInt32 s_namespaceArray = 2255;
const OpcUa_UInt32 s_hierarchicalReferences = 33;
// Six flags, one per field of a reference description: 1 + 2 + 4 + 8 + 16 + 32 = 63.
const OpcUa_UInt32 s_allResultFields = 63;
const OpcUa_UInt32 s_maxReferencesPerAnswer = 100;
const char* const s_nodeMimeType = "application/UaZelNodeInformation";
} // namespace

// One server call of the GUI thread: no second one starts while it waits
// (events are processed meanwhile), the wait cursor shows, and the keep-alive
// thread stays off the session.
class QvoAddressSpaceModel::Wait
{
public:
    // Does not test m_bBusy itself, so a caller must do that first, as browseNode and
    // readNamespaceArray do. Taking the lock may wait for a ping that is under way.
    explicit Wait(QvoAddressSpaceModel& model)
        : m_model(model)
    {
        m_model.m_bBusy = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_model.m_sessionLock.lock();
    }
    ~Wait()
    {
        // Undone in reverse order, with the handler last: it then finds the session unlocked and
        // the model no longer busy, and may start another call.
        m_model.m_sessionLock.unlock();
        QApplication::restoreOverrideCursor();
        m_model.m_bBusy = false;
        if (m_model.m_callReturned)
            m_model.m_callReturned();
    }
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;

private:
    QvoAddressSpaceModel& m_model;
};

QvoAddressSpaceModel::QvoAddressSpaceModel(QvoWexProject* project, QObject* parent)
    : QAbstractItemModel(parent)
    , m_pProject(project)
{
    OpcUa_ReferenceDescription root;
    OpcUa_ReferenceDescription_Initialize(&root);
    // An initialised node id is numeric and in namespace 0, so the number alone makes it the Root
    // folder. Nothing in the description is allocated, hence no Clear.
    root.NodeId.NodeId.Identifier.Numeric = s_rootFolder;
    m_pRootNode = new QvoAddressSpaceNode(root);
}

// Disconnecting first waits for the threads that use this model's members; only then is the tree
// taken down.
QvoAddressSpaceModel::~QvoAddressSpaceModel()
{
    disconnectServer();
    delete m_pRootNode;
}

// Without a project or its settings the result is an invalid QVariant, which callers see as an
// empty text or 0.
QVariant QvoAddressSpaceModel::readSetting(const QString& key) const
{
    QvoSettingsModel* settings = m_pProject ? m_pProject->settingsModel() : nullptr;
    return settings ? settings->readSetting(key, false) : QVariant();
}

// ---------------------------------------------------------------- item model

QvoAddressSpaceNode* QvoAddressSpaceModel::nodeFromIndex(const QModelIndex& index) const
{
    // The invalid index stands for the root node, which is never a row of the view; its children
    // are the top level.
    return index.isValid() ? static_cast<QvoAddressSpaceNode*>(index.internalPointer()) : m_pRootNode;
}

// The reverse of nodeFromIndex: the root becomes the invalid index, so rows added below it are
// announced as top-level rows.
QModelIndex QvoAddressSpaceModel::indexOfNode(QvoAddressSpaceNode* node) const
{
    if (!node || node == m_pRootNode)
        return QModelIndex();
    return createIndex(node->row(), 0, node);
}

QModelIndex QvoAddressSpaceModel::index(int row, int column, const QModelIndex& parent) const
{
    // hasIndex compares row and column with rowCount and columnCount, so at() is asked only for
    // children that exist.
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    return createIndex(row, column, nodeFromIndex(parent)->at(row));
}

QModelIndex QvoAddressSpaceModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return QModelIndex();
    return indexOfNode(nodeFromIndex(index)->parent());
}

int QvoAddressSpaceModel::rowCount(const QModelIndex& parent) const
{
    // Only column 0 has children, as Qt's views expect of a tree.
    return parent.column() > 0 ? 0 : nodeFromIndex(parent)->childrenCount();
}

int QvoAddressSpaceModel::columnCount(const QModelIndex&) const
{
    return 1;
}

// A node that was not browsed yet claims to have children; otherwise the view would show no
// expander and never ask for them. A leaf thus carries an expander until it is first opened, and
// loses it once the browse found nothing.
bool QvoAddressSpaceModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return true;
    const QvoAddressSpaceNode* node = nodeFromIndex(parent);
    return node->isBrowsed() ? node->hasChildren() : true;
}

QVariant QvoAddressSpaceModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const QvoAddressSpaceNode* node = nodeFromIndex(index);
    switch (role)
    {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return node->displayName();
    case Qt::DecorationRole:
        return node->icon();
    default:
        return QVariant();
    }
}

QVariant QvoAddressSpaceModel::headerData(int, Qt::Orientation, int) const
{
    return QVariant();
}

Qt::ItemFlags QvoAddressSpaceModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled;
}

// The root is left out because browseRoot loads it; any other node can be fetched until it is
// marked browsed.
bool QvoAddressSpaceModel::canFetchMore(const QModelIndex& parent) const
{
    return parent.isValid() && !nodeFromIndex(parent)->isBrowsed();
}

// Called by the view on expansion; it returns only when all the children have been read and
// sorted.
void QvoAddressSpaceModel::fetchMore(const QModelIndex& parent)
{
    if (canFetchMore(parent))
        browseNode(nodeFromIndex(parent));
}

QMimeData* QvoAddressSpaceModel::mimeData(const QModelIndexList& indexes) const
{
    QByteArray encoded;
    QDataStream stream(&encoded, QIODevice::WriteOnly);
    // The settings table of older versions reads this layout.
    stream.setVersion(QDataStream::Qt_4_8);
    // The cast fixes the count at four bytes in the stream, whatever integer type size() has in
    // the Qt in use.
    stream << static_cast<qint32>(indexes.size());
    for (const QModelIndex& index : indexes)
    {
        if (index.isValid())
            stream << nodeFromIndex(index)->nodeIdText();
    }
    QMimeData* mime = new QMimeData;
    mime->setData(QLatin1String(s_nodeMimeType), encoded);
    return mime;
}

// ---------------------------------------------------------------- browsing

void QvoAddressSpaceModel::browseRoot()
{
    // Needs an activated session, that is, sigConnectFinished(true). browseNode tests only that
    // the session object exists, which is already so while CreateSession runs.
    browseNode(m_pRootNode);
}

void QvoAddressSpaceModel::browseNodeIndex(const QModelIndex& index)
{
    if (index.isValid())
        browseNode(nodeFromIndex(index));
}

void QvoAddressSpaceModel::browseNode(QvoAddressSpaceNode* node)
{
    // A browse that arrives while another call waits is refused; the node
    // stays unbrowsed, so the view asks again at the next expansion.
    if (!node || !m_pSession || m_bBusy)
        return;
    // The node is marked browsed as soon as the first call has gone through, before its children
    // are added. If that call fails the mark stays off and the node can be fetched again.
    browseAll(node->nodeId(), OpcUa_BrowseDirection_Forward, s_hierarchicalReferences, false,
              [this, node](const OpcUa_BrowseResult& result) { addNodes(node, result); },
              [node]() { node->setBrowsed(); });
    // Rows were added in the server's order, batch by batch, and are sorted once at the end. Views
    // must hear of it before the first row moves.
    emit layoutAboutToBeChanged();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    node->sortChildren();
    QApplication::restoreOverrideCursor();
    // The sort moved rows: the persistent indexes follow their nodes.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    // An index carries its node as internal pointer, which the sort does not change, so the new
    // row is found through the node. A selected node that moved from row 5 to row 0 keeps its
    // selection.
    for (const QModelIndex& index : before)
        after << (index.isValid() ? createIndex(nodeFromIndex(index)->row(), index.column(), index.internalPointer())
                                  : index);
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

// Adds one answer of the server below the node. The result belongs to a response that is cleared
// afterwards, so the nodes are built from it here.
void QvoAddressSpaceModel::addNodes(QvoAddressSpaceNode* node, const OpcUa_BrowseResult& result)
{
    if (result.NoOfReferences <= 0 || !result.References)
        return;
    // New rows go behind those of earlier batches. With 5 children present and 3 references of
    // which one is a duplicate, rows 5 to 6 are announced.
    const int first = node->childrenCount();
    // Only the rows that will really be appended are announced.
    QList<QvoAddressSpaceNode*> added;
    QSet<QString> batch;
    for (int i = 0; i < result.NoOfReferences; ++i)
    {
        QvoAddressSpaceNode* child = new QvoAddressSpaceNode(result.References[i]);
        // A server can list the same target more than once, for instance when two types of
        // reference lead to it. contains() covers children already in the tree, batch those of
        // this answer that are not in it yet.
        if (node->contains(child->nodeIdText()) || batch.contains(child->nodeIdText()))
        {
            delete child;
            continue;
        }
        batch.insert(child->nodeIdText());
        added << child;
    }
    // beginInsertRows must not be given an empty range, whose last row would lie before the first.
    if (added.isEmpty())
        return;
    beginInsertRows(indexOfNode(node), first, first + added.size() - 1);
    for (QvoAddressSpaceNode* child : added)
        node->addChild(child);
    endInsertRows();
}

// The position in the list is the namespace index: entry 0 is namespace 0. The list is empty when
// there is no session, when another call waits, or when the answer is not one good array of
// strings.
QStringList QvoAddressSpaceModel::readNamespaceArray()
{
    QStringList uris;
    if (!m_pSession || m_bBusy)
        return uris;
    OpcUa_ReadValueId nodeToRead = QvoBrowserCall::standardValue(s_namespaceArray);
    OpcUa_ReadResponse response;
    OpcUa_ReadResponse_Initialize(&response);
    read(&nodeToRead, 1, response);
    if (QvoBrowserCall::isGood(response.ResponseHeader.ServiceResult) && response.NoOfResults == 1 &&
        response.Results && QvoBrowserCall::isGood(response.Results[0].StatusCode))
    {
        const OpcUa_Variant& value = response.Results[0].Value;
        if (value.Datatype == OpcUaType_String && value.ArrayType == OpcUa_VariantArrayType_Array)
        {
            for (int i = 0; i < value.Value.Array.Length; ++i)
            {
                const OpcUa_String& uri = value.Value.Array.Value.StringArray[i];
                // The length is passed along because an OPC UA string need not end with a zero
                // byte.
                uris << QString::fromUtf8(OpcUa_String_GetRawString(&uri), OpcUa_String_StrSize(&uri));
            }
        }
    }
    OpcUa_ReadResponse_Clear(&response);
    return uris;
}

// ---------------------------------------------------------------- calls

OpcUa_StatusCode QvoAddressSpaceModel::read(OpcUa_ReadValueId* nodesToRead, int count, OpcUa_ReadResponse& response)
{
    // Lives until the call has returned its status. m_pSession is used unchecked here, so the
    // caller must have tested it.
    Wait wait(*this);
    return QvoBrowserCall::read(*m_pSession, nodesToRead, count, OpcUa_TimestampsToReturn_Neither, response);
}

// Reads all references of one node, in as many answers as the server needs, under a single Wait so
// that no ping or other call comes between. 250 references at 100 per answer arrive as 100, 100
// and 50, with addBatch called for each. callSucceeded runs once, before the first batch. The
// returned status is that of the first call; a failure in a later one only ends the list early.
OpcUa_StatusCode QvoAddressSpaceModel::browseAll(const OpcUa_NodeId& nodeId,
                                                 OpcUa_BrowseDirection direction,
                                                 OpcUa_UInt32 referenceTypeId,
                                                 bool checkResultStatus,
                                                 const std::function<void(const OpcUa_BrowseResult&)>& addBatch,
                                                 const std::function<void()>& callSucceeded)
{
    Wait wait(*this);
    OpcUa_BrowseDescription description;
    OpcUa_BrowseDescription_Initialize(&description);
    // Borrowed: the wrapper copies it, and it is never cleared here.
    description.NodeId = nodeId;
    description.BrowseDirection = direction;
    description.ReferenceTypeId.Identifier.Numeric = referenceTypeId;
    description.IncludeSubtypes = OpcUa_True;
    // Zero sets no filter: nodes of every class are returned.
    description.NodeClassMask = 0;
    description.ResultMask = s_allResultFields;

    OpcUa_BrowseRequest request;
    OpcUa_BrowseRequest_Initialize(&request);
    request.RequestedMaxReferencesPerNode = s_maxReferencesPerAnswer;
    request.NoOfNodesToBrowse = 1;
    // Points to the local description, which in turn borrows the caller's node id. For that reason
    // only the header is cleared after the call: clearing the whole request would free memory it
    // does not own.
    request.NodesToBrowse = &description;
    QvoBrowserCall::buildHeader(*m_pSession, request.RequestHeader);
    OpcUa_BrowseResponse response;
    OpcUa_BrowseResponse_Initialize(&response);
    const OpcUa_StatusCode status = QvoBrowserCall::call<UaBrowseRequestClass, UaBrowseResponseClass>(
        request, response, [this](UaBrowseRequestClass* in, UaBrowseResponseClass* out) {
            return m_pSession->browse(in, out);
        });
    OpcUa_RequestHeader_Clear(&request.RequestHeader);

    // Holds a copy of the server's point, as the response it came in is cleared before the next
    // call.
    QByteArray continuationPoint;
    bool more = false;
    if (QvoBrowserCall::isGood(status))
    {
        callSucceeded();
        more = takeBatch(response.ResponseHeader.ServiceResult, response.NoOfResults, response.Results,
                         checkResultStatus, addBatch, continuationPoint);
    }
    OpcUa_BrowseResponse_Clear(&response);

    while (more)
        more = browseNext(continuationPoint, checkResultStatus, addBatch);
    return status;
}

// Takes the first result only, since each request names one node or one point. It returns true
// when the server holds more references, and continuationPoint is set only then.
bool QvoAddressSpaceModel::takeBatch(OpcUa_StatusCode serviceResult,
                                     OpcUa_Int32 resultCount,
                                     const OpcUa_BrowseResult* results,
                                     bool checkResultStatus,
                                     const std::function<void(const OpcUa_BrowseResult&)>& addBatch,
                                     QByteArray& continuationPoint)
{
    if (!QvoBrowserCall::isGood(serviceResult) || resultCount < 1 || !results)
        return false;
    const OpcUa_BrowseResult& result = results[0];
    if (checkResultStatus && !QvoBrowserCall::isGood(result.StatusCode))
        return false;
    // Comes before the test of the point, because the last answer has references too but no point.
    addBatch(result);
    // A null byte string has the length -1 and marks the end of the list.
    if (result.ContinuationPoint.Length < 0)
        return false;
    continuationPoint = QByteArray(reinterpret_cast<const char*>(result.ContinuationPoint.Data),
                                   result.ContinuationPoint.Length);
    return true;
}

// Fetches one further answer and replaces the point by the new one, as each point is good for one
// call. It takes no Wait of its own, for browseAll still holds one.
bool QvoAddressSpaceModel::browseNext(QByteArray& continuationPoint,
                                      bool checkResultStatus,
                                      const std::function<void(const OpcUa_BrowseResult&)>& addBatch)
{
    OpcUa_BrowseNextResponse response;
    OpcUa_BrowseNextResponse_Initialize(&response);
    const OpcUa_StatusCode status = callBrowseNext(continuationPoint, false, response);
    bool failed = !QvoBrowserCall::isGood(status) || !QvoBrowserCall::isGood(response.ResponseHeader.ServiceResult);
    if (!failed && checkResultStatus && response.NoOfResults > 0)
        failed = !QvoBrowserCall::isGood(response.Results[0].StatusCode);
    QByteArray next;
    const bool more = !failed && takeBatch(response.ResponseHeader.ServiceResult, response.NoOfResults,
                                           response.Results, checkResultStatus, addBatch, next);
    OpcUa_BrowseNextResponse_Clear(&response);
    if (failed)
    {
        // Asking again with the same point would loop without end: give up
        // the rest and let the server free the point.
        OpcUa_BrowseNextResponse released;
        OpcUa_BrowseNextResponse_Initialize(&released);
        // Asks only for the release; the outcome is not looked at, since browsing of this node
        // ends either way.
        callBrowseNext(continuationPoint, true, released);
        OpcUa_BrowseNextResponse_Clear(&released);
        return false;
    }
    continuationPoint = next;
    return more;
}

OpcUa_StatusCode QvoAddressSpaceModel::callBrowseNext(const QByteArray& continuationPoint,
                                                      bool release,
                                                      OpcUa_BrowseNextResponse& response)
{
    OpcUa_ByteString point;
    point.Length = continuationPoint.size();
    // Borrows the bytes of continuationPoint, which must stay unchanged during the call. The cast
    // is needed because the stack's structure has no const pointer.
    point.Data = reinterpret_cast<OpcUa_Byte*>(const_cast<char*>(continuationPoint.constData()));
    OpcUa_BrowseNextRequest request;
    OpcUa_BrowseNextRequest_Initialize(&request);
    request.ReleaseContinuationPoints = release ? OpcUa_True : OpcUa_False;
    request.NoOfContinuationPoints = 1;
    request.ContinuationPoints = &point;
    QvoBrowserCall::buildHeader(*m_pSession, request.RequestHeader);
    const OpcUa_StatusCode status = QvoBrowserCall::call<UaBrowseNextRequestClass, UaBrowseNextResponseClass>(
        request, response, [this](UaBrowseNextRequestClass* in, UaBrowseNextResponseClass* out) {
            return m_pSession->browseNext(in, out);
        });
    // As in browseAll, the header alone is cleared: the point and its bytes are not the request's
    // to free.
    OpcUa_RequestHeader_Clear(&request.RequestHeader);
    return status;
}
