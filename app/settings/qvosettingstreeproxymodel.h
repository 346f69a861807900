#ifndef QVOSETTINGSTREEPROXYMODEL_H
#define QVOSETTINGSTREEPROXYMODEL_H

#include <QAbstractItemModel>
#include <QPointer>

class QvoSettingsModel;
class QvoSettingsNode;

// The settings dialog's navigation tree: the folders of the settings tree,
// one column. Its indexes carry the nodes themselves, so the settings model
// and the details proxy take them too. Edits change the tree at once and mark
// the settings modified.
class QvoSettingsTreeProxyModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    QvoSettingsTreeProxyModel(QvoSettingsModel* model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    // The position of the index's folder among the folders of its parent
    // folder; -1 for a top-level folder, which therefore cannot be removed.
    int row(const QModelIndex& index) const;

private:
    QvoSettingsNode* nodeOf(const QModelIndex& index) const;
    void sltFollowRoot();

    // The settings model's root when the proxy was made; it follows the root
    // when the model is cleared or reloaded, so views never see deleted nodes.
    QPointer<QvoSettingsNode> m_pRootNode;
    QPointer<QvoSettingsModel> m_pSettingsModel;
};

#endif // QVOSETTINGSTREEPROXYMODEL_H
