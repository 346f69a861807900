#ifndef QVOLIBMODEL_H
#define QVOLIBMODEL_H

#include "qvolibnode.h"

#include <QAbstractItemModel>
#include <QStringList>

// The project's script library as a tree: folders and scripts below the
// project's "library" folder. It is stored as "libmodel.xml" through the XML
// storage engine and never rebuilt from the directory, so it mirrors the
// disk only because every library operation changes both together.
//
// Column 0 is the name, column 1 the description. Role 32 carries the node
// type and role 33 its flags, which is how the storage engine saves them;
// loading role 33 makes the node draggable (flags 15 for a folder, 7 for a
// script) whatever value was stored.
class QvoLibModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    // Fixed numbers, not Qt::UserRole: they are stored in "libmodel.xml".
    static constexpr int TypeRole = 32;
    static constexpr int FlagsRole = 33;

    explicit QvoLibModel(QObject* parent = nullptr);
    ~QvoLibModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;
    QMap<int, QVariant> itemData(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent) override;
    Qt::DropActions supportedDropActions() const override;
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool insertColumns(int column, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeColumns(int column, int count, const QModelIndex& parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Append below the parent index's node (the root for an invalid index).
    // A name that is no plain file name is refused.
    bool addFolder(const QModelIndex& parent, const QString& name, const QString& description);
    bool addScript(const QModelIndex& parent, const QString& name, const QString& description);
    bool addNode(const QModelIndex& parent, QvoLibNode* node);
    bool deleteNode(const QModelIndex& index);
    // Folders first, then scripts, each by name (case-sensitive).
    bool sortFolder(const QModelIndex& index);

    // Follows the names from start; consumes the list.
    QvoLibNode* getNodeByName(QvoLibNode* start, QStringList& names) const;
    // A path relative to the library folder, parts separated by "/".
    QvoLibNode* getNodeByRelativeFilePath(const QString& path) const;

    // Removes every node whose name is no plain file name (a stored name
    // the model refused, or none) with its subtree; returns how many went.
    int removeUnnamedNodes();
    // A fresh empty tree; views are told by a reset.
    void clear();

    QvoLibNode* rootNode() const { return m_pRootNode; }
    // Null for an invalid index.
    QvoLibNode* nodeFromIndex(const QModelIndex& index) const;
    QModelIndex indexFromNode(QvoLibNode* node) const;

    // Set by every change of the tree through the model's own operations;
    // the project reads it and clears it after loading or saving.
    bool m_bModified = false;

private:
    QvoLibNode* nodeOrRoot(const QModelIndex& index) const;
    bool appendNode(const QModelIndex& parent, QvoLibNode* node);
    int removeUnnamedBelow(QvoLibNode* node);

    QvoLibNode* m_pRootNode;
};

#endif // QVOLIBMODEL_H
