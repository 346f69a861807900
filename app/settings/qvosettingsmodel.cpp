/*
 * Keeps a tree of nodes for structure and descriptions, while the values live in two maps
 * addressed by the nodes' keys. The item-model calls read and write the saved map; readSetting()
 * and writeSetting() reach either one, and saveChanges() moves the pending entries over. When the
 * namespace order changes, setNamespaceArray() prepares matching NodeIds as pending values. A list
 * shared by all models decides which of them QvoSettingsNode::m_pModel points to.
 */
#include "qvosettingsmodel.h"

#include "qvoglobals.h"
#include "qvosettingsdetailsproxymodel.h"
#include "qvosettingsnode.h"
#include "uanodeidclass.h"

#include <QQueue>

#include <memory>

namespace
{
// Indexed by Column, so the texts must keep the order of the enum; a column added there without a
// text here would leave a null entry.
const char* const g_arrHeaders[QvoSettingsModel::ColumnCount] = {"Name", "Value", "Description", "Type", "Flags", "ValueType"};

// The models alive, oldest first. Settings nodes and the settings dialog's
// proxies report to the newest: the open project's, also while a project
// being opened is read beside it or one that failed to open is deleted.
QList<QvoSettingsModel*>& liveModels()
{
    // Built on the first call, so it exists however early the first model is constructed.
    static QList<QvoSettingsModel*> models;
    return models;
}

// With models A and then B alive, deleting B turns the pointer back to A, while deleting A leaves
// it on B. It becomes null once the list is empty, so a caller has to update the list first.
void reportToNewestModel()
{
    QvoSettingsNode::m_pModel = liveModels().isEmpty() ? nullptr : liveModels().constLast();
}

// When two types differ, valuesMatch() compares those listed here by numeric value; a pair with
// any other type, such as text, goes through a conversion.
bool isNumber(int type)
{
    switch (type)
    {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// Undoes the escaping in one pass, so that an escaped backslash before a
// quote ("a\\" stored for the element a and a backslash) reads back as it
// was written. A backslash before anything else stays as it is.
QString unescapeElement(const QString& part)
{
    QString element;
    element.reserve(part.size());
    for (int i = 0; i < part.size(); ++i)
    {
        // On the last character next is a null QChar, which matches neither case, so a lone
        // trailing backslash is kept.
        const QChar next = i + 1 < part.size() ? part.at(i + 1) : QChar();
        if (part.at(i) == QLatin1Char('\\') && (next == QLatin1Char('\\') || next == QLatin1Char('"')))
            ++i;
        // After the skip this is the escaped character itself: \" gives ", and \\" gives \"
        // because the first backslash uses up the second and the quote then stands alone.
        element += part.at(i);
    }
    return element;
}

bool isFloatingPoint(int type)
{
    return type == QMetaType::Double || type == QMetaType::Float;
}
} // namespace

QvoSettingsModel::QvoSettingsModel(QObject* parent)
    : QAbstractItemModel(parent)
    , m_pRootNode(new QvoSettingsNode(this))
{
    liveModels().append(this);
}

QvoSettingsModel::~QvoSettingsModel()
{
    delete m_pRootNode;
    // Nodes that outlive the model (none should) must not report to it.
    liveModels().removeAll(this);
    reportToNewestModel();
}

// An invalid index means the root. Callers that must not act on the root check isValid() first, as
// data() and setData() do.
QvoSettingsNode* QvoSettingsModel::nodeOf(const QModelIndex& index) const
{
    if (!index.isValid())
        return m_pRootNode;
    return static_cast<QvoSettingsNode*>(index.internalPointer());
}

QModelIndex QvoSettingsModel::index(int row, int column, const QModelIndex& parent) const
{
    // Checks against rowCount() and columnCount(), so at() is asked only for existing children.
    // The columns of a row share one node pointer; the column number tells which field is meant.
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    QvoSettingsNode* parentNode = nodeOf(parent);
    QvoSettingsNode* child = parentNode ? parentNode->at(row) : nullptr;
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex QvoSettingsModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return QModelIndex();
    QvoSettingsNode* node = nodeOf(index);
    QvoSettingsNode* parentNode = node ? node->parentNode() : nullptr;
    // The root has no index of its own, so its children report an invalid parent, which nodeOf()
    // turns back into the root.
    if (!parentNode || parentNode == m_pRootNode)
        return QModelIndex();
    // Column 0 whatever column was asked about: rowCount() gives children only there, and an index
    // with another column would count as a different parent.
    return createIndex(parentNode->row(), 0, parentNode);
}

int QvoSettingsModel::rowCount(const QModelIndex& parent) const
{
    // An invalid parent has column -1 and passes this test, so the top level is still counted.
    if (parent.column() > 0)
        return 0;
    QvoSettingsNode* node = nodeOf(parent);
    return node ? node->childrenCount() : 0;
}

int QvoSettingsModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

bool QvoSettingsModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return true;
    QvoSettingsNode* node = nodeOf(parent);
    return node && node->hasChildren();
}

Qt::ItemFlags QvoSettingsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
}

QVariant QvoSettingsModel::data(const QModelIndex& index, int role) const
{
    QvoSettingsNode* node = index.isValid() ? nodeOf(index) : nullptr;
    if (!node || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    const bool isSetting = node->type() == QvoSettingsNode::NodeType_Setting;
    switch (index.column())
    {
    case ColumnName:
        return node->name();
    case ColumnValue:
        // Pending edits do not show here, so saving through the item model stores applied values
        // only. A folder answers with an empty text.
        return isSetting ? m_mapSavedValues.value(node->key()) : QVariant(QString());
    case ColumnDescription:
        return isSetting ? node->description() : QString();
    case ColumnType:
        return static_cast<int>(node->type());
    case ColumnFlags:
        return node->m_iFlags;
    case ColumnValueType:
        return static_cast<int>(node->valueType());
    default:
        return QVariant();
    }
}

bool QvoSettingsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    QvoSettingsNode* node = index.isValid() ? nodeOf(index) : nullptr;
    if (!node || (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    switch (index.column())
    {
    case ColumnName:
        node->setName(value.toString());
        break;
    case ColumnValue:
        // Stored under the key the node has at this moment, so the node must have its name and its
        // place in the tree before its value is set.
        m_mapSavedValues.insert(node->key(), value);
        emit sigSavedValuesChanged();
        break;
    case ColumnDescription:
        node->setDescription(value.toString());
        break;
    case ColumnType:
        node->setType(static_cast<QvoSettingsNode::NodeType>(value.toInt()));
        break;
    case ColumnFlags:
        node->m_iFlags = value.toInt();
        break;
    case ColumnValueType:
        node->setValueType(static_cast<QvoSettingsNode::NodeValueType>(value.toInt()));
        break;
    default:
        return false;
    }
    emit dataChanged(index, index);
    return true;
}

QVariant QvoSettingsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QVariant();
    return QString::fromLatin1(g_arrHeaders[section]);
}

bool QvoSettingsModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant&, int)
{
    // The headers are fixed; the storage engine's load only needs the answer.
    return orientation == Qt::Horizontal && section >= 0 && section < ColumnCount;
}

QMap<int, QVariant> QvoSettingsModel::itemData(const QModelIndex& index) const
{
    // One role is enough: the base class version would return the same value a second time under
    // the edit role.
    QMap<int, QVariant> roles;
    if (index.isValid())
        roles.insert(Qt::DisplayRole, data(index, Qt::DisplayRole));
    return roles;
}

bool QvoSettingsModel::setItemData(const QModelIndex& index, const QMap<int, QVariant>& roles)
{
    if (!index.isValid() || roles.isEmpty())
        return false;
    bool result = false;
    for (auto it = roles.constBegin(); it != roles.constEnd(); ++it)
        result = setData(index, it.value(), it.key());
    if (result)
        emit dataChanged(index, index);
    return result;
}

bool QvoSettingsModel::insertRows(int row, int count, const QModelIndex& parent)
{
    // Only column 0 has children, and rows go between existing ones or at the
    // end: anything else would announce rows to views that never appear.
    QvoSettingsNode* parentNode = nodeOf(parent);
    if (count <= 0 || !parentNode || parent.column() > 0 || row < 0 || row > parentNode->childrenCount())
        return false;
    // The range is inclusive: 2 rows at position 3 are announced as 3 to 4. Qt requires this call
    // before the tree changes.
    beginInsertRows(parent, row, row + count - 1);
    bool result = true;
    for (int i = 0; i < count && result; ++i)
    {
        QvoSettingsNode* node = new QvoSettingsNode();
        // Each node goes in at the same row and pushes the earlier ones down; all are still blank,
        // so their order makes no difference. A refused node still belongs to this function, hence
        // the delete.
        result = parentNode->addChild(node, row);
        if (!result)
            delete node;
    }
    endInsertRows();
    return result;
}

// Changes nothing and only answers: column 5 with count 1 ends at 6 and is accepted, column 6 is
// refused.
bool QvoSettingsModel::insertColumns(int column, int count, const QModelIndex&)
{
    // The columns are fixed; the storage engine asks for each column it loads.
    return column >= 0 && column + count <= ColumnCount;
}

bool QvoSettingsModel::removeRows(int row, int count, const QModelIndex& parent)
{
    QvoSettingsNode* parentNode = nodeOf(parent);
    const int rows = rowCount(parent);
    // For a parent outside column 0 rowCount() is 0, so the row test refuses it too.
    if (!parentNode || count <= 0 || row < 0 || row >= rows || row + count > rows)
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    bool result = true;
    // From the last row down, so that a removal does not shift the rows still to go: for row 2 and
    // count 3 the order is 4, 3, 2.
    for (int position = row + count - 1; position >= row && result; --position)
        result = parentNode->removeChild(position);
    endRemoveRows();
    return result;
}

bool QvoSettingsModel::removeColumns(int, int, const QModelIndex&)
{
    return false;
}

QVariant QvoSettingsModel::readSetting(const QString& key, bool includePending) const
{
    if (includePending)
    {
        auto pending = m_mapPendingValues.constFind(key);
        // Presence decides, not content: a pending value that is empty still hides the saved one.
        if (pending != m_mapPendingValues.constEnd())
            return pending.value();
    }
    return m_mapSavedValues.value(key);
}

// The key is not checked against the tree, and an unknown one becomes a new entry. A caller that
// must not add keys asks settingExists() first, as the import does.
void QvoSettingsModel::writeSetting(const QString& key, const QVariant& value, bool pending)
{
    if (pending)
    {
        m_mapPendingValues.insert(key, value);
        emit newUnsavedData();
    }
    else
    {
        m_mapSavedValues.insert(key, value);
        emit sigSavedValuesChanged();
    }
}

// Only saved values count; a key with nothing but a pending value does not exist yet.
bool QvoSettingsModel::settingExists(const QString& key) const
{
    return m_mapSavedValues.contains(key);
}

// Lets values match across types. An int 3 equals a double 3.0, compared as doubles because an
// integer comparison would drop the fraction and match 3 with 3.5. A kept text "5" matches a given
// int 5, since the given value is converted to the kept type; a failed conversion is no match.
bool QvoSettingsModel::valuesMatch(const QVariant& kept, const QVariant& given)
{
    const int keptType = kept.userType();
    const int givenType = given.userType();
    if (keptType == givenType)
        return kept == given;
    if (isNumber(keptType) && isNumber(givenType))
    {
        if (isFloatingPoint(keptType) || isFloatingPoint(givenType))
            return kept.toDouble() == given.toDouble();
        return kept.toLongLong() == given.toLongLong();
    }
    QVariant converted = given;
    return converted.convert(keptType) && converted == kept;
}

QStringList QvoSettingsModel::findSettings(const QVariant& value, bool includePending) const
{
    // The flag selects one map, not both: with it set, only keys that have a pending value can be
    // found. The keys come back in sorted order, as QMap iterates.
    const QMap<QString, QVariant>& values = includePending ? m_mapPendingValues : m_mapSavedValues;
    QStringList keys;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
    {
        if (valuesMatch(it.value(), value))
            keys << it.key();
    }
    return keys;
}

void QvoSettingsModel::saveChanges()
{
    // Applying nothing must not mark the project as modified or notify anyone.
    if (m_mapPendingValues.isEmpty())
        return;
    for (auto it = m_mapPendingValues.constBegin(); it != m_mapPendingValues.constEnd(); ++it)
        m_mapSavedValues.insert(it.key(), it.value());
    m_bModified = true;
    // Emptied before the signal, so that a receiver reading with pending values included already
    // sees the final state.
    m_mapPendingValues.clear();
    emit sigSavedValuesChanged();
}

void QvoSettingsModel::discardChanges()
{
    m_mapPendingValues.clear();
}

void QvoSettingsModel::clear()
{
    // Announced as a reset so that no view keeps indexes on deleted nodes.
    beginResetModel();
    delete m_pRootNode;
    m_pRootNode = new QvoSettingsNode(this);
    // Clearing an older model (a project on its way out) does not make it
    // the one reported to.
    reportToNewestModel();
    // Both maps are emptied before the reset ends, because views read the model again at that
    // point.
    m_mapSavedValues.clear();
    m_mapPendingValues.clear();
    endResetModel();
    emit sigSavedValuesChanged();
}

bool QvoSettingsModel::holdsSecret() const
{
    // A password in either map is enough. A missing key yields an invalid variant, whose text is
    // empty.
    return !m_mapSavedValues.value(g_strKeyLoginPassword).toString().isEmpty()
           || !m_mapPendingValues.value(g_strKeyLoginPassword).toString().isEmpty();
}

QString QvoSettingsModel::escapeStringArray(const QStringList& list)
{
    QStringList quoted;
    quoted.reserve(list.size());
    for (QString element : list)
    {
        // Backslashes come first; the other way round, the backslash put before a quote would
        // itself be doubled.
        element.replace(QLatin1String("\\"), QLatin1String("\\\\"));
        element.replace(QLatin1String("\""), QLatin1String("\\\""));
        quoted << QLatin1Char('"') + element + QLatin1Char('"');
    }
    return quoted.join(QLatin1String(", "));
}

QStringList QvoSettingsModel::unescapeStringArray(const QString& text)
{
    // An empty list is stored as an empty text, while a list with one empty element is stored as
    // two quotes; this test keeps them apart.
    if (text.isEmpty())
        return QStringList();
    // Splitting "a", "b" at the inner quotes and comma leaves "a and b", so only the first part
    // still has an opening quote and only the last a closing one. Those two are cut off below,
    // also when both are the same part.
    QStringList parts = text.split(QLatin1String("\", \""), Qt::KeepEmptyParts, Qt::CaseSensitive);
    for (QString& part : parts)
        part = unescapeElement(part);
    parts.first().remove(0, 1);
    parts.last().chop(1);
    return parts;
}

void QvoSettingsModel::setNamespaceArray(const QStringList& newArray)
{
    // The comparison starts from the saved array and ids, not the pending ones, so a second call
    // before saveChanges() does not shift an already shifted index again.
    const QStringList oldArray = settingExists(g_strKeyNamespaceArray)
                                     ? unescapeStringArray(m_mapSavedValues.value(g_strKeyNamespaceArray).toString())
                                     : QStringList();
    if (oldArray == newArray || newArray.isEmpty())
        return;

    if (!oldArray.isEmpty())
    {
        // Maps old to new positions. From A, B, C to A, C, B it holds 0 to 0, 1 to 2 and 2 to 1; a
        // namespace missing from the new array keeps its old index.
        QMap<int, int> newIndexOf;
        for (int j = 0; j < oldArray.size(); ++j)
        {
            const int position = newArray.indexOf(oldArray.at(j));
            newIndexOf.insert(j, position >= 0 ? position : j);
        }

        QQueue<QvoSettingsNode*> work;
        work.enqueue(m_pRootNode);
        while (!work.isEmpty())
        {
            QvoSettingsNode* node = work.dequeue();
            // Children are queued before the type test below, so the walk also gets past folders
            // and other nodes that hold no NodeId.
            for (QvoSettingsNode* child : node->children())
                work.enqueue(child);
            if (node->valueType() != QvoSettingsNode::ValueType_NodeId)
                continue;
            const QString key = node->key();
            const QString text = m_mapSavedValues.value(key).toString();
            if (text.isEmpty())
                continue;
            const std::unique_ptr<UaNodeIdClass> nodeId(UaNodeIdClass::fromString(text));
            // Text that does not parse, or an index beyond the old array, such as 5 with three
            // entries, is left as it is.
            if (!nodeId || !newIndexOf.contains(nodeId->getNamespaceIndex()))
                continue;
            nodeId->setNamespaceIndex(static_cast<unsigned short>(newIndexOf.value(nodeId->getNamespaceIndex())));
            m_mapPendingValues.insert(key, nodeId->toString());
        }
    }
    // The array becomes pending together with the ids, so saveChanges() puts both in force at once
    // and the indexes keep fitting the array.
    m_mapPendingValues.insert(g_strKeyNamespaceArray, escapeStringArray(newArray));
}

void QvoSettingsModel::itemChanged(QvoSettingsNode* node)
{
    // The root is passed over because no index may point to it.
    if (!node || node == m_pRootNode)
        return;
    m_bModified = true;
    const QModelIndex index = createIndex(node->row(), 0, node);
    emit dataChanged(index, index);
    emit newUnsavedData();
}

void QvoSettingsModel::sltItemSelected(const QModelIndex& index)
{
    if (!index.isValid() || !index.internalPointer())
        return;
    // The table has no parent and is not kept here, so the receiver of the signal has to take
    // ownership. The index must be one of this model's own, since its pointer is taken as a node
    // unchecked.
    emit showDetailSettings(new QvoSettingsDetailsProxyModel(static_cast<QvoSettingsNode*>(index.internalPointer())));
}
