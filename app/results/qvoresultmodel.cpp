/*
 * Holds a tree of test results for Qt item views and saves it to and loads it from XML. An index
 * carries a node pointer, so the view methods find the node and let it answer; a hidden root
 * stands behind the invalid index. The tree is changed on the model's own thread: add() called
 * elsewhere queues its change under a mutex, and sltApplyPendingChanges() replays the queue in
 * order from the event loop, or before a save or a row removal. The overall result follows the
 * worst node seen, a smaller number being worse.
 */
#include "qvoresultmodel.h"

#include "qvobacktraceresultnode.h"
#include "qvoresultnode.h"
#include "qvouserfile.h"
#include "qvoxmlsupport.h"

#include <QFile>
#include <QThread>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace
{
const QString RootElement = QStringLiteral("UaZelResults");
const QString NodeElement = QStringLiteral("ResultNode");
const QString SchemaInstanceNamespace = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");

// Real trees are a handful of levels deep (run, group, unit, test case,
// finding, back trace); a file nested far deeper is refused rather than
// walked and destroyed recursively.
const int MaxFileDepth = 1000;

} // namespace

QvoResultModel::QvoResultModel(QObject* parent)
    : QAbstractItemModel(parent)
    , m_pRootNode(createRoot())
{
}

QvoResultModel::~QvoResultModel()
{
    // Goes before the root, so that no queued change outlives the tree nodes it names.
    discardPendingChanges();
    delete m_pRootNode;
}

QModelIndex QvoResultModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || row >= rowCount(parent) || column >= columnCount(parent))
        return QModelIndex();
    // The node itself becomes the internal pointer of the index, which is how nodeFromIndex() gets
    // back to it. An index therefore must not be used after its node is deleted.
    QvoResultNode* node = nodeOrRoot(parent);
    QvoResultNode* child = node ? node->child(row) : nullptr;
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex QvoResultModel::parent(const QModelIndex& index) const
{
    const QvoResultNode* node = nodeFromIndex(index);
    QvoResultNode* parent = node ? node->parent() : nullptr;
    // The root is not shown, so its children report no parent. Other parents are given in column
    // 0, since only that column has children.
    if (!parent || parent == m_pRootNode)
        return QModelIndex();
    return createIndex(parent->row(), 0, parent);
}

int QvoResultModel::rowCount(const QModelIndex& parent) const
{
    // By Qt's convention rows hang below column 0 alone; otherwise a view would meet the same
    // children once for each column.
    if (parent.column() > 0)
        return 0;
    const QvoResultNode* node = nodeOrRoot(parent);
    return node ? node->childrenCount() : 0;
}

int QvoResultModel::columnCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return 4;
    const QvoResultNode* node = nodeFromIndex(parent);
    return node ? node->columnCount() : 0;
}

bool QvoResultModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return true;
    const QvoResultNode* node = nodeFromIndex(parent);
    return node && node->hasChildren();
}

QVariant QvoResultModel::data(const QModelIndex& index, int role) const
{
    const QvoResultNode* node = nodeFromIndex(index);
    return node ? node->data(index.column(), role) : QVariant();
}

bool QvoResultModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    QvoResultNode* node = nodeFromIndex(index);
    return node && node->setData(index.column(), value, role);
}

QVariant QvoResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case 0:
        return tr("Test Case");
    case 1:
        return tr("Timestamp");
    case 2:
        return tr("Message");
    case 3:
        return tr("StatusCode");
    }
    return QVariant();
}

bool QvoResultModel::setHeaderData(int, Qt::Orientation, const QVariant&, int)
{
    return true;
}

QMap<int, QVariant> QvoResultModel::itemData(const QModelIndex& index) const
{
    QMap<int, QVariant> roles;
    if (!index.isValid())
        return roles;
    for (int role : {int(Qt::DisplayRole), int(Qt::DecorationRole), int(Qt::UserRole)}) {
        const QVariant value = data(index, role);
        if (!value.isNull())
            roles.insert(role, value);
    }
    return roles;
}

bool QvoResultModel::setItemData(const QModelIndex& index, const QMap<int, QVariant>& roles)
{
    if (!index.isValid() || roles.isEmpty())
        return false;
    bool allSet = true;
    // setData() stands before the &&, so every role is tried even after one was refused. Views are
    // told once, and only when all roles were taken.
    for (auto it = roles.constBegin(); it != roles.constEnd(); ++it)
        allSet = setData(index, it.value(), it.key()) && allSet;
    if (allSet) {
        emit dataChanged(index, index);
        m_bModified = true;
    }
    return allSet;
}

bool QvoResultModel::insertRows(int row, int count, const QModelIndex& parent)
{
    QvoResultNode* node = nodeOrRoot(parent);
    if (!node || parent.column() > 0 || count < 1 || row < 0 || row > node->childrenCount())
        return false;
    // Qt wants the last row, not the count: 3 rows at row 2 are announced as 2 to 4. The new nodes
    // are alike, so adding each at the same row does no harm to their order.
    beginInsertRows(parent, row, row + count - 1);
    for (int i = 0; i < count; ++i)
        node->addChild(new QvoResultNode(QString(), QString(), true, QvoResultNode::NoStatusCode), row);
    endInsertRows();
    return true;
}

bool QvoResultModel::insertColumns(int, int, const QModelIndex&)
{
    return false;
}

bool QvoResultModel::removeRows(int row, int count, const QModelIndex& parent)
{
    // Changes still queued from other threads may name the nodes about to go.
    sltApplyPendingChanges();
    // The parent is looked up and the range checked only after the queue was applied, since that
    // may have added rows.
    QvoResultNode* node = nodeOrRoot(parent);
    if (!node || parent.column() > 0 || count < 1 || row < 0 || row + count > node->childrenCount())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    // From the last row to the first, because a removal moves up the rows behind it. With row 1
    // and count 3 the rows 3, 2 and 1 go; counting upwards would skip some.
    for (int i = row + count - 1; i >= row; --i)
        node->removeChild(i);
    endRemoveRows();
    return true;
}

bool QvoResultModel::removeColumns(int, int, const QModelIndex&)
{
    return false;
}

Qt::ItemFlags QvoResultModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// Counts the node's result towards the overall one, even while the node is outside the tree, and
// then tells the views to redraw its first column.
void QvoResultModel::itemChanged(QvoResultNode* node)
{
    if (!node)
        return;
    updateOverallTestResult(node);
    // A node not (yet) in the tree has no row to announce.
    if (node == m_pRootNode || !node->parent())
        return;
    const QModelIndex changed = createIndex(node->row(), 0, node);
    emit dataChanged(changed, changed);
}

// Appends a node below pParent, or as a new top-level run when that is null. From another thread
// the call only queues the node; the replay then calls add() again on the model's thread, where
// deferChange() returns false and the insertion takes place. The caller must not delete the node
// after handing it over.
void QvoResultModel::add(QvoResultNode* pNode, QvoResultNode* pParent)
{
    if (!pNode)
        return;
    // Set first: on another thread, results given to the node before it
    // reaches the tree must follow it through the queue.
    pNode->setModel(this);
    if (deferChange(AddNode, pNode, pParent, 0))
        return;
    QvoResultNode* parent = pParent ? pParent : m_pRootNode;
    const int row = parent->childrenCount();
    // The row is announced before the node is attached, as Qt demands; for the root
    // indexFromNode() gives the invalid index, which means the top level.
    beginInsertRows(indexFromNode(parent), row, row);
    parent->addChild(pNode, -1);
    endInsertRows();
    m_bModified = true;
    updateOverallTestResult(pNode);
}

QvoResultModel::TestResult QvoResultModel::getOverallResult() const
{
    return static_cast<TestResult>(m_overallResult);
}

int QvoResultModel::getTestRunNumber() const
{
    return m_pRootNode ? m_pRootNode->childrenCount() : 0;
}

void QvoResultModel::updateOverallTestResult(QvoResultNode* node)
{
    // Keeps the minimum, so it only goes down: once it is 0, a later node with result 2 changes
    // nothing. clear() is what sets it back to Passed.
    if (node && node->m_result < m_overallResult)
        m_overallResult = node->m_result;
}

bool QvoResultModel::saveXml(const QString& path, QString* errorText)
{
    // Results still queued from other threads belong in the file. This works only on the model's
    // thread; elsewhere the call returns without applying them.
    sltApplyPendingChanges();
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.setCodec("UTF-8");
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(1);
    writer.writeStartElement(RootElement);
    writer.writeNamespace(SchemaInstanceNamespace, QStringLiteral("xsi"));
    writer.writeAttribute(SchemaInstanceNamespace, QStringLiteral("noNamespaceSchemaLocation"),
                          QStringLiteral("uazelresults.xsd"));
    // The root is not written as a node: its children, the runs, stand directly below the document
    // element.
    for (const QvoResultNode* run : m_pRootNode->m_lstChildren)
        writeNode(writer, run);
    writer.writeEndDocument();
    // Without a declaration the writer still starts with a line break.
    if (xml.startsWith('\n'))
        xml.remove(0, 1);
    return qvoSaveXmlDocument(writer, path, xml, errorText);
}

void QvoResultModel::writeNode(QXmlStreamWriter& writer, const QvoResultNode* node) const
{
    writer.writeStartElement(NodeElement);
    writer.writeAttribute(QStringLiteral("name"), qvoXmlText(node->data(0, Qt::DisplayRole).toString()));
    writer.writeAttribute(QStringLiteral("timestamp"), qvoXmlText(node->data(1, Qt::DisplayRole).toString()));
    writer.writeAttribute(QStringLiteral("status"), qvoXmlText(node->data(3, Qt::DisplayRole).toString()));
    writer.writeAttribute(QStringLiteral("testresult"), QString::number(node->m_result));
    // A back trace's message is put together from its three fields, so these are written one by
    // one instead of a description, and readNode() can rebuild the node from them.
    if (const auto* backTrace = dynamic_cast<const QvoBackTraceResultNode*>(node)) {
        writer.writeAttribute(QStringLiteral("functionname"), qvoXmlText(backTrace->functionName()));
        writer.writeAttribute(QStringLiteral("filename"), qvoXmlText(backTrace->fileName()));
        writer.writeAttribute(QStringLiteral("linenumber"), QString::number(backTrace->lineNumber()));
    } else {
        writer.writeAttribute(QStringLiteral("description"), qvoXmlText(node->data(2, Qt::DisplayRole).toString()));
    }
    for (const QvoResultNode* child : node->m_lstChildren)
        writeNode(writer, child);
    writer.writeEndElement();
}

// Adds the runs of a file behind those already in the model; nothing is replaced. The stack of
// open nodes mirrors the nesting of the elements: a start tag hangs its node below the last one
// and pushes it, an end tag pops it. Returns false with a text in errorText when the file can't be
// read or is not a results file.
bool QvoResultModel::loadXml(const QString& path, QString* errorText)
{
    QFile file;
    if (!qvoOpenRegularFile(path, file, QIODevice::ReadOnly, errorText))
        return false;

    // The whole file is read into detached nodes first, so a file that
    // turns out to be broken halfway leaves the model as it was.
    QXmlStreamReader reader(&file);
    // Without namespace processing an undeclared prefix in the file is no error.
    reader.setNamespaceProcessing(false);
    QList<QvoResultNode*> runs;
    QVector<QvoResultNode*> open;
    bool inResults = false;
    bool sawRoot = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (!inResults) {
                if (reader.name() != RootElement) {
                    reader.skipCurrentElement();
                    continue;
                }
                inResults = true;
                sawRoot = true;
            } else if (reader.name() != NodeElement) {
                // Skipping also consumes the end tag of the unknown element. Were it left to the
                // loop, it would pop a node that is still open.
                reader.skipCurrentElement();
            } else if (open.size() >= MaxFileDepth) {
                reader.raiseError(QStringLiteral("Result nodes nested too deeply"));
            } else {
                QvoResultNode* node = readNode(reader);
                if (open.isEmpty())
                    runs.append(node);
                else
                    open.last()->addChild(node, -1);
                open.append(node);
            }
        } else if (token == QXmlStreamReader::EndElement && inResults) {
            // With no node open, the end tag is that of the document element itself.
            if (open.isEmpty())
                inResults = false;
            else
                open.removeLast();
        }
    }
    // A file of another kind is no results file either: taken for one, its
    // content would be replaced by the next save.
    if (!reader.hasError() && !sawRoot)
        reader.raiseError(tr("the file holds no element %1").arg(RootElement));
    if (reader.hasError() || file.error() != QFileDevice::NoError) {
        if (errorText)
            *errorText = file.error() != QFileDevice::NoError
                ? file.errorString()
                : tr("line %1, column %2: %3").arg(reader.lineNumber()).arg(reader.columnNumber()).arg(reader.errorString());
        // Only the runs are listed here, as the deeper nodes already hang below them.
        qDeleteAll(runs);
        return false;
    }
    // An empty results file is a success, but it neither resets the views nor marks the model as
    // modified.
    if (runs.isEmpty())
        return true;

    beginResetModel();
    for (QvoResultNode* run : runs) {
        m_pRootNode->addChild(run, -1);
        // Called once the run is in the tree, because nodes from a file have no model until then
        // and their results have not been counted.
        adopt(run);
    }
    m_bModified = true;
    endResetModel();
    return true;
}

QvoResultNode* QvoResultModel::readNode(QXmlStreamReader& reader) const
{
    const QXmlStreamAttributes attributes = reader.attributes();
    const auto text = [&attributes](const char* name) { return attributes.value(QLatin1String(name)).toString(); };
    const QString name = text("name");

    QvoResultNode* node;
    // The name alone decides the type. For a back trace, a line number that is missing or not a
    // number becomes 0.
    if (name == QvoBackTraceResultNode::nodeName())
        node = new QvoBackTraceResultNode(name, text("functionname"), text("filename"),
                                          text("linenumber").toInt(), true);
    else
        node = new QvoResultNode(name, text("description"), true, QvoResultNode::NoStatusCode);
    node->setStatusCode(text("status"));
    // Kept as written: the local time a file names may not exist where it
    // is read (a daylight-saving gap), and its text must survive a save.
    node->setTimestampText(text("timestamp"));
    // A missing or broken result reads as 0, an error: nothing is passed on a guess.
    node->setTestResult(static_cast<TestResult>(text("testresult").toInt()));
    return node;
}

void QvoResultModel::adopt(QvoResultNode* node)
{
    node->setModel(this);
    updateOverallTestResult(node);
    for (QvoResultNode* child : node->m_lstChildren)
        adopt(child);
}

bool QvoResultModel::isModified() const
{
    return m_bModified;
}

void QvoResultModel::setModified(bool modified)
{
    m_bModified = modified;
}

QvoResultNode* QvoResultModel::nodeFromIndex(const QModelIndex& index) const
{
    // An index of another model, such as a proxy, holds a pointer of its own kind, and the cast
    // below would misread it.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<QvoResultNode*>(index.internalPointer());
}

QModelIndex QvoResultModel::indexFromNode(QvoResultNode* node) const
{
    if (!node || node == m_pRootNode || !node->parent())
        return QModelIndex();
    return createIndex(node->row(), 0, node);
}

void QvoResultModel::clear()
{
    beginResetModel();
    // Queued changes may name nodes of the old tree, so they go before it is deleted. A wake-up
    // already posted then finds an empty queue and does nothing.
    discardPendingChanges();
    delete m_pRootNode;
    m_pRootNode = createRoot();
    m_bModified = true;
    m_overallResult = QvoTestResult::Passed;
    endResetModel();
}

void QvoResultModel::sltApplyPendingChanges()
{
    if (QThread::currentThread() != thread())
        return;
    QVector<PendingChange> changes;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        // Swapped out so that the changes are applied without the lock. Views react to them, and
        // one that called saveXml() or removeRows() would come back here and lock the same mutex
        // twice. The order is kept, so a node is added before the results queued after it.
        changes.swap(m_pendingChanges);
    }
    for (const PendingChange& change : changes) {
        switch (change.kind) {
        case AddNode:
            add(change.node, change.parent);
            break;
        case SetResult:
            change.node->setResult(static_cast<TestResult>(change.result));
            break;
        case PropagateResult:
            change.node->propagateResult(static_cast<TestResult>(change.result));
            break;
        }
    }
}

QvoResultNode* QvoResultModel::createRoot()
{
    auto* root = new QvoResultNode(QString(), QString(), true, QvoResultNode::NoStatusCode);
    root->setModel(this);
    return root;
}

QvoResultNode* QvoResultModel::nodeOrRoot(const QModelIndex& index) const
{
    return index.isValid() ? nodeFromIndex(index) : m_pRootNode;
}

// Returns true when the change was queued, and the caller must then leave the tree alone; false
// means that this is the model's thread and the caller carries on itself.
bool QvoResultModel::deferChange(ChangeKind kind, QvoResultNode* node, QvoResultNode* parent, int result)
{
    if (QThread::currentThread() == thread())
        return false;
    bool first;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        // Three changes queued before the slot runs post one call. The slot empties the list
        // before it applies anything, so a change arriving meanwhile is first again and posts its
        // own call; none is left behind.
        first = m_pendingChanges.isEmpty();
        m_pendingChanges.append({kind, node, parent, result});
    }
    // One wake-up per batch: the slot takes everything queued so far.
    if (first)
        QMetaObject::invokeMethod(this, &QvoResultModel::sltApplyPendingChanges, Qt::QueuedConnection);
    return true;
}

void QvoResultModel::discardPendingChanges()
{
    QVector<PendingChange> changes;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        changes.swap(m_pendingChanges);
    }
    // Queued nodes never reached the tree, so each is deleted on its own.
    for (const PendingChange& change : changes) {
        // The other kinds only name a node they do not own, so they are simply dropped.
        if (change.kind == AddNode)
            delete change.node;
    }
}
