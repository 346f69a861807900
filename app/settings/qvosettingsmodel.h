#ifndef QVOSETTINGSMODEL_H
#define QVOSETTINGSMODEL_H

#include <QAbstractItemModel>
#include <QMap>
#include <QStringList>
#include <QVariant>

class QDomElement;
class QvoSettingsNode;

// The project's settings: a tree of folders and settings, and two value maps
// by key ("/Server Test/Server URL"): saved values (in force, stored in the
// settings file) and pending values (edits not yet applied). The storage
// engine saves and loads the model through its item-model operations alone.
class QvoSettingsModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Column
    {
        ColumnName = 0,
        ColumnValue = 1,
        ColumnDescription = 2,
        ColumnType = 3,
        ColumnFlags = 4,
        ColumnValueType = 5,
        ColumnCount = 6
    };

    explicit QvoSettingsModel(QObject* parent = nullptr);
    ~QvoSettingsModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;
    QMap<int, QVariant> itemData(const QModelIndex& index) const override;
    bool setItemData(const QModelIndex& index, const QMap<int, QVariant>& roles) override;
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool insertColumns(int column, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeColumns(int column, int count, const QModelIndex& parent = QModelIndex()) override;

    QVariant readSetting(const QString& key, bool includePending) const;
    void writeSetting(const QString& key, const QVariant& value, bool pending);
    bool settingExists(const QString& key) const;
    QStringList findSettings(const QVariant& value, bool includePending) const;
    void saveChanges();
    void discardChanges();
    void clear();
    QvoSettingsNode* rootNode() const { return m_pRootNode; }

    // True when the login password has a non-empty saved or pending value:
    // whoever writes the settings file then makes it readable by its owner only.
    bool holdsSecret() const;

    static QString escapeStringArray(const QStringList& list);
    static QStringList unescapeStringArray(const QString& text);
    void setNamespaceArray(const QStringList& newArray);

    // What an import took and what it left out.
    struct ImportOutcome
    {
        // Values a setting would refuse are left out (see QvoSettingCheck).
        bool bCheckValues = false;
        // The file was read whole and is a settings file.
        bool bSettingsFile = false;
        int iTaken = 0;
        // "key: reason" of each value left out.
        QStringList lstRefused;
    };
    // Takes the values of another project's settings file as pending values,
    // for the keys this project has; checked, only values the settings take.
    ImportOutcome importSettings(const QString& path, bool checkValues = false);
    void importSettingsZelXml(QDomElement& row, QString parentKey, ImportOutcome* outcome = nullptr);

    virtual void itemChanged(QvoSettingsNode* node);

    // The tree or the saved values differ from the settings file; the
    // project clears it after loading or writing the file.
    bool m_bModified = false;

signals:
    void showDetailSettings(QAbstractItemModel* pModel);
    void newUnsavedData();
    // A saved value (one in force) was written, or all were cleared.
    void sigSavedValuesChanged();

public slots:
    void sltItemSelected(const QModelIndex& index);

private:
    QvoSettingsNode* nodeOf(const QModelIndex& index) const;
    // The node at the key ("/Server Test/Server URL"), or null.
    QvoSettingsNode* nodeAtKey(const QString& key) const;
    static bool valuesMatch(const QVariant& kept, const QVariant& given);

    QvoSettingsNode* m_pRootNode;
    QMap<QString, QVariant> m_mapSavedValues;
    QMap<QString, QVariant> m_mapPendingValues;
};

#endif // QVOSETTINGSMODEL_H
