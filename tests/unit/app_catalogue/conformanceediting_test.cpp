/*
 * Edits a conformance model by adding, deleting and moving units and test cases and checks that
 * the tree and the data nodes stay in step. Most steps read the same fact twice, once as rows of
 * the tree and once from the lists of the group or unit behind them. Refused edits come first in
 * several tests, so that m_bModified can be seen to stay false until an edit succeeds.
 * ModelTesters is attached before the edits and its list of failures is compared with an empty one
 * at the end.
 */
#include "catalogue.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace
{
// G: U = initialize.js, T1.js, T2.js, cleanup.js; K = K1.js, K2.js (a client
// unit, no init and cleanup). H (user-defined): W = X.js.
class ConformanceEditing : public ::testing::Test
{
protected:
    ConformanceEditing()
    {
        g = catalogue.group(QStringLiteral("G"));
        u = catalogue.unit(g, QStringLiteral("U"), {"T1.js", "T2.js"});
        k = catalogue.unit(g, QStringLiteral("K"), {"K1.js", "K2.js"}, false);
        h = catalogue.group(QStringLiteral("H"), true);
        // W is made with the default init and cleanup, so its folder holds initialize.js, X.js and
        // cleanup.js.
        w = catalogue.unit(h, QStringLiteral("W"), {"X.js"});
        catalogue.build();
    }

    // Looks the row up anew on each call, because an edit shifts rows and a QModelIndex kept from
    // before it may be stale.
    QModelIndex at(const QString& path) const { return findIndex(catalogue.conformance, path); }
    QStringList rows(const QString& path) const { return childNames(catalogue.conformance, at(path)); }
    QvoConformanceModel& model() { return catalogue.conformance; }

    Catalogue catalogue;
    QvoConformanceGroup* g = nullptr;
    QvoConformanceGroup* h = nullptr;
    QvoConformanceUnit* u = nullptr;
    QvoConformanceUnit* k = nullptr;
    QvoConformanceUnit* w = nullptr;
};

// Creates missing parent folders too. ASSERT_TRUE returns from this function alone, so after a
// failed open the test is marked as failed but the caller goes on.
void writeFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("// script\n");
}
} // namespace

TEST_F(ConformanceEditing, AddConformanceUnitBuildsAUserDefinedUnit)
{
    ModelTesters testers({&model()});
    // The three output arguments start with usable values, so the checks below can show that a
    // refused call resets them to null and invalid instead of leaving them alone.
    QvoConformanceUnit* added = w;
    QModelIndex unitIndex = at("H");
    QModelIndex testCasesIndex = at("H");

    // A null pointer for the new unit is refused even though H takes units. In the next call the
    // pointer is fine but the parent is a unit, not a group.
    EXPECT_FALSE(model().addConformanceUnit(at("H"), "New", "", nullptr, unitIndex, testCasesIndex, true));
    EXPECT_FALSE(model().addConformanceUnit(at("H/W"), "New", "", &added, unitIndex, testCasesIndex, true));
    EXPECT_EQ(added, nullptr);
    EXPECT_FALSE(unitIndex.isValid());
    EXPECT_FALSE(testCasesIndex.isValid());
    EXPECT_EQ(rows("H"), QStringList({"W"}));
    EXPECT_FALSE(model().m_bModified);

    ASSERT_TRUE(model().addConformanceUnit(at("H"), "New", "made by hand", &added, unitIndex, testCasesIndex, true));
    catalogue.adopt(added); // the model hands the new unit to its caller
    EXPECT_EQ(rows("H"), QStringList({"W", "New"}));
    EXPECT_EQ(h->conformanceUnits(), QList<QvoConformanceUnit*>({w, added}));
    EXPECT_EQ(added->description(), QStringLiteral("made by hand"));
    EXPECT_TRUE(added->allowDeleting());
    EXPECT_EQ(unitIndex, at("H/New"));
    EXPECT_EQ(testCasesIndex, at("H/New/Test Cases"));
    // 48 is Qt::ItemIsUserCheckable (16) plus Qt::ItemIsEnabled (32).
    EXPECT_EQ(int(model().flags(unitIndex)), 48);
    EXPECT_EQ(QvoCheckTreeModel::nodeFromIndex(unitIndex)->nodeFlags(), 6);
    EXPECT_EQ(rows("H/New/Test Cases"), QStringList({"initialize.js", "cleanup.js"}));
    EXPECT_EQ(added->initTestCase()->fileName(), QStringLiteral("H/New/Test Cases/initialize.js"));
    EXPECT_EQ(added->cleanupTestCase()->fileName(), QStringLiteral("H/New/Test Cases/cleanup.js"));
    EXPECT_EQ(QvoCheckTreeModel::nodeFromIndex(at("H/New/Test Cases/cleanup.js"))->dataNode(), added->cleanupTestCase());
    // Init and cleanup have rows in the folder but are not part of the unit's list, so the list is
    // still empty.
    EXPECT_TRUE(added->testCaseList().isEmpty());
    EXPECT_TRUE(model().m_bModified);

    QvoConformanceUnit* bare = nullptr;
    ASSERT_TRUE(model().addConformanceUnit(at("H"), "Bare", "", &bare, unitIndex, testCasesIndex, false));
    catalogue.adopt(bare);
    EXPECT_EQ(rows("H/Bare/Test Cases"), QStringList());
    EXPECT_EQ(bare->initTestCase(), nullptr);
    EXPECT_EQ(testers.failures(), QStringList());
}

TEST_F(ConformanceEditing, AddScriptInsertsWhereAsked)
{
    ModelTesters testers({&model()});
    // The folder of U has four rows, so this is 3, the row of cleanup.js. Adding 2 gives 5, one
    // past the end position 4, which is refused just like -1.
    const int beforeCleanup = model().rowCount(at("G/U/Test Cases")) - 1;
    EXPECT_FALSE(model().addScript(at("G/U/Test Cases"), "bad.js", "", "", beforeCleanup + 2));
    EXPECT_FALSE(model().addScript(at("G/U/Test Cases"), "bad.js", "", "", -1));
    EXPECT_FALSE(model().addScript(at("G/U/Profiles"), "bad.js", "", "", 0));
    EXPECT_FALSE(model().addScript(at("G/U"), "bad.js", "", "", 0));
    EXPECT_EQ(testCaseNames(u), QStringList({"T1.js", "T2.js"}));
    EXPECT_FALSE(model().m_bModified);

    // The new script takes row 3 and pushes cleanup.js to row 4. Rows count initialize.js but the
    // unit's list does not, so row 3 is position 2 in the list.
    ASSERT_TRUE(model().addScript(at("G/U/Test Cases"), "T3.js", "G/U/Test Cases/T3.js", "third", beforeCleanup));
    EXPECT_EQ(rows("G/U/Test Cases"), QStringList({"initialize.js", "T1.js", "T2.js", "T3.js", "cleanup.js"}));
    EXPECT_EQ(testCaseNames(u), QStringList({"T1.js", "T2.js", "T3.js"}));
    const QvoTestCaseNode* added = u->testCaseList().last();
    EXPECT_EQ(added->fileName(), QStringLiteral("G/U/Test Cases/T3.js"));
    EXPECT_EQ(added->description(), QStringLiteral("third"));
    const QModelIndex row = at("G/U/Test Cases/T3.js");
    EXPECT_EQ(int(model().flags(row)), 48);
    EXPECT_EQ(QvoCheckTreeModel::nodeFromIndex(row)->nodeFlags(), 7);
    EXPECT_TRUE(model().m_bModified);

    // A client unit has no cleanup: the script is appended.
    ASSERT_TRUE(model().addScript(at("G/K/Test Cases"), "K3.js", "G/K/Test Cases/K3.js", "", 2));
    // The folder of K had two rows, so row 2 was its end. Without an init row, row and list
    // position are the same number.
    EXPECT_EQ(rows("G/K/Test Cases"), QStringList({"K1.js", "K2.js", "K3.js"}));
    EXPECT_EQ(testers.failures(), QStringList());
}

TEST_F(ConformanceEditing, DeleteScriptAndUnitRemoveRowsAndListEntries)
{
    ModelTesters testers({&model()});
    EXPECT_FALSE(model().deleteScript(at("G/U")));
    EXPECT_FALSE(model().deleteScript(at("G/U/Test Cases")));
    EXPECT_FALSE(model().deleteConformanceUnit(at("G/U/Test Cases/T1.js")));
    EXPECT_FALSE(model().deleteConformanceUnit(at("G")));
    EXPECT_FALSE(model().m_bModified);

    // The pointer must be fetched before the deletion, as the list no longer holds the node
    // afterwards. The model does not delete it, and the unique_ptr takes it over only after the
    // ASSERT has shown that the unit gave it up.
    QvoTestCaseNode* t1 = u->testCaseList().first();
    ASSERT_TRUE(model().deleteScript(at("G/U/Test Cases/T1.js")));
    std::unique_ptr<QvoTestCaseNode> removed(t1); // the unit has let go of it
    EXPECT_EQ(rows("G/U/Test Cases"), QStringList({"initialize.js", "T2.js", "cleanup.js"}));
    EXPECT_EQ(testCaseNames(u), QStringList({"T2.js"}));
    EXPECT_TRUE(model().m_bModified);

    // This takes W out of the tree and out of its group. The catalogue still owns the unit and
    // deletes it later, so the model must not.
    ASSERT_TRUE(model().deleteConformanceUnit(at("H/W")));
    EXPECT_EQ(rows("H"), QStringList());
    EXPECT_TRUE(h->conformanceUnits().isEmpty());
    EXPECT_EQ(w->name(), QStringLiteral("W")); // the unit itself stays
    EXPECT_EQ(testers.failures(), QStringList());
}

TEST_F(ConformanceEditing, MovingKeepsTreeAndUnitInStep)
{
    struct Case
    {
        const char* what;
        const char* row;
        bool up;
        bool result;
        QStringList folder;
    };
    const QStringList u0 = {"initialize.js", "T1.js", "T2.js", "cleanup.js"};
    const QStringList k0 = {"K1.js", "K2.js"};
    const Case cases[] = {
        {"up", "G/U/Test Cases/T2.js", true, true, {"initialize.js", "T2.js", "T1.js", "cleanup.js"}},
        {"down", "G/U/Test Cases/T1.js", false, true, {"initialize.js", "T2.js", "T1.js", "cleanup.js"}},
        {"never above init", "G/U/Test Cases/T1.js", true, false, u0},
        {"never below cleanup", "G/U/Test Cases/T2.js", false, false, u0},
        {"init stays first", "G/U/Test Cases/initialize.js", false, false, u0},
        {"first row upwards", "G/K/Test Cases/K1.js", true, false, k0},
        {"last row downwards", "G/K/Test Cases/K2.js", false, false, k0},
        {"client down", "G/K/Test Cases/K1.js", false, true, {"K2.js", "K1.js"}},
        {"a unit is no test case", "G/U", true, false, u0},
    };
    for (const Case& c : cases) {
        // Each case needs fresh rows and an unmodified model: the second case sets m_bModified,
        // and the third expects it to be false. The testers are made after the build and go at the
        // end of each round.
        catalogue.build();
        ModelTesters testers({&model()});
        const QString path = QString::fromLatin1(c.row);
        // The case that passes the unit row G/U also ends up with the folder of U, which must then
        // be unchanged.
        const QString folder = path.startsWith(QLatin1String("G/K")) ? QStringLiteral("G/K/Test Cases") : QStringLiteral("G/U/Test Cases");
        QvoConformanceUnit* unit = folder.startsWith(QLatin1String("G/K")) ? k : u;
        const QStringList unitBefore = testCaseNames(unit);
        const bool result = c.up ? model().moveUpNode(at(path)) : model().moveDownNode(at(path));
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(rows(folder), c.folder) << c.what;
        // The unit's list is the folder without its fixed ends: initialize.js, T2.js, T1.js,
        // cleanup.js leaves T2.js, T1.js.
        QStringList expectedUnit = c.folder;
        expectedUnit.removeAll(QStringLiteral("initialize.js"));
        expectedUnit.removeAll(QStringLiteral("cleanup.js"));
        EXPECT_EQ(testCaseNames(unit), expectedUnit) << c.what;
        EXPECT_EQ(model().m_bModified, c.result) << c.what;
        EXPECT_EQ(testers.failures(), QStringList()) << c.what;
        // Put the unit back for the next case.
        unit->setTestCaseList([&] {
            // Sorting by name restores the start because both units were created in name order,
            // T1.js, T2.js and K1.js, K2.js. The same nodes are put back in another order, and the
            // next build() makes rows that match them.
            QList<QvoTestCaseNode*> list = unit->testCaseList();
            std::sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->name() < b->name(); });
            return list;
        }());
        EXPECT_EQ(testCaseNames(unit), unitBefore) << c.what;
    }
}

TEST_F(ConformanceEditing, DeleteAllConformanceUnitsRemovesRowsAndTheirFolders)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString maintree = temp.path() + QStringLiteral("/maintree");
    writeFile(maintree + QStringLiteral("/G/U/Test Cases/T1.js"));
    writeFile(maintree + QStringLiteral("/G/K/Test Cases/K1.js"));
    // This file lies in the group folder but in no unit folder, so it has to survive.
    writeFile(maintree + QStringLiteral("/G/keep.txt"));
    writeFile(maintree + QStringLiteral("/H/W/Test Cases/X.js"));
    // A link inside a unit folder leads outside; only the link may go.
    writeFile(temp.path() + QStringLiteral("/outside/precious.txt"));
    ASSERT_TRUE(QFile::link(temp.path() + QStringLiteral("/outside"), maintree + QStringLiteral("/G/U/link")));
    // A unit whose name would lead out of the group folder.
    catalogue.unit(g, QStringLiteral(".."), {"evil.js"}, false);
    // The fixture has built the models already, so the unit added above needs this second build to
    // get a row.
    catalogue.build();
    ModelTesters testers({&model()});

    QDir groupDirectory(maintree + QStringLiteral("/G"));
    EXPECT_FALSE(model().deleteAllConformanceUnits(at("G/U"), groupDirectory));
    ASSERT_TRUE(model().deleteAllConformanceUnits(at("G"), groupDirectory));
    EXPECT_EQ(rows("G"), QStringList());
    EXPECT_TRUE(g->conformanceUnits().isEmpty());
    // The directory object is passed in and must still point at the group folder afterwards.
    EXPECT_EQ(QDir::cleanPath(groupDirectory.absolutePath()), QDir::cleanPath(maintree + QStringLiteral("/G")));
    EXPECT_FALSE(QFileInfo::exists(maintree + QStringLiteral("/G/U")));
    EXPECT_FALSE(QFileInfo::exists(maintree + QStringLiteral("/G/K")));
    EXPECT_TRUE(QFileInfo::exists(maintree + QStringLiteral("/G/keep.txt")));
    // This would be lost if the unit named ".." were taken literally, since G/.. is the folder
    // that holds both groups.
    EXPECT_TRUE(QFileInfo::exists(maintree + QStringLiteral("/H/W/Test Cases/X.js")));
    EXPECT_TRUE(QFileInfo::exists(temp.path() + QStringLiteral("/outside/precious.txt")));
    EXPECT_TRUE(model().m_bModified);

    // A group without units: true, and no folder is touched.
    QDir untouched(maintree + QStringLiteral("/H"));
    // G lost its units above, so there is nothing to delete. The folder of H is passed in because
    // it still has a unit folder that could be removed by mistake.
    EXPECT_TRUE(model().deleteAllConformanceUnits(at("G"), untouched));
    EXPECT_EQ(untouched.absolutePath(), maintree + QStringLiteral("/H"));
    EXPECT_TRUE(QFileInfo::exists(maintree + QStringLiteral("/H/W/Test Cases/X.js")));
    EXPECT_EQ(testers.failures(), QStringList());
}
