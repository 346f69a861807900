#ifndef QVOROWTABLEMODEL_H
#define QVOROWTABLEMODEL_H

#include <QAbstractItemModel>
#include <QList>
#include <QString>

// A row object of the browser's flat tables: a parent and owned children,
// so that the root row holds the table's rows.
template <class Row>
class QvoRowNode
{
public:
    QvoRowNode() = default;
    QvoRowNode(const QvoRowNode&) = delete;
    QvoRowNode& operator=(const QvoRowNode&) = delete;
    virtual ~QvoRowNode() { clear(); }

    Row* parent() const { return m_pParent; }
    // Null outside 0 to numChildren() - 1.
    Row* at(int row) const { return row >= 0 && row < m_children.size() ? m_children.at(row) : nullptr; }
    int numChildren() const { return m_children.size(); }
    // 0 without a parent; -1 when the parent does not list the row.
    int row() const { return m_pParent ? m_pParent->m_children.indexOf(static_cast<Row*>(const_cast<QvoRowNode*>(this))) : 0; }
    // Takes ownership.
    void addChild(Row* child)
    {
        child->m_pParent = static_cast<Row*>(this);
        m_children.append(child);
    }
    void clear()
    {
        qDeleteAll(m_children);
        m_children.clear();
    }

private:
    Row* m_pParent = nullptr;
    QList<Row*> m_children;
};

// A flat table over the children of a root row; Row::text(column) gives a
// cell. The rows are replaced as a whole (setRows).
template <class Row, int Columns>
class QvoRowTableModel : public QAbstractItemModel
{
public:
    QvoRowTableModel(Row* root, QObject* parent)
        : QAbstractItemModel(parent)
        , m_pRoot(root)
    {
    }
    ~QvoRowTableModel() override { delete m_pRoot; }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override
    {
        if (!hasIndex(row, column, parent))
            return QModelIndex();
        Row* child = rowFromIndex(parent)->at(row);
        return child ? createIndex(row, column, child) : QModelIndex();
    }
    QModelIndex parent(const QModelIndex& index) const override
    {
        if (!index.isValid())
            return QModelIndex();
        Row* parentRow = static_cast<Row*>(index.internalPointer())->parent();
        if (!parentRow || parentRow == m_pRoot)
            return QModelIndex();
        return createIndex(parentRow->row(), 0, parentRow);
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.column() > 0 ? 0 : rowFromIndex(parent)->numChildren();
    }
    int columnCount(const QModelIndex& = QModelIndex()) const override { return Columns; }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return QVariant();
        return static_cast<Row*>(index.internalPointer())->text(index.column());
    }

    // The model takes the rows over; the old ones are deleted.
    void setRows(const QList<Row*>& rows)
    {
        beginResetModel();
        m_pRoot->clear();
        for (Row* row : rows)
            m_pRoot->addChild(row);
        endResetModel();
    }

private:
    Row* rowFromIndex(const QModelIndex& index) const
    {
        return index.isValid() ? static_cast<Row*>(index.internalPointer()) : m_pRoot;
    }

    Row* m_pRoot;
};

#endif // QVOROWTABLEMODEL_H
