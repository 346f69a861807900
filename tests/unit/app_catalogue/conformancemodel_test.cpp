/*
 * Checks how a click on one row of the conformance tree spreads and what the rows show. A check
 * goes down to the rows below and up through folder, unit and group, and the active state of the
 * data nodes follows rows that are fully checked or unchecked. The "Profiles" folder stands apart:
 * it follows its profiles and leaves the unit row alone. Further tests cover the data roles,
 * lookup by path, sorting of a folder and the model's signals, all on a catalogue that the fixture
 * builds afresh for each test.
 */
#include "catalogue.h"

#include <QColor>

#include <gtest/gtest.h>

namespace
{
// G: unit U = initialize.js, T1.js, T2.js, cleanup.js; unit V = A.js, B.js,
// C.js without init and cleanup. H (user-defined): unit W = X.js.
class ConformanceModel : public ::testing::Test
{
protected:
    ConformanceModel()
    {
        QvoConformanceGroup* g = catalogue.group(QStringLiteral("G"));
        u = catalogue.unit(g, QStringLiteral("U"), {"T1.js", "T2.js"});
        v = catalogue.unit(g, QStringLiteral("V"), {"A.js", "B.js", "C.js"}, false);
        QvoConformanceGroup* h = catalogue.group(QStringLiteral("H"), true);
        // W has init and cleanup as well, by the default of unit().
        w = catalogue.unit(h, QStringLiteral("W"), {"X.js"});
        w->setAllowDeleting(true);
        profile = catalogue.profile(QStringLiteral("P"), QStringLiteral("Server"), {u});
        // No categories are passed, so "Server" is not among those of the profile model. P still
        // gets a row below U in the conformance tree.
        catalogue.build();
    }

    // Being const, this and state() use the const overload of model(); set() and the editing calls
    // need the other one.
    QModelIndex at(const QString& path) const { return findIndex(model(), path); }
    Qt::CheckState state(const QString& path) const { return checkState(at(path)); }
    // The value is a plain int, so a test can pass any number. A path that is not found gives an
    // invalid index, and setData() then returns false.
    bool set(const QString& path, int value) { return catalogue.conformance.setData(at(path), value, Qt::CheckStateRole); }
    QvoConformanceModel& model() { return catalogue.conformance; }
    const QvoConformanceModel& model() const { return catalogue.conformance; }

    Catalogue catalogue;
    QvoConformanceUnit* u = nullptr;
    QvoConformanceUnit* v = nullptr;
    QvoConformanceUnit* w = nullptr;
    QvoProfile* profile = nullptr;
};

// Short forms for the tables below. P is the partial state here, while the string "P" in paths is
// the fixture's profile.
const Qt::CheckState N = Qt::Unchecked;
const Qt::CheckState P = Qt::PartiallyChecked;
const Qt::CheckState C = Qt::Checked;
} // namespace

TEST_F(ConformanceModel, InitAndCleanupFollowTheUnitsOtherTestCases)
{
    struct Case
    {
        const char* what;
        // Test case names and the states set on them, applied in this order.
        QList<QPair<QString, int>> clicks;
        QString folder;
        QList<Qt::CheckState> rows; // the folder's rows, top down
        Qt::CheckState folderState, unitState, groupState;
    };
    const QString uCases = QStringLiteral("G/U/Test Cases");
    const QString vCases = QStringLiteral("G/V/Test Cases");
    // In the first case T1.js is checked, so init and cleanup become checked too, but T2.js is
    // not, which leaves folder, unit and group partial. In the third case T2.js is still checked
    // after T1.js is cleared, so init and cleanup stay. With both checked the folder and the unit
    // are complete although the "Profiles" folder is unchecked, and G stays partial because V has
    // nothing checked.
    const Case cases[] = {
        {"checking a test case checks init and cleanup", {{"T1.js", C}}, uCases, {C, C, N, C}, P, P, P},
        {"unchecking the only checked one unchecks them", {{"T1.js", C}, {"T1.js", N}}, uCases, {N, N, N, N}, N, N, N},
        {"with two checked, unchecking one keeps init and cleanup",
         {{"T1.js", C}, {"T2.js", C}, {"T1.js", N}},
         uCases,
         {C, N, C, C},
         P,
         P,
         P},
        {"checking both checks the whole folder", {{"T1.js", C}, {"T2.js", C}}, uCases, {C, C, C, C}, C, C, P},
        // No row follows the others: only what is checked runs.
        {"without init and cleanup the middle of three checks itself", {{"B.js", C}}, vCases, {N, C, N}, P, P, P},
        {"without init and cleanup unchecking the first of the outer two keeps the last",
         {{"A.js", C}, {"C.js", C}, {"A.js", N}},
         vCases,
         {N, N, C},
         P,
         P,
         P},
        {"without init and cleanup checking all three checks the folder",
         {{"A.js", C}, {"B.js", C}, {"C.js", C}},
         vCases,
         {C, C, C},
         C,
         C,
         P},
    };
    for (const Case& c : cases) {
        // The cases share one model, so the checks of the case before have to go first.
        model().clearSelection();
        for (const auto& click : c.clicks)
            ASSERT_TRUE(set(c.folder + QLatin1Char('/') + click.first, click.second)) << c.what;
        // The expected states go upwards from here: the folder, its parent the unit, and above
        // that the group.
        const QModelIndex folder = at(c.folder);
        QList<Qt::CheckState> rows;
        for (int row = 0; row < model().rowCount(folder); ++row)
            rows << checkState(model().index(row, 0, folder));
        EXPECT_EQ(rows, c.rows) << c.what;
        EXPECT_EQ(checkState(folder), c.folderState) << c.what;
        EXPECT_EQ(checkState(folder.parent()), c.unitState) << c.what;
        EXPECT_EQ(checkState(folder.parent().parent()), c.groupState) << c.what;
    }
}

TEST_F(ConformanceModel, TestCasesAreActiveExactlyWhenChecked)
{
    ASSERT_TRUE(set("G/U/Test Cases/T2.js", C));
    EXPECT_TRUE(u->initTestCase()->activeState());
    // The list leaves out init and cleanup, so position 0 is T1.js and position 1 is T2.js.
    EXPECT_FALSE(u->testCaseList()[0]->activeState());
    EXPECT_TRUE(u->testCaseList()[1]->activeState());
    EXPECT_TRUE(u->cleanupTestCase()->activeState());
    // Partial rows keep the active state they had.
    EXPECT_FALSE(u->activeState());
    EXPECT_TRUE(model().m_bModified);
}

TEST_F(ConformanceModel, CheckingAUnitChecksItsTestCasesButNotItsProfiles)
{
    ASSERT_TRUE(set("G/U", C));
    for (const char* row : {"initialize.js", "T1.js", "T2.js", "cleanup.js"})
        EXPECT_EQ(state(QStringLiteral("G/U/Test Cases/") + row), C) << row;
    EXPECT_EQ(state("G/U/Test Cases"), C);
    EXPECT_EQ(state("G/U"), C);
    EXPECT_TRUE(u->activeState());
    // All test cases of U are checked, but that does not reach its profile rows.
    EXPECT_EQ(state("G/U/Profiles"), N);
    EXPECT_EQ(state("G/U/Profiles/P"), N);
    // P holds U alone and still stays inactive, as its category is not in the profile tree. For a
    // profile that is shown there, checking its only unit does activate it, as the ProfileModel
    // tests expect.
    EXPECT_FALSE(profile->activeState());
    // V is still unchecked.
    EXPECT_EQ(state("G"), P);

    ASSERT_TRUE(set("G/U", N));
    EXPECT_EQ(state("G/U/Test Cases/initialize.js"), N);
    EXPECT_FALSE(u->activeState());
}

TEST_F(ConformanceModel, CheckingAGroupChecksEverythingBelow)
{
    ASSERT_TRUE(set("G", C));
    EXPECT_EQ(state("G"), C);
    for (const char* path : {"G/U", "G/V", "G/U/Test Cases/T1.js", "G/U/Test Cases/cleanup.js", "G/V/Test Cases/C.js"})
        EXPECT_EQ(state(QString::fromLatin1(path)), C) << path;
    EXPECT_TRUE(v->testCaseList()[2]->activeState());
    EXPECT_EQ(state("H"), N);

    // Clearing resets the rows and also the active state of the data nodes behind them.
    model().clearSelection();
    for (const char* path : {"G", "G/U", "G/U/Test Cases/T1.js", "G/V/Test Cases/A.js"})
        EXPECT_EQ(state(QString::fromLatin1(path)), N) << path;
    EXPECT_FALSE(u->testCaseList()[0]->activeState());
}

TEST_F(ConformanceModel, SetDataTakesOnlyCheckStatesAndPartialMeansChecked)
{
    // A valid row with the wrong role is refused, and so is the right role without a row. Neither
    // may mark the model as modified.
    EXPECT_FALSE(catalogue.conformance.setData(at("G/U/Test Cases/T1.js"), C, Qt::DisplayRole));
    EXPECT_FALSE(catalogue.conformance.setData(QModelIndex(), C, Qt::CheckStateRole));
    EXPECT_EQ(state("G/U/Test Cases/T1.js"), N);
    EXPECT_FALSE(model().m_bModified);

    // A partial state set from outside counts as a full check here. The profile model differs:
    // there the row stays partial.
    ASSERT_TRUE(set("G/V", P));
    EXPECT_EQ(state("G/V"), C);
    EXPECT_EQ(state("G/V/Test Cases/A.js"), C);
    EXPECT_TRUE(model().m_bModified);
}

TEST_F(ConformanceModel, WhatEachRowShows)
{
    const QColor red(Qt::red);
    struct Row
    {
        const char* path;
        int itemFlags;
        int nodeFlags;
        // An empty QVariant in these fields means that the role must return nothing at all, not an
        // empty string.
        QVariant toolTip;
        QVariant foreground;
        QVariant description; // column 1
    };
    // The item flags are sums of Qt::ItemIsUserCheckable (16), Qt::ItemIsEnabled (32) and
    // Qt::ItemIsAutoTristate (64). So 112 has all three, 96 lacks the checkable flag, 48 lacks
    // tristate and 32 is enabled only. The user cannot click initialize.js and cleanup.js, whose
    // state follows the other test cases. H was made user-defined and W allows deleting, and both
    // show in red.
    const Row rows[] = {
        {"G", 112, 0, "G group", {}, {}},
        {"H", 112, 10, "H group", red, {}},
        {"G/U", 112, 0, "U unit", {}, {}},
        {"H/W", 112, 6, "W unit", red, {}},
        {"G/U/Test Cases", 112, 0, {}, {}, {}},
        {"G/U/Profiles", 96, 0, {}, {}, {}},
        {"G/U/Profiles/P", 32, 0, {}, {}, {}},
        {"G/U/Test Cases/initialize.js", 32, 0, "initialize.js does things", {}, "initialize.js does things"},
        {"G/U/Test Cases/T1.js", 48, 7, "T1.js does things", {}, "T1.js does things"},
        {"G/U/Test Cases/cleanup.js", 32, 0, "cleanup.js does things", {}, "cleanup.js does things"},
    };
    for (const Row& r : rows) {
        const QModelIndex index = at(QString::fromLatin1(r.path));
        ASSERT_TRUE(index.isValid()) << r.path;
        EXPECT_EQ(int(model().flags(index)), r.itemFlags) << r.path;
        EXPECT_EQ(QvoCheckTreeModel::nodeFromIndex(index)->nodeFlags(), r.nodeFlags) << r.path;
        EXPECT_EQ(index.data(Qt::ToolTipRole), r.toolTip) << r.path;
        EXPECT_EQ(index.data(Qt::ForegroundRole), r.foreground) << r.path;
        EXPECT_EQ(index.siblingAtColumn(1).data(Qt::DisplayRole), r.description) << r.path;
        // The check box belongs to column 0, so the description column must give no check state.
        EXPECT_FALSE(index.siblingAtColumn(1).data(Qt::CheckStateRole).isValid()) << r.path;
    }
    EXPECT_EQ(model().headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
    EXPECT_EQ(model().headerData(1, Qt::Horizontal).toString(), QStringLiteral("Description"));
    EXPECT_FALSE(model().headerData(2, Qt::Horizontal).isValid());
    EXPECT_FALSE(model().headerData(0, Qt::Vertical).isValid());
    EXPECT_EQ(model().columnCount(), 2);
    EXPECT_EQ(childNames(model(), QModelIndex()), QStringList({"G", "H"}));
    EXPECT_EQ(childNames(model(), at("G/U")), QStringList({"Test Cases", "Profiles"}));
}

TEST_F(ConformanceModel, ProfileRowsFollowTheProfile)
{
    // This changes the data node directly, without setData(), and the model has to notice. P is
    // the only profile of U, so its folder becomes fully checked with it.
    profile->setActiveState(true);
    EXPECT_EQ(state("G/U/Profiles/P"), C);
    EXPECT_EQ(state("G/U/Profiles"), C);
    // The "Profiles" folder never changes the unit row.
    EXPECT_EQ(state("G/U"), N);
    EXPECT_TRUE(model().m_bModified);
}

TEST_F(ConformanceModel, RelativeFilePathsFindRowsByExactNames)
{
    // Names must match in case, and each slash separates two names. A leading, doubled or trailing
    // slash therefore adds an empty name that no row here has.
    const struct
    {
        const char* path;
        const char* found; // display name of the row, or null
    } cases[] = {
        {"G/U/Test Cases/T1.js", "T1.js"},
        {"G/U/Test Cases", "Test Cases"},
        {"G/U", "U"},
        {"H", "H"},
        {"G/U/Test Cases/t1.js", nullptr},
        {"/G/U/Test Cases/T1.js", nullptr},
        {"G//U/Test Cases/T1.js", nullptr},
        {"G/U/Test Cases/T1.js/", nullptr},
        {"", nullptr},
        {"Nowhere/U", nullptr},
    };
    for (const auto& c : cases) {
        const QvoTreeNode* row = model().getNodeByRelativeFilePath(QString::fromLatin1(c.path));
        if (c.found) {
            ASSERT_NE(row, nullptr) << c.path;
            EXPECT_EQ(row->name(), QString::fromLatin1(c.found)) << c.path;
            // getPath() is the reverse of the lookup and must give back the same string.
            EXPECT_EQ(row->getPath(), QString::fromLatin1(c.path)) << c.path;
        } else {
            EXPECT_EQ(row, nullptr) << c.path;
        }
    }

    // The names are relative to the start node, here the row of U. The lookup removes them from
    // the list as it goes down, so it needs a list of its own that it may change.
    QStringList names = {"Test Cases", "T2.js"};
    EXPECT_EQ(model().getNodeByName(QvoCheckTreeModel::nodeFromIndex(at("G/U")), names)->name(), QStringLiteral("T2.js"));
    EXPECT_TRUE(names.isEmpty());
}

TEST(ConformanceModelLookup, AnEmptyPathFindsAGroupWithAnEmptyName)
{
    Catalogue catalogue;
    // The fixture has no such group, which is why an empty path finds nothing there but finds this
    // row.
    catalogue.group(QString());
    catalogue.build();
    const QvoTreeNode* row = catalogue.conformance.getNodeByRelativeFilePath(QString());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->name(), QString());
}

TEST_F(ConformanceModel, SortFolderOrdersTestCasesByCodeUnits)
{
    QvoConformanceGroup* g = catalogue.group(QStringLiteral("S"));
    QvoConformanceUnit* sorted = catalogue.unit(g, QStringLiteral("Sorted"), {"b.js", "C.js", "a.js"});
    QvoConformanceUnit* twins = catalogue.unit(g, QStringLiteral("Twins"), {"b.js", "a.js", "b.js"}, false);
    QvoConformanceUnit* single = catalogue.unit(g, QStringLiteral("Single"), {"only.js"});
    // The group S was added after the fixture's build, so the models must be filled again.
    catalogue.build();
    ModelTesters testers({&model()});
    // Remembers which of the two test cases named b.js came first, since names alone could not
    // show whether they were swapped.
    const QvoTestCaseNode* firstB = twins->testCaseList()[0];

    // Init and cleanup do not take part in sorting, so a single test case leaves nothing to order
    // and the call returns false.
    EXPECT_FALSE(model().sortFolder(at("S/Single/Test Cases")));
    EXPECT_EQ(testCaseNames(single), QStringList({"only.js"}));
    EXPECT_FALSE(model().sortFolder(at("S/Sorted/Profiles")));
    EXPECT_FALSE(model().sortFolder(at("S/Sorted")));
    EXPECT_FALSE(model().m_bModified);

    // A persistent index has to follow its row through the sort: a.js moves from row 3, behind
    // initialize.js, b.js and C.js, to row 2.
    const QPersistentModelIndex a(at("S/Sorted/Test Cases/a.js"));
    EXPECT_TRUE(model().sortFolder(at("S/Sorted/Test Cases")));
    // Capital letters have smaller code units than small ones, C being 67 and a being 97, so C.js
    // comes before a.js. Init and cleanup keep the two ends whatever their names are.
    EXPECT_EQ(childNames(model(), at("S/Sorted/Test Cases")), QStringList({"initialize.js", "C.js", "a.js", "b.js", "cleanup.js"}));
    EXPECT_EQ(testCaseNames(sorted), QStringList({"C.js", "a.js", "b.js"}));
    EXPECT_EQ(a.row(), 2);
    EXPECT_EQ(a.data().toString(), QStringLiteral("a.js"));
    EXPECT_TRUE(model().m_bModified);

    // Equal names keep both test cases, in their old order.
    EXPECT_TRUE(model().sortFolder(at("S/Twins/Test Cases")));
    EXPECT_EQ(childNames(model(), at("S/Twins/Test Cases")), QStringList({"a.js", "b.js", "b.js"}));
    EXPECT_EQ(testCaseNames(twins), QStringList({"a.js", "b.js", "b.js"}));
    EXPECT_EQ(twins->testCaseList()[1], firstB);
    EXPECT_EQ(QvoCheckTreeModel::nodeFromIndex(at("S/Twins/Test Cases/b.js"))->dataNode(), firstB);
    EXPECT_EQ(testers.failures(), QStringList());
}

TEST_F(ConformanceModel, PassesTheModelTesterWhileChecking)
{
    ModelTesters testers({&model()});
    ASSERT_TRUE(set("G/U/Test Cases/T1.js", C));
    ASSERT_TRUE(set("G/V", C));
    profile->setActiveState(true);
    ASSERT_TRUE(set("H", C));
    model().clearSelection();
    // Rebuilding with the testers attached checks that emptying and filling the model is announced
    // correctly too.
    catalogue.build();
    EXPECT_EQ(testers.failures(), QStringList());
    // Rows hang below column 0 only, so a cell of the description column has no children.
    EXPECT_FALSE(model().index(0, 0, model().index(0, 1)).isValid());
    EXPECT_EQ(model().rowCount(model().index(0, 1)), 0);
}
