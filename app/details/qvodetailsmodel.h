#ifndef QVODETAILSMODEL_H
#define QVODETAILSMODEL_H

#include <QAbstractItemModel>

class QvoDetailsNode;

// The details tree as a read-only two-column model (Property, Value). The
// root is never shown: its children are the top-level rows. A tree is
// installed whole and replaced whole, within one model reset.
class QvoDetailsModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit QvoDetailsModel(QObject* parent = nullptr);
    ~QvoDetailsModel() override;

    // Takes the tree over and deletes the one shown before; root must be a
    // node of its own, not the installed root.
    void setRoot(QvoDetailsNode* root);
    // An empty tree.
    void clear();

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    static QvoDetailsNode* nodeOf(const QModelIndex& index);

    QvoDetailsNode* m_pRoot;
};

#endif // QVODETAILSMODEL_H
