#ifndef QVOSETTINGSDETAILSPROXYMODEL_H
#define QVOSETTINGSDETAILSPROXYMODEL_H

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>
#include <QStringList>

class QvoSettingsNode;

// The settings dialog's table: the settings of one folder with their values
// (pending value first). Value edits and NodeIds dropped from the server
// browser become pending values of the settings model.
class QvoSettingsDetailsProxyModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // The drag data of the server browser: a signed 32-bit count, then that
    // many NodeId texts.
    static const QString s_strNodeInformationMimeType;

    explicit QvoSettingsDetailsProxyModel(QvoSettingsNode* folder, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QStringList mimeTypes() const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    // The position of the index's setting among the settings of the shown
    // folder, computed afresh; -1 when it is not among them.
    int row(const QModelIndex& index) const;

private:
    QvoSettingsNode* nodeOf(const QModelIndex& index) const;

    // Guarded: the folder proxy may delete the shown folder while this table
    // is still on screen.
    QPointer<QvoSettingsNode> m_pFolderNode;
    QList<QPointer<QvoSettingsNode>> m_lstSettings;
};

#endif // QVOSETTINGSDETAILSPROXYMODEL_H
