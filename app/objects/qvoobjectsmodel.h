#ifndef QVOOBJECTSMODEL_H
#define QVOOBJECTSMODEL_H

#include <QAbstractItemModel>
#include <QScriptValue>

class QvoObjectsNode;

// The objects browser's tree of script names, one column. The "Objects" dock
// shows the engine's globals; the "Objects Properties" dock shows the members
// of the global selected there, by taking its node as root.
class QvoObjectsModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    QvoObjectsModel(const QScriptValue& root, QObject* parent = nullptr);
    ~QvoObjectsModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QMap<int, QVariant> itemData(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    // Built sorted: nothing to do.
    void sort(int column, Qt::SortOrder order) override;

    // The root's direct child named so, else an invalid index.
    QModelIndex getIndexForDataType(const QString& dataType) const;

public slots:
    // The index's node becomes the root; the model never owns a root it was
    // given.
    void sltSetRoot(const QModelIndex& index);

private:
    QvoObjectsNode* nodeOf(const QModelIndex& index) const;

    QvoObjectsNode* m_pRoot;
    bool m_bOwnsRoot = true;
};

#endif // QVOOBJECTSMODEL_H
