/*
 * Tests the data nodes behind the catalogue: who hears of a change of active state, how a unit
 * orders and owns its test cases, and what groups and profiles do with the units they refer to.
 * Listeners append short marks to a string list held by the test, so one comparison covers who was
 * told, in which order and with which state. Ownership is checked by subclasses whose destructors
 * raise a counter shared by the whole program run, so a test that reads a counter has to zero it
 * first.
 */
#include "qvocallbackinterface.h"
#include "qvoconformancegroup.h"
#include "qvoconformanceunit.h"
#include "qvoprofile.h"
#include "qvotestcasenode.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Records every call in a shared log, optionally doing something while told.
class Listener : public QvoCallbackInterface
{
public:
    // The log is only borrowed, so it must outlive the last call made to this listener.
    Listener(QStringList* log, QString name, std::function<void()> action = {})
        : m_pLog(log)
        , m_strName(std::move(name))
        , m_action(std::move(action))
    {
    }
    void activeStateChanged(bool active, QvoTreeNode* node) override
    {
        // A listener named "a" told of true with a null node writes "a:on"; with a node it would
        // write "a:on!". The expected lists below hold no "!", so they also prove that data nodes
        // pass null here.
        m_pLog->append(m_strName + (active ? QStringLiteral(":on") : QStringLiteral(":off")) + (node ? QStringLiteral("!") : QString()));
        // The mark is written before the action runs, so marks caused by the action come after it
        // in the log. Calling an empty std::function would throw, hence the check.
        if (m_action)
            m_action();
    }

private:
    QStringList* m_pLog;
    QString m_strName;
    std::function<void()> m_action;
};

int s_deletedTestCases = 0;
int s_deletedUnits = 0;

struct TrackedTestCase : QvoTestCaseNode
{
    using QvoTestCaseNode::QvoTestCaseNode;
    // The override compiles only because the base destructor is virtual, so a delete through a
    // base pointer is counted as well.
    ~TrackedTestCase() override { ++s_deletedTestCases; }
};

struct TrackedUnit : QvoConformanceUnit
{
    using QvoConformanceUnit::QvoConformanceUnit;
    ~TrackedUnit() override { ++s_deletedUnits; }
};

QStringList names(const QList<QvoTestCaseNode*>& testCases)
{
    QStringList result;
    for (const QvoTestCaseNode* testCase : testCases)
        result << testCase->name();
    return result;
}
} // namespace

TEST(ProfileNodes, ActiveStateTellsListenersOnlyOnChangeAndOncePerConnection)
{
    QStringList log;
    Listener a(&log, QStringLiteral("a"));
    Listener b(&log, QStringLiteral("b"));
    QvoTestCaseNode node(QStringLiteral("t.js"));
    node.connectCallback(&a);
    node.connectCallback(&b);
    // The second connection of the same listener is kept beside the first, not merged with it, so
    // one change tells a twice, in the order of connecting.
    node.connectCallback(&a);

    node.setActiveState(false); // the state it already has
    EXPECT_TRUE(log.isEmpty());

    node.setActiveState(true);
    EXPECT_EQ(log, QStringList({"a:on", "b:on", "a:on"}));
    EXPECT_TRUE(node.activeState());

    log.clear();
    node.setActiveState(true);
    EXPECT_TRUE(log.isEmpty());

    node.disconnectCallback(&a); // removes one of the two connections
    node.setActiveState(false);
    // The order shows which connection went: the list was a, b, a and is now b, a, so the first
    // match was removed. Dropping the last one would give "a:off" before "b:off".
    EXPECT_EQ(log, QStringList({"b:off", "a:off"}));

    log.clear();
    Listener stranger(&log, QStringLiteral("x"));
    // This listener was never connected, so the call must leave the two remaining connections as
    // they are.
    node.disconnectCallback(&stranger);
    node.disconnectCallback(&a);
    node.disconnectCallback(&b);
    node.setActiveState(true);
    EXPECT_TRUE(log.isEmpty());
}

TEST(ProfileNodes, ListenersMayChangeOtherNodesAndListenersWhileTold)
{
    QStringList log;
    QvoConformanceUnit unit(QStringLiteral("U"));
    QvoProfile profile(QStringLiteral("P"));
    Listener onProfile(&log, QStringLiteral("profile"));
    Listener last(&log, QStringLiteral("last"));
    Listener latecomer(&log, QStringLiteral("late"));
    // The first listener of the unit sets another node, disconnects the last
    // listener and connects a new one; the walk goes on over the list as it
    // was when the change began.
    bool acted = false;
    // The flag limits the action to the first call; without it the change to false further down
    // would run it again and set the unit back to true. It is raised before the nested calls, so
    // it also holds if they lead back here.
    Listener first(&log, QStringLiteral("first"), [&] {
        if (acted)
            return;
        acted = true;
        profile.setActiveState(true);
        unit.disconnectCallback(&last);
        unit.connectCallback(&latecomer);
        unit.setActiveState(true); // the same state again: nobody is told
    });
    profile.connectCallback(&onProfile);
    unit.connectCallback(&first);
    unit.connectCallback(&last);

    unit.setActiveState(true);
    // The nested change of the profile runs to its end inside the first listener's action, so its
    // mark stands between those of first and last.
    EXPECT_EQ(log, QStringList({"first:on", "profile:on", "last:on"}));

    log.clear();
    unit.setActiveState(false);
    EXPECT_EQ(log, QStringList({"first:off", "late:off"}));
}

TEST(ProfileNodes, MovingTestCasesWithinTheUnit)
{
    struct Case
    {
        const char* what;
        // Gets the unit, its three test cases in their starting order and a node that the unit
        // does not hold.
        std::function<bool(QvoConformanceUnit&, const QList<QvoTestCaseNode*>&, QvoTestCaseNode*)> move;
        bool result;
        QStringList order;
    };
    const QStringList unchanged = {"a.js", "b.js", "c.js"};
    // Valid positions are 0 to 2, so -1 and 3 lie just outside on either side. The init test case
    // belongs to the unit but not to its list, so it cannot be moved. A refused move returns false
    // and must leave the order untouched.
    const Case cases[] = {
        {"moveUp first", [](auto& u, auto& t, auto*) { return u.moveUp(t[0]); }, false, unchanged},
        {"moveDown last", [](auto& u, auto& t, auto*) { return u.moveDown(t[2]); }, false, unchanged},
        {"moveUp stranger", [](auto& u, auto&, auto* s) { return u.moveUp(s); }, false, unchanged},
        {"moveDown stranger", [](auto& u, auto&, auto* s) { return u.moveDown(s); }, false, unchanged},
        {"moveUp init", [](auto& u, auto&, auto*) { return u.moveUp(u.initTestCase()); }, false, unchanged},
        {"swap -1 0", [](auto& u, auto&, auto*) { return u.swapNodes(-1, 0); }, false, unchanged},
        {"swap 0 n", [](auto& u, auto&, auto*) { return u.swapNodes(0, 3); }, false, unchanged},
        {"moveUp middle", [](auto& u, auto& t, auto*) { return u.moveUp(t[1]); }, true, {"b.js", "a.js", "c.js"}},
        {"moveDown middle", [](auto& u, auto& t, auto*) { return u.moveDown(t[1]); }, true, {"a.js", "c.js", "b.js"}},
        {"swap 0 2", [](auto& u, auto&, auto*) { return u.swapNodes(0, 2); }, true, {"c.js", "b.js", "a.js"}},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh unit, so an order changed by one move cannot leak into the next.
        QvoConformanceUnit unit(QStringLiteral("U"));
        unit.setInitTestCase(new QvoTestCaseNode(QStringLiteral("initialize.js")));
        for (const char* name : {"a.js", "b.js", "c.js"})
            unit.addTestCase(new QvoTestCaseNode(QString::fromLatin1(name)));
        // Can live on the stack because it is never added to the unit, which deletes what it
        // holds.
        QvoTestCaseNode stranger(QStringLiteral("x.js"));
        EXPECT_EQ(c.move(unit, unit.testCaseList(), &stranger), c.result) << c.what;
        EXPECT_EQ(names(unit.testCaseList()), c.order) << c.what;
    }
}

TEST(ProfileNodes, UnitOwnsItsTestCasesButNotTheInitAndCleanupInItsList)
{
    s_deletedTestCases = 0;
    auto* unit = new QvoConformanceUnit(QStringLiteral("U"));
    auto* init = new TrackedTestCase(QStringLiteral("initialize.js"));
    unit->setInitTestCase(init);
    unit->addTestCase(new TrackedTestCase(QStringLiteral("a.js")));
    unit->addTestCase(new TrackedTestCase(QStringLiteral("b.js")));
    unit->setCleanupTestCase(new TrackedTestCase(QStringLiteral("cleanup.js")));
    EXPECT_EQ(names(unit->testCaseList()), QStringList({"a.js", "b.js"}));

    // Setting the same pointer again must not delete it first, or the unit would be left with a
    // dangling node and the name check below would read freed memory.
    unit->setInitTestCase(init); // the node it already holds stays alive
    EXPECT_EQ(s_deletedTestCases, 0);
    EXPECT_EQ(unit->initTestCase()->name(), QStringLiteral("initialize.js"));

    unit->setCleanupTestCase(nullptr); // the previous one goes
    EXPECT_EQ(s_deletedTestCases, 1);
    EXPECT_EQ(unit->cleanupTestCase(), nullptr);

    auto* removed = unit->testCaseList().first();
    unit->deleteTestCase(removed); // taken out of the list, not deleted
    EXPECT_EQ(s_deletedTestCases, 1);
    EXPECT_EQ(names(unit->testCaseList()), QStringList({"b.js"}));

    delete unit;
    // Four nodes were made: cleanup went earlier, and the unit now takes initialize.js and b.js
    // with it, which makes 3. The fourth, a.js, was taken out of the list and is the caller's to
    // delete.
    EXPECT_EQ(s_deletedTestCases, 3);
    delete removed;
}

TEST(ProfileNodes, GroupsAndProfilesOwnNoUnitsAndProfilesAreRecordedInUnits)
{
    s_deletedUnits = 0;
    TrackedUnit unit(QStringLiteral("U"));
    auto* group = new QvoConformanceGroup(QStringLiteral("G"));
    auto* first = new QvoProfile(QStringLiteral("First"));
    auto* second = new QvoProfile(QStringLiteral("Second"));
    group->addConformanceUnit(&unit);
    second->addConformanceUnit(&unit);
    first->addConformanceUnit(&unit);
    first->addSubProfile(second);

    // The unit lists its profiles in the order they added it, second before first; making one the
    // sub-profile of the other adds no further entry.
    EXPECT_EQ(unit.profiles(), QList<QvoProfile*>({second, first}));
    EXPECT_EQ(first->conformanceUnits(), QList<QvoConformanceUnit*>({&unit}));
    EXPECT_EQ(first->subProfiles(), QList<QvoProfile*>({second}));

    group->deleteConformanceUnit(&unit);
    EXPECT_TRUE(group->conformanceUnits().isEmpty());
    // Added again so that the group still refers to the unit when it is deleted.
    group->addConformanceUnit(&unit);

    delete group;
    // The parent goes first on purpose: the delete of its sub-profile on the next line is valid
    // only because a profile does not delete its sub-profiles.
    delete first;
    delete second;
    EXPECT_EQ(s_deletedUnits, 0);
}

TEST(ProfileNodes, TestCaseKeepsTheIconItMadeFirst)
{
    QvoTestCaseNode testCase(QStringLiteral("t.js"));
    const QIcon first = testCase.icon();
    // Copies of a QIcon share their cache key while a newly built icon gets another, so equal keys
    // show that the second call built nothing new.
    EXPECT_EQ(testCase.icon().cacheKey(), first.cacheKey());
}
