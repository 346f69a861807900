/*
 * Presents the settings of one folder as a flat table with names in column 0 and values in column
 * 1. The rows are a list taken once in the constructor, while values are read and written through
 * the shared QvoSettingsNode::m_pModel, so the table holds no copy of them. An index carries its
 * setting as internal pointer, and reading, editing and drops reach the node through it. Removal
 * works on the folder and the list together, which therefore need the same order.
 */
#include "qvosettingsdetailsproxymodel.h"

#include "qvosettingsmodel.h"
#include "qvosettingsnode.h"

#include <QDataStream>
#include <QMimeData>

const QString QvoSettingsDetailsProxyModel::s_strNodeInformationMimeType = QStringLiteral("application/UaZelNodeInformation");

namespace
{
QList<QvoSettingsNode*> settingsOf(const QvoSettingsNode* folder)
{
    // Subfolders are left out, and a null folder gives an empty list, so the table can be made
    // without one.
    return folder ? folder->childrenOfType(QvoSettingsNode::NodeType_Setting) : QList<QvoSettingsNode*>();
}
} // namespace

QvoSettingsDetailsProxyModel::QvoSettingsDetailsProxyModel(QvoSettingsNode* folder, QObject* parent)
    : QAbstractTableModel(parent)
    , m_pFolderNode(folder)
{
    for (QvoSettingsNode* setting : settingsOf(folder))
        m_lstSettings << setting;
}

QvoSettingsNode* QvoSettingsDetailsProxyModel::nodeOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<QvoSettingsNode*>(index.internalPointer()) : nullptr;
}

int QvoSettingsDetailsProxyModel::rowCount(const QModelIndex& parent) const
{
    // Entries whose setting has been deleted still count as rows; they show no data until the rows
    // are removed.
    return parent.isValid() ? 0 : m_lstSettings.size();
}

int QvoSettingsDetailsProxyModel::columnCount(const QModelIndex&) const
{
    return 2;
}

bool QvoSettingsDetailsProxyModel::hasChildren(const QModelIndex& parent) const
{
    return !parent.isValid() && !m_lstSettings.isEmpty();
}

QModelIndex QvoSettingsDetailsProxyModel::index(int row, int column, const QModelIndex& parent) const
{
    // hasIndex() checks against rowCount() and columnCount(), so at() is never called out of
    // range, and a valid parent, having no rows, yields no index.
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    // A setting deleted since the list was taken gives an index without node.
    return createIndex(row, column, m_lstSettings.at(row).data());
}

QVariant QvoSettingsDetailsProxyModel::data(const QModelIndex& index, int role) const
{
    QvoSettingsNode* node = nodeOf(index);
    if (!node)
        return QVariant();
    // Both columns share the setting's description as tool tip, so this comes before the tests for
    // a single column.
    if (role == Qt::ToolTipRole && index.column() <= 1)
        return node->description();
    if (index.column() == 0 && role == Qt::DisplayRole)
        return node->name();
    if (index.column() != 1)
        return QVariant();
    switch (role)
    {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return QvoSettingsNode::m_pModel ? QvoSettingsNode::m_pModel->readSetting(node->key(), true).toString() : QVariant();
    case Qt::UserRole:
        // Gives the value type to whoever asks for the user role; only the value column answers
        // it.
        return static_cast<int>(node->valueType());
    default:
        return QVariant();
    }
}

Qt::ItemFlags QvoSettingsDetailsProxyModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    switch (index.column())
    {
    case 0:
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    case 1:
        // Only value cells accept drops, so dropMimeData() is meant to get a value cell as its
        // parent.
        return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDropEnabled | Qt::ItemIsEnabled;
    default:
        return Qt::NoItemFlags;
    }
}

bool QvoSettingsDetailsProxyModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    QvoSettingsNode* node = nodeOf(index);
    QvoSettingsModel* settingsModel = QvoSettingsNode::m_pModel;
    if (!node || !settingsModel)
        return false;
    // Values are stored as text whatever their type, and nothing here checks them against the
    // value type.
    if (role == Qt::EditRole && index.column() == 1)
        settingsModel->writeSetting(node->key(), value.toString(), true);
    else if (role == Qt::ToolTipRole && value.isValid())
        node->setDescription(value.toString());
    else
        return false;
    // Reached only after a write: the table's own views are told first, then the settings model,
    // which shows the same node elsewhere.
    emit dataChanged(index, index);
    settingsModel->itemChanged(node);
    return true;
}

QStringList QvoSettingsDetailsProxyModel::mimeTypes() const
{
    return QStringList(s_strNodeInformationMimeType);
}

bool QvoSettingsDetailsProxyModel::dropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                                const QModelIndex& parent)
{
    // A drop between rows or on empty space has no cell to write to.
    if (!parent.isValid())
        return false;
    const QByteArray bytes = data ? data->data(s_strNodeInformationMimeType) : QByteArray();
    // Data without this format writes nothing, yet the drop is reported as handled.
    if (bytes.isEmpty())
        return true;
    QDataStream stream(bytes);
    // The version fixes how the strings are encoded, so it has to stay the one the sender writes
    // with.
    stream.setVersion(QDataStream::Qt_4_8);
    qint32 count = 0;
    stream >> count;
    // The count comes from another program: a negative one or one beyond the
    // data ends the drop where the data ends, and a string cut short is not used.
    for (qint32 i = 0; (count < 0 || i < count) && !stream.atEnd(); ++i)
    {
        QString nodeId;
        stream >> nodeId;
        if (stream.status() != QDataStream::Ok)
            break;
        // Each string goes to the same cell, so of several dropped ids the last one read stays.
        setData(parent, nodeId, Qt::EditRole);
    }
    return true;
}

bool QvoSettingsDetailsProxyModel::removeRows(int row, int count, const QModelIndex& parent)
{
    // The table is flat: rows exist only at the top level.
    if (parent.isValid() || !m_pFolderNode)
        return false;
    // The folder's own settings decide which nodes go and the table drops the
    // same rows, so both must hold them: a setting added to the folder after
    // the table was made has no row here.
    const QList<QvoSettingsNode*> settings = settingsOf(m_pFolderNode);
    // With four settings in the folder and three rows in the table, removing two rows from row 2
    // would reach 4, beyond 3, and is refused as a whole.
    const int rows = qMin(settings.size(), m_lstSettings.size());
    if (count <= 0 || row < 0 || row >= rows || row + count > rows)
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    // The positions refer to the list taken above, so they stay right while the folder loses
    // children.
    for (int position = row; position < row + count; ++position)
        m_pFolderNode->removeChild(settings.at(position));
    // The end of the erased range is exclusive: row 1 and count 2 drop entries 1 and 2. This has
    // to happen before endRemoveRows(), after which views ask for the new row count.
    m_lstSettings.erase(m_lstSettings.begin() + row, m_lstSettings.begin() + row + count);
    endRemoveRows();
    return true;
}

int QvoSettingsDetailsProxyModel::row(const QModelIndex& index) const
{
    QvoSettingsNode* node = nodeOf(index);
    if (!node || !m_pFolderNode)
        return -1;
    // The position is looked up in the folder as it is now, not in the table's list; a setting no
    // longer there gives -1.
    return settingsOf(m_pFolderNode).indexOf(node);
}
