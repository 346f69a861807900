/*
 * Builds and edits the tree of conformance groups, units and test cases, keeping its rows, check
 * boxes and the underlying project nodes in step. Building runs from setConformanceGroups down to
 * loadConformanceUnit, which gives each unit row its two folders. A check change first goes down
 * the subtree and then up to the parents, and passesCheckTo and settleParent adapt both ways to
 * the folders. Edits resolve their index through ownRow, change the unit or group node, and change
 * the rows between the notifications that Qt demands. m_bModified collects the fact that something
 * changed.
 */
#include "qvoconformancemodel.h"

#include "qvoconformancegroup.h"
#include "qvoconformanceunit.h"
#include "qvoprofile.h"
#include "qvoprojectnames.h"
#include "qvoremovedirectory.h"
#include "qvotestcasenode.h"
#include "qvotreefolder.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace
{
// The stored folder names are marked here so translators see them; the model
// translates them only for display.
const char* const s_testCasesFolder = QT_TRANSLATE_NOOP("QvoConformanceModel", "Test Cases");
const char* const s_profilesFolder = QT_TRANSLATE_NOOP("QvoConformanceModel", "Profiles");

// Extra abilities of the rows a user may change. Built-in units and groups, and init and cleanup
// rows, get 0 instead, and only test cases are movable.
constexpr int TestCaseNodeFlags = QvoTreeNode::NodeMovable | QvoTreeNode::NodeEditable | QvoTreeNode::NodeDeletable;
constexpr int UserUnitNodeFlags = QvoTreeNode::NodeEditable | QvoTreeNode::NodeDeletable;
constexpr int UserGroupNodeFlags = QvoTreeNode::NodeEditable | QvoTreeNode::NodeAcceptsUnits;

QvoTreeNode* newTestCaseRow(QvoTestCaseNode* testCase)
{
    return new QvoTreeNode(testCase, nullptr, QvoTreeNode::Checkable, TestCaseNodeFlags);
}

// Init and cleanup rows follow the other test cases of their folder.
QvoTreeNode* newFrameRow(QvoTestCaseNode* testCase)
{
    // EnabledOnly rather than Checkable, as the state of this row is normally derived in
    // frameCheckedTestCases.
    return new QvoTreeNode(testCase, nullptr, QvoTreeNode::EnabledOnly, 0);
}

// Sends no notification of its own. Callers must already be inside a model reset, a row insertion
// or a layout change, or views would miss the new child.
void appendChild(QvoTreeNode* parent, QvoTreeNode* child)
{
    parent->insertNode(child, parent->childCount());
}

} // namespace

QvoConformanceModel::QvoConformanceModel(QObject* parent)
    : QvoCheckTreeModel(parent)
{
}

QString QvoConformanceModel::testCasesFolderName()
{
    return QString::fromLatin1(s_testCasesFolder);
}

QString QvoConformanceModel::profilesFolderName()
{
    return QString::fromLatin1(s_profilesFolder);
}

QString QvoConformanceModel::initTestCaseName()
{
    // Serves both as the node's name and as the last part of its file path in
    // createInitAndCleanup. The selection file code also recognises init rows by this name, so a
    // change here reaches all three.
    return QStringLiteral("initialize.js");
}

QString QvoConformanceModel::cleanupTestCaseName()
{
    return QStringLiteral("cleanup.js");
}

QModelIndex QvoConformanceModel::index(int row, int column, const QModelIndex& parent) const
{
    return childIndex(row, column, parent);
}

int QvoConformanceModel::columnCount(const QModelIndex&) const
{
    return 2;
}

QVariant QvoConformanceModel::data(const QModelIndex& index, int role) const
{
    const QvoTreeNode* row = nodeFromIndex(index);
    if (!row)
        return QVariant();
    // A row carries one kind of node, or none for a folder, so the code below tells rows apart by
    // which of these pointers is set.
    const auto* group = row->dataNodeAs<QvoConformanceGroup>();
    const auto* unit = row->dataNodeAs<QvoConformanceUnit>();
    const auto* testCase = row->dataNodeAs<QvoTestCaseNode>();

    // Only test cases fill the second column. Groups and units offer their description as a tool
    // tip instead.
    if (index.column() == 1)
        return role == Qt::DisplayRole && testCase ? QVariant(testCase->description()) : QVariant();
    if (index.column() != 0)
        return QVariant();

    switch (role) {
    case Qt::DisplayRole:
        // The context must stay equal to the one in QT_TRANSLATE_NOOP above. Otherwise the lookup
        // finds nothing and the stored name is shown untranslated.
        if (dynamic_cast<const QvoTreeFolder*>(row))
            return QCoreApplication::translate("QvoConformanceModel", row->name().toUtf8().constData());
        return row->name();
    case Qt::DecorationRole:
        return row->icon();
    case Qt::ToolTipRole:
        if (unit)
            return unit->description();
        if (group)
            return group->description();
        if (testCase)
            return testCase->description();
        return QVariant();
    case Qt::ForegroundRole:
        // The user-defined group and units stand out.
        if ((group && group->allowAddUnits()) || (unit && unit->allowDeleting()))
            return QColor(Qt::red);
        return QVariant();
    case Qt::CheckStateRole:
        return static_cast<int>(row->checkedState());
    default:
        return QVariant();
    }
}

// Accepts check box changes only. Any other role, Qt::EditRole included, is refused with false and
// leaves the tree as it was.
bool QvoConformanceModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    QvoTreeNode* row = nodeFromIndex(index);
    if (!row || role != Qt::CheckStateRole)
        return false;
    // A click on a partially checked box checks it.
    const Qt::CheckState state = value.toInt() != 0 ? Qt::Checked : Qt::Unchecked;
    // Downwards before upwards: the parents are settled from their children, which must hold their
    // new states by then.
    recursivSetCheckedState(row, state);
    upwardsSetCheckedState(row);
    m_bModified = true;
    return true;
}

QVariant QvoConformanceModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    if (section == 0)
        return tr("Name");
    if (section == 1)
        return tr("Description");
    return QVariant();
}

Qt::ItemFlags QvoConformanceModel::flags(const QModelIndex& index) const
{
    const QvoTreeNode* row = nodeFromIndex(index);
    return row ? row->itemFlags() : Qt::NoItemFlags;
}

void QvoConformanceModel::activeStateChanged(bool active, QvoTreeNode* row)
{
    if (!row)
        return;
    QvoCheckTreeModel::activeStateChanged(active, row);
    m_bModified = true;
}

void QvoConformanceModel::clearSelection()
{
    for (QvoTreeNode* row : topLevelNodes()) {
        recursivSetCheckedState(row, Qt::Unchecked);
        upwardsSetCheckedState(row);
    }
}

// A unit's check reaches its test cases but never the profiles that include it.
bool QvoConformanceModel::passesCheckTo(const QvoTreeNode* child) const
{
    // Rows that are not folders always pass, which carries a check from group to unit and from
    // folder to test case. Of the folders only the one with test cases lets it through.
    const auto* folder = dynamic_cast<const QvoTreeFolder*>(child);
    return !folder || folder->folderType() == QvoTreeFolder::TestCasesFolder;
}

// Called with a changed row and its parent. True means the parent's state needs no further work,
// false leaves it to the general rule of the base class.
bool QvoConformanceModel::settleParent(QvoTreeNode* row, QvoTreeNode* parent)
{
    if (const auto* folder = dynamic_cast<const QvoTreeFolder*>(row)) {
        switch (folder->folderType()) {
        case QvoTreeFolder::TestCasesFolder:
            // A unit is exactly as checked as its test cases.
            parent->setCheckedState(folder->checkedState());
            return true;
        case QvoTreeFolder::ProfilesFolder:
            // The parent is left untouched on purpose: profile rows say nothing about what is
            // selected in the unit.
            return true;
        default:
            return false;
        }
    }
    // Done before returning false, so that the folder's own state is worked out from init and
    // cleanup rows that are already up to date.
    if (row->dataNodeAs<QvoTestCaseNode>() && dynamic_cast<const QvoTreeFolder*>(parent))
        frameCheckedTestCases(parent, row);
    return false;
}

// A unit's init and cleanup test cases run with its other test cases: they
// are checked while one of those is, and unchecked with the last of them;
// the one of them that changed itself takes the other along. A unit without
// them has no row that follows the others.
void QvoConformanceModel::frameCheckedTestCases(QvoTreeNode* folder, QvoTreeNode* changed)
{
    const QvoTreeNode* unitRow = folder->parentNode();
    const auto* unit = unitRow ? unitRow->dataNodeAs<QvoConformanceUnit>() : nullptr;
    if (!unit)
        return;
    QList<QvoTreeNode*> framing;
    bool selected = false;
    for (int i = 0; i < folder->childCount(); ++i) {
        QvoTreeNode* row = folder->childAt(i);
        const auto* testCase = row->dataNodeAs<QvoTestCaseNode>();
        // Init and cleanup rows are collected but not counted as a selection. If they were, a
        // checked init row would keep itself checked after the last ordinary test case had been
        // unchecked.
        if (testCase && (testCase == unit->initTestCase() || testCase == unit->cleanupTestCase()))
            framing << row;
        else if (row->checkedState() == Qt::Checked)
            selected = true;
    }
    if (framing.isEmpty())
        return;
    // Here the changed row overrules the count. Checking initialize.js while no other test case is
    // checked still checks cleanup.js, and unchecking it unchecks both even if others stay
    // checked.
    if (framing.contains(changed))
        selected = changed->checkedState() == Qt::Checked;
    for (QvoTreeNode* row : qAsConst(framing))
        row->setCheckedState(selected ? Qt::Checked : Qt::Unchecked);
    // More rows than the changed one may have a new state, so the whole folder is announced.
    announceChildren(folder);
}

// Appends to the rows already present and skips null entries. To replace the tree, call clear
// first.
void QvoConformanceModel::setConformanceGroups(QList<QvoConformanceGroup*> groups)
{
    beginResetModel();
    for (QvoConformanceGroup* group : groups) {
        if (!group)
            continue;
        auto* row = new QvoTreeNode(group, this, QvoTreeNode::CheckableTristate, group->allowAddUnits() ? UserGroupNodeFlags : 0);
        appendTopLevelNode(row);
        loadConformanceUnitGroup(row, group);
    }
    endResetModel();
}

void QvoConformanceModel::loadConformanceUnitGroup(QvoTreeNode* groupRow, QvoConformanceGroup* group)
{
    if (!groupRow || !group)
        return;
    for (QvoConformanceUnit* unit : group->conformanceUnits()) {
        auto* unitRow = new QvoTreeNode(unit, this, QvoTreeNode::CheckableTristate, unit->allowDeleting() ? UserUnitNodeFlags : 0);
        appendChild(groupRow, unitRow);
        // False because units loaded from the project keep the init and cleanup test cases they
        // have, or none. Only a newly added unit may get fresh ones.
        loadConformanceUnit(unitRow, unit, false);
    }
}

void QvoConformanceModel::loadConformanceUnit(QvoTreeNode* unitRow, QvoConformanceUnit* unit, bool createInitAndCleanup)
{
    if (!unitRow || !unit)
        return;
    auto* testCases = new QvoTreeFolder(testCasesFolderName(), QvoTreeFolder::TestCasesFolder, this, QvoTreeNode::CheckableTristate);
    auto* profiles = new QvoTreeFolder(profilesFolderName(), QvoTreeFolder::ProfilesFolder, this, QvoTreeNode::EnabledTristate);
    // The order is relied on: addConformanceUnit returns child 0 of the new unit as its test case
    // folder.
    appendChild(unitRow, testCases);
    appendChild(unitRow, profiles);

    // Runs after the folder has been put under its unit, so that getPath can include the rows
    // above it, and before the rows below are made from the unit's pointers. The parameter hides
    // the method of the same name, hence the explicit this.
    if (createInitAndCleanup)
        this->createInitAndCleanup(unit, testCases->getPath());
    // Init row first, cleanup row last and the unit's list between them, in list order. sortFolder
    // restores the same arrangement.
    if (unit->initTestCase())
        appendChild(testCases, newFrameRow(unit->initTestCase()));
    for (QvoTestCaseNode* testCase : unit->testCaseList())
        appendChild(testCases, newTestCaseRow(testCase));
    if (unit->cleanupTestCase())
        appendChild(testCases, newFrameRow(unit->cleanupTestCase()));

    for (QvoProfile* profile : unit->profiles())
        appendChild(profiles, new QvoTreeNode(profile, this, QvoTreeNode::EnabledOnly, 0));
}

// Gives the unit two new nodes whose file names lie in folderPath: "G/U/Test Cases" leads to
// "G/U/Test Cases/initialize.js" and "G/U/Test Cases/cleanup.js".
void QvoConformanceModel::createInitAndCleanup(QvoConformanceUnit* unit, const QString& folderPath)
{
    const auto make = [&folderPath](const QString& name) {
        auto* testCase = new QvoTestCaseNode(name);
        testCase->setFileName(folderPath + QLatin1Char('/') + name);
        return testCase;
    };
    unit->setInitTestCase(make(initTestCaseName()));
    unit->setCleanupTestCase(make(cleanupTestCaseName()));
}

void QvoConformanceModel::clear()
{
    deleteAllRows();
    m_bModified = false;
}

// An index of another model, such as a proxy, carries an internal pointer that means nothing here,
// so it is turned away before being read as a row. An invalid index has no model and gives null
// too.
QvoTreeNode* QvoConformanceModel::ownRow(const QModelIndex& index) const
{
    return index.model() == this ? nodeFromIndex(index) : nullptr;
}

bool QvoConformanceModel::addScript(const QModelIndex& folder, const QString& name, const QString& fileName, const QString& description,
                                    int position)
{
    QvoTreeNode* folderRow = ownRow(folder);
    if (!QvoTreeFolder::asFolder(folderRow, QvoTreeFolder::TestCasesFolder) || !folderRow->parentNode())
        return false;
    auto* unit = folderRow->parentNode()->dataNodeAs<QvoConformanceUnit>();
    if (!unit || position < 0 || position > folderRow->childCount())
        return false;

    // Created only after every check has passed, so a refused call leaves no stray node behind.
    auto* testCase = new QvoTestCaseNode(name);
    testCase->setFileName(fileName);
    testCase->setDescription(description);
    unit->addTestCase(testCase);

    beginInsertRows(indexOfNode(folderRow), position, position);
    folderRow->insertNode(newTestCaseRow(testCase), position);
    endInsertRows();
    m_bModified = true;
    return true;
}

bool QvoConformanceModel::deleteScript(const QModelIndex& testCase)
{
    QvoTreeNode* row = ownRow(testCase);
    auto* node = row ? row->dataNodeAs<QvoTestCaseNode>() : nullptr;
    QvoTreeNode* folderRow = node ? row->parentNode() : nullptr;
    QvoTreeNode* unitRow = folderRow ? folderRow->parentNode() : nullptr;
    auto* unit = unitRow ? unitRow->dataNodeAs<QvoConformanceUnit>() : nullptr;
    // Each step above yields null once an earlier one failed, so a position of -1 covers every way
    // the index can be wrong.
    const int position = unit ? folderRow->indexOfChild(row) : -1;
    if (position < 0)
        return false;

    // The test case itself stays: an editor may still show it.
    unit->deleteTestCase(node);
    removeChildRow(folderRow, position);
    return true;
}

bool QvoConformanceModel::addConformanceUnit(const QModelIndex& group, const QString& name, const QString& description,
                                             QvoConformanceUnit** unit, QModelIndex& unitIndex, QModelIndex& testCasesIndex,
                                             bool createInitAndCleanup)
{
    if (!unit)
        return false;
    *unit = nullptr;
    // The results are reset before the group is checked. After a refusal because of the group, the
    // caller holds a null unit and two invalid indexes, not old values.
    unitIndex = QModelIndex();
    testCasesIndex = QModelIndex();
    QvoTreeNode* groupRow = ownRow(group);
    auto* groupNode = groupRow ? groupRow->dataNodeAs<QvoConformanceGroup>() : nullptr;
    if (!groupNode)
        return false;

    auto* newUnit = new QvoConformanceUnit(name);
    newUnit->setDescription(description);
    // Marks the unit as user-defined: data shows it in red, and loadConformanceUnitGroup would
    // give its row the editable and deletable flags again.
    newUnit->setAllowDeleting(true);
    groupNode->addConformanceUnit(newUnit);

    // The whole subtree is built inside the insertion, so views learn of one
    // new row and find its children complete.
    const QModelIndex groupIndex = indexOfNode(groupRow);
    const int position = groupRow->childCount();
    auto* unitRow = new QvoTreeNode(newUnit, this, QvoTreeNode::Checkable, UserUnitNodeFlags);
    beginInsertRows(groupIndex, position, position);
    groupRow->insertNode(unitRow, position);
    loadConformanceUnit(unitRow, newUnit, createInitAndCleanup);
    endInsertRows();

    // Taken only after endInsertRows, when the new row is officially part of the model. Row 0
    // below it is the test case folder.
    unitIndex = index(position, 0, groupIndex);
    testCasesIndex = index(0, 0, unitIndex);
    *unit = newUnit;
    m_bModified = true;
    return true;
}

bool QvoConformanceModel::deleteConformanceUnit(const QModelIndex& unit)
{
    QvoTreeNode* row = ownRow(unit);
    auto* unitNode = row ? row->dataNodeAs<QvoConformanceUnit>() : nullptr;
    QvoTreeNode* groupRow = unitNode ? row->parentNode() : nullptr;
    auto* group = groupRow ? groupRow->dataNodeAs<QvoConformanceGroup>() : nullptr;
    // Stays -1 unless the row is a unit directly below a group, so nothing has been touched when
    // the call is refused.
    const int position = group ? groupRow->indexOfChild(row) : -1;
    if (position < 0)
        return false;

    group->deleteConformanceUnit(unitNode);
    removeChildRow(groupRow, position);
    return true;
}

void QvoConformanceModel::removeChildRow(QvoTreeNode* parentRow, int position)
{
    // The pointer is fetched first because the position names another row, or none, after the
    // removal. The row is deleted after endRemoveRows, when views have let go of its indexes.
    QvoTreeNode* row = parentRow->childAt(position);
    beginRemoveRows(indexOfNode(parentRow), position, position);
    parentRow->removeNode(row);
    endRemoveRows();
    delete row;
    m_bModified = true;
}

bool QvoConformanceModel::deleteAllConformanceUnits(const QModelIndex& group, QDir& groupDirectory)
{
    QvoTreeNode* groupRow = ownRow(group);
    auto* groupNode = groupRow ? groupRow->dataNodeAs<QvoConformanceGroup>() : nullptr;
    if (!groupNode)
        return false;
    // An empty group counts as success without marking a change. It also has to leave early, as
    // the range below would run from 0 to -1, which Qt does not allow.
    if (groupRow->childCount() == 0)
        return true;

    // A copy of the list, since removeAllNodes detaches the rows while the loop still has to visit
    // and delete them.
    const QList<QvoTreeNode*> rows = groupRow->getAllChildren();
    beginRemoveRows(indexOfNode(groupRow), 0, rows.size() - 1);
    groupRow->removeAllNodes();
    for (QvoTreeNode* row : rows) {
        // Read before the unit and its row go, as the name is what leads to the directory.
        const QString folderName = row->name();
        // The name is tested first because cd also accepts ".." or a path with separators, which
        // would lead out of the group's directory. A failed cd leaves the directory where it was,
        // and nothing is then removed for this unit.
        const bool entered = qvoIsPlainName(folderName) && groupDirectory.cd(folderName);
        if (auto* unit = row->dataNodeAs<QvoConformanceUnit>())
            groupNode->deleteConformanceUnit(unit);
        delete row;
        if (entered)
            qvoRemoveDirectory(groupDirectory);
    }
    endRemoveRows();
    m_bModified = true;
    return true;
}

bool QvoConformanceModel::moveUpNode(const QModelIndex& testCase)
{
    return moveNode(testCase, -1);
}

bool QvoConformanceModel::moveDownNode(const QModelIndex& testCase)
{
    return moveNode(testCase, 1);
}

bool QvoConformanceModel::moveNode(const QModelIndex& testCase, int step)
{
    QvoTreeNode* row = ownRow(testCase);
    QvoTreeNode* folderRow = row ? row->parentNode() : nullptr;
    const int from = folderRow ? folderRow->indexOfChild(row) : -1;
    const int to = from + step;
    // The test of from comes first for a reason: without a folder, from is -1 and a step of 1
    // makes to 0, which looks valid, and folderRow would then be dereferenced as null.
    if (from < 0 || to < 0 || to >= folderRow->childCount())
        return false;

    // Tree and unit move together or not at all: a test case never passes
    // its unit's init or cleanup test case.
    auto* unit = folderRow->parentNode() ? folderRow->parentNode()->dataNodeAs<QvoConformanceUnit>() : nullptr;
    auto* node = row->dataNodeAs<QvoTestCaseNode>();
    if (unit && node) {
        if (!(step < 0 ? unit->moveUp(node) : unit->moveDown(node)))
            return false;
        m_bModified = true;
    }

    const QModelIndex folderIndex = indexOfNode(folderRow);
    // Qt counts the destination before the row is taken out. Moving row 2 down to 3 therefore
    // announces 4, while moving it up to 1 announces 1. Announcing 3 for the downward move would
    // mean no move, and Qt rejects that.
    beginMoveRows(folderIndex, from, from, folderIndex, step < 0 ? to : to + 1);
    folderRow->removeNode(row);
    // By now the row is out of the list, so the final position is used without the correction made
    // above.
    folderRow->insertNode(row, to);
    endMoveRows();
    const int top = std::min(from, to);
    // The two rows that changed places are neighbours: from 2 and to 3 announce rows 2 and 3, in
    // either direction.
    emit dataChanged(index(top, 0, folderIndex), index(top + 1, 0, folderIndex));
    return true;
}

bool QvoConformanceModel::sortFolder(const QModelIndex& folder)
{
    QvoTreeNode* folderRow = ownRow(folder);
    if (!QvoTreeFolder::asFolder(folderRow, QvoTreeFolder::TestCasesFolder) || !folderRow->parentNode())
        return false;
    auto* unit = folderRow->parentNode()->dataNodeAs<QvoConformanceUnit>();
    if (!unit || unit->testCaseList().size() < 2)
        return false;

    // Plain comparison of UTF-16 code units: "C.js" sorts before "a.js".
    // A stable sort keeps test cases of equal names, in their old order.
    QList<QvoTestCaseNode*> testCases = unit->testCaseList();
    std::stable_sort(testCases.begin(), testCases.end(),
                     [](const QvoTestCaseNode* a, const QvoTestCaseNode* b) { return a->name() < b->name(); });
    // The unit's list decides the order and the rows are then arranged to match it, so both end up
    // the same.
    unit->setTestCaseList(testCases);

    const QModelIndex folderIndex = indexOfNode(folderRow);
    // Must be sent before any row moves, so that views can save what they need as persistent
    // indexes.
    emit layoutAboutToBeChanged({QPersistentModelIndex(folderIndex)}, QAbstractItemModel::VerticalSortHint);
    QvoTreeNode* initRow = nullptr;
    QvoTreeNode* cleanupRow = nullptr;
    QList<QvoTreeNode*> rest;
    QHash<const QvoAbstractProfileNode*, QvoTreeNode*> rowsByNode;
    for (QvoTreeNode* row : folderRow->getAllChildren()) {
        if (unit->initTestCase() && row->dataNode() == unit->initTestCase()) {
            initRow = row;
        } else if (unit->cleanupTestCase() && row->dataNode() == unit->cleanupTestCase()) {
            cleanupRow = row;
        } else {
            rest.append(row);
            // If two rows share a test case, the first is filed and the second reaches the sorted
            // list through the leftover loop below.
            if (!rowsByNode.contains(row->dataNode()))
                rowsByNode.insert(row->dataNode(), row);
        }
    }
    // Rows are filed by their test case, not by name, so test cases of equal
    // names keep both their rows.
    QList<QvoTreeNode*> sorted;
    QSet<const QvoTreeNode*> placed;
    if (initRow)
        sorted.append(initRow);
    for (const QvoTestCaseNode* testCase : testCases) {
        // Taking the entry out of the hash keeps a row from being placed twice when the unit lists
        // a test case twice.
        if (QvoTreeNode* row = rowsByNode.take(testCase)) {
            sorted.append(row);
            placed.insert(row);
        }
    }
    // Rows whose test case is not in the unit's list follow in their old order, so no row is lost
    // when the folder is refilled.
    for (QvoTreeNode* row : rest) {
        if (!placed.contains(row))
            sorted.append(row);
    }
    if (cleanupRow)
        sorted.append(cleanupRow);

    // The rows are only detached here, and the same objects go back in their new order.
    folderRow->removeAllNodes();
    for (QvoTreeNode* row : sorted)
        appendChild(folderRow, row);
    // Views hold selections and the current row as persistent indexes with a row number. Each one
    // that points into this folder gets the new number of the same row, or the selection would
    // jump to a different test case.
    for (const QModelIndex& old : persistentIndexList()) {
        QvoTreeNode* row = nodeFromIndex(old);
        if (row && row->parentNode() == folderRow)
            changePersistentIndex(old, createIndex(folderRow->indexOfChild(row), old.column(), row));
    }
    emit layoutChanged({QPersistentModelIndex(folderIndex)}, QAbstractItemModel::VerticalSortHint);
    announceChildren(folderRow);
    m_bModified = true;
    return true;
}

// Compares exactly, including case, and returns the first match if names repeat. The row must not
// be null.
QvoTreeNode* QvoConformanceModel::childNamed(const QvoTreeNode* row, const QString& name) const
{
    for (int i = 0; i < row->childCount(); ++i) {
        if (row->childAt(i)->name() == name)
            return row->childAt(i);
    }
    return nullptr;
}

// Follows one name per level and removes each name it has matched. If the last of "U", "Test
// Cases", "x.js" is missing, the result is null and the list still holds "x.js". An empty list
// returns the starting row.
QvoTreeNode* QvoConformanceModel::getNodeByName(QvoTreeNode* row, QStringList& names) const
{
    while (row && !names.isEmpty()) {
        row = childNamed(row, names.first());
        if (row)
            names.removeFirst();
    }
    return row;
}

QvoTreeNode* QvoConformanceModel::getNodeByRelativeFilePath(const QString& path) const
{
    // Keeping empty parts means the list has at least one entry for takeFirst, and a doubled slash
    // is not silently skipped: it fails to match unless a row has an empty name.
    QStringList names = path.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    const QString groupName = names.takeFirst();
    for (QvoTreeNode* row : topLevelNodes()) {
        if (row->name() == groupName)
            return getNodeByName(row, names);
    }
    return nullptr;
}
