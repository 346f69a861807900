#ifndef QVOCONFORMANCEMODEL_H
#define QVOCONFORMANCEMODEL_H

#include "qvochecktreemodel.h"

#include <QStringList>

class QDir;
class QvoConformanceGroup;
class QvoConformanceUnit;
class QvoTestCaseNode;

// The conformance tree: groups, their units and, under each unit, a
// "Test Cases" folder (init test case, test cases, cleanup test case) and a
// "Profiles" folder (the profiles that include the unit). Its check boxes
// select the test cases of the next run; it also carries the tree edits of
// the project's commands, the lookups of the editor and the selection file.
class QvoConformanceModel : public QvoCheckTreeModel
{
    Q_OBJECT

public:
    explicit QvoConformanceModel(QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void activeStateChanged(bool active, QvoTreeNode* row) override;
    void clearSelection();

    // Building; views are told by a model reset.
    void setConformanceGroups(QList<QvoConformanceGroup*> groups);
    void loadConformanceUnitGroup(QvoTreeNode* groupRow, QvoConformanceGroup* group);
    void loadConformanceUnit(QvoTreeNode* unitRow, QvoConformanceUnit* unit, bool createInitAndCleanup);
    void clear();

    // Editing; each returns false and changes nothing when an index does not
    // name a row of the expected kind.
    bool addScript(const QModelIndex& folder, const QString& name, const QString& fileName, const QString& description, int position);
    bool deleteScript(const QModelIndex& testCase);
    bool addConformanceUnit(const QModelIndex& group, const QString& name, const QString& description, QvoConformanceUnit** unit,
                            QModelIndex& unitIndex, QModelIndex& testCasesIndex, bool createInitAndCleanup);
    bool deleteConformanceUnit(const QModelIndex& unit);
    bool deleteAllConformanceUnits(const QModelIndex& group, QDir& groupDirectory);
    bool moveUpNode(const QModelIndex& testCase);
    bool moveDownNode(const QModelIndex& testCase);
    bool sortFolder(const QModelIndex& folder);

    // Lookups by exact names; getNodeByName consumes the list.
    QvoTreeNode* getNodeByName(QvoTreeNode* row, QStringList& names) const;
    QvoTreeNode* getNodeByRelativeFilePath(const QString& path) const;

    // The selection file "UaTestCaseSelection". False when the file cannot
    // be read whole (nothing is then selected) or written: reported as a
    // problem with the file, naming it and the reason (with its line and
    // column for a damaged file); a failed save also gives its reason in failure.
    bool loadSelection(const QString& path);
    bool saveSelection(const QString& path, QString* failure = nullptr) const;
    // The entries of the last selection file read that named nothing in the
    // tree, as "group", "group/unit" or "group/unit/test case".
    QStringList unmatchedSelection() const { return m_lstUnmatchedSelection; }

    // The folders' names as stored: the keys of file paths, the selection
    // file and lookups. Views show them translated.
    static QString testCasesFolderName();
    static QString profilesFolderName();
    static QString initTestCaseName();
    static QString cleanupTestCaseName();

    // Set by every check change through the model and every edit; the
    // project reads and clears it.
    bool m_bModified = false;

protected:
    bool passesCheckTo(const QvoTreeNode* child) const override;
    bool settleParent(QvoTreeNode* row, QvoTreeNode* parent) override;

private:
    QStringList m_lstUnmatchedSelection;

    QvoTreeNode* ownRow(const QModelIndex& index) const;
    void frameCheckedTestCases(QvoTreeNode* folder, QvoTreeNode* changed);
    void createInitAndCleanup(QvoConformanceUnit* unit, const QString& folderPath);
    bool moveNode(const QModelIndex& testCase, int step);
    // Takes the row out of the tree with views told, and deletes it.
    void removeChildRow(QvoTreeNode* parentRow, int position);
    QStringList selectedTestCases(const QvoTreeNode* unitRow) const;
    QvoTreeNode* childNamed(const QvoTreeNode* row, const QString& name) const;
};

#endif // QVOCONFORMANCEMODEL_H
