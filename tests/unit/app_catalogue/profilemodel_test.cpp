/*
 * Checks that the profile tree and the conformance tree agree when a profile, a unit or a test
 * case is checked in either of them. One profile can have several rows, one below its category and
 * one below each shown profile that includes it. The active state of the shared profile and unit
 * nodes links these rows with each other and with the other tree. Partial states are a matter of
 * the rows alone and leave the active state as it was. The last test loads profiles that include
 * each other in a circle.
 */
#include "catalogue.h"

#include <QApplication>
#include <QPalette>

#include <gtest/gtest.h>

namespace
{
// Groups: G with U1, U2 (init and cleanup each) and U3 (none).
// Profiles of "Server": Core = U1, U2; Full = Core + U3; Other = Core;
// Solo = U3. "Lost" has a category nobody named.
class ProfileModel : public ::testing::Test
{
protected:
    ProfileModel()
    {
        QvoConformanceGroup* g = catalogue.group(QStringLiteral("G"));
        u1 = catalogue.unit(g, QStringLiteral("U1"), {"a.js", "b.js"});
        u2 = catalogue.unit(g, QStringLiteral("U2"), {"c.js"});
        u3 = catalogue.unit(g, QStringLiteral("U3"), {"d.js", "e.js"}, false);
        // Core has to come first because Full and Other are given its pointer.
        core = catalogue.profile(QStringLiteral("Core"), QStringLiteral("Server"), {u1, u2});
        // Given in name order, as the project does.
        full = catalogue.profile(QStringLiteral("Full"), QStringLiteral("Server"), {u3}, {core});
        lost = catalogue.profile(QStringLiteral("Lost"), QStringLiteral("Nowhere"), {u1});
        other = catalogue.profile(QStringLiteral("Other"), QStringLiteral("Server"), {}, {core});
        solo = catalogue.profile(QStringLiteral("Solo"), QStringLiteral("Server"), {u3});
        // "Nowhere" is not named here, so Lost gets no row in the profile tree. "Client" has no
        // profiles but still gets its own row.
        catalogue.build({"Server", "Client"});
    }

    QModelIndex at(const QString& path) const { return findIndex(catalogue.profiles, path); }
    Qt::CheckState state(const QString& path) const { return checkState(at(path)); }
    // Reads the other tree, to see whether a change made in one has reached both.
    Qt::CheckState inConformance(const QString& path) const { return checkState(findIndex(catalogue.conformance, path)); }
    bool set(const QString& path, int value) { return catalogue.profiles.setData(at(path), value, Qt::CheckStateRole); }
    QvoProfileModel& model() { return catalogue.profiles; }

    Catalogue catalogue;
    QvoConformanceUnit *u1 = nullptr, *u2 = nullptr, *u3 = nullptr;
    QvoProfile *core = nullptr, *full = nullptr, *lost = nullptr, *other = nullptr, *solo = nullptr;
};

// Three rows of the same Core object: its own below the category and one below each profile that
// includes it. Category rows carry the category's name followed by " Category".
const QString kCore = QStringLiteral("Server Category/Core");
const QString kFullCore = QStringLiteral("Server Category/Full/Core");
const QString kOtherCore = QStringLiteral("Server Category/Other/Core");
} // namespace

TEST_F(ProfileModel, TreeShowsCategoriesProfilesIncludesAndUnits)
{
    EXPECT_EQ(childNames(model(), QModelIndex()), QStringList({"Server Category", "Client Category"}));
    EXPECT_EQ(childNames(model(), at("Server Category")), QStringList({"Core", "Full", "Other", "Solo"}));
    // Included profiles come before the profile's own units.
    EXPECT_EQ(childNames(model(), at("Server Category/Full")), QStringList({"Core", "U3"}));
    EXPECT_EQ(childNames(model(), at(kFullCore)), QStringList({"U1", "U2"}));
    EXPECT_EQ(childNames(model(), at("Client Category")), QStringList());
    // This folder lists the profiles that hold the unit directly. Full and Other reach U1 through
    // Core and are missing, while Lost is listed although the profile tree does not show it.
    EXPECT_EQ(childNames(model(), findIndex(catalogue.conformance, "G/U1/Profiles")), QStringList({"Core", "Lost"}));

    EXPECT_EQ(model().columnCount(), 1);
    EXPECT_FALSE(model().index(0, 1, QModelIndex()).isValid());
    EXPECT_FALSE(model().index(0, 1, at("Server Category")).isValid());
    // 112 is the sum of Qt::ItemIsUserCheckable (16), Qt::ItemIsEnabled (32) and
    // Qt::ItemIsAutoTristate (64).
    EXPECT_EQ(int(model().flags(at(kFullCore + "/U1"))), 112);
    EXPECT_EQ(int(model().flags(QModelIndex())), 0);
    EXPECT_EQ(model().headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
    EXPECT_FALSE(model().headerData(1, Qt::Horizontal).isValid());

    EXPECT_EQ(at(kCore).data(Qt::ToolTipRole).toString(), QStringLiteral("Core profile"));
    EXPECT_EQ(at(kCore + "/U1").data(Qt::ToolTipRole).toString(), QStringLiteral("U1 unit"));
    EXPECT_FALSE(at("Server Category").data(Qt::ToolTipRole).isValid());
    const QPalette palette = QApplication::palette();
    // Category rows are painted in the window colour of the palette, which sets them apart from
    // profile rows in the base colour.
    EXPECT_EQ(at("Server Category").data(Qt::BackgroundRole).value<QColor>(), palette.color(QPalette::Window));
    EXPECT_EQ(at(kCore).data(Qt::BackgroundRole).value<QColor>(), palette.color(QPalette::Base));
    EXPECT_FALSE(at(kCore).data(Qt::ForegroundRole).isValid());
}

TEST_F(ProfileModel, CheckingAProfileSelectsEveryTestCaseOfItsUnitsEverywhere)
{
    ModelTesters testers({&catalogue.profiles, &catalogue.conformance});
    // The click goes to the copy below Other. It activates the shared profile, and the other two
    // rows and the units follow from there.
    ASSERT_TRUE(set(kOtherCore, Qt::Checked)); // any of the three rows of Core

    EXPECT_TRUE(core->activeState());
    for (const QString& row : {kCore, kFullCore, kOtherCore}) {
        EXPECT_EQ(state(row), Qt::Checked) << row.toStdString();
        EXPECT_EQ(state(row + "/U1"), Qt::Checked) << row.toStdString();
        EXPECT_EQ(state(row + "/U2"), Qt::Checked) << row.toStdString();
    }
    EXPECT_TRUE(u1->activeState());
    EXPECT_TRUE(u2->activeState());
    for (const char* path : {"G/U1/Test Cases/initialize.js", "G/U1/Test Cases/a.js", "G/U1/Test Cases/b.js",
                             "G/U1/Test Cases/cleanup.js", "G/U2/Test Cases/initialize.js", "G/U2/Test Cases/c.js",
                             "G/U2/Test Cases/cleanup.js", "G/U1", "G/U1/Profiles/Core"})
        EXPECT_EQ(inConformance(QString::fromLatin1(path)), Qt::Checked) << path;
    EXPECT_TRUE(u1->testCaseList()[1]->activeState());
    EXPECT_TRUE(u1->cleanupTestCase()->activeState());
    EXPECT_EQ(inConformance("G/U3/Test Cases/d.js"), Qt::Unchecked);
    // U1 and U2 are complete but U3 is untouched.
    EXPECT_EQ(inConformance("G"), Qt::PartiallyChecked);
    // Other holds only Core, so it is complete; Full still misses U3.
    EXPECT_EQ(state("Server Category/Other"), Qt::Checked);
    EXPECT_TRUE(other->activeState());
    EXPECT_EQ(state("Server Category/Full"), Qt::PartiallyChecked);
    EXPECT_FALSE(full->activeState());
    EXPECT_EQ(state("Server Category"), Qt::PartiallyChecked);
    // Lost is not shown, but its unit is active like everywhere else.
    EXPECT_FALSE(lost->activeState());
    // The click was made in the profile tree, yet it is the conformance model that counts as
    // modified, since its test cases changed.
    EXPECT_TRUE(catalogue.conformance.m_bModified);
    EXPECT_EQ(testers.failures(), QStringList());
}

TEST_F(ProfileModel, CheckingTheOnlyUnitOfAProfileInTheConformanceTreeChecksTheProfile)
{
    ModelTesters testers({&catalogue.profiles, &catalogue.conformance});
    // The change starts in the conformance tree this time. Solo consists of U3 alone and is
    // complete at once, whereas Full still lacks the units of Core.
    ASSERT_TRUE(catalogue.conformance.setData(findIndex(catalogue.conformance, "G/U3"), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(state("Server Category/Solo"), Qt::Checked);
    EXPECT_TRUE(solo->activeState());
    EXPECT_EQ(state("Server Category/Solo/U3"), Qt::Checked);
    EXPECT_EQ(state("Server Category/Full/U3"), Qt::Checked);
    EXPECT_EQ(state("Server Category/Full"), Qt::PartiallyChecked);
    EXPECT_EQ(inConformance("G/U3/Profiles/Solo"), Qt::Checked);
    // A profile row in this tree shows whether the profile is active. Full is partial in the
    // profile tree but inactive, so it is unchecked here, and with Solo checked beside it the
    // folder becomes partial.
    EXPECT_EQ(inConformance("G/U3/Profiles/Full"), Qt::Unchecked);
    EXPECT_EQ(inConformance("G/U3/Profiles"), Qt::PartiallyChecked);

    // Checking the other unit's test cases one by one completes Core only
    // once the last one is checked.
    ASSERT_TRUE(catalogue.conformance.setData(findIndex(catalogue.conformance, "G/U1"), Qt::Checked, Qt::CheckStateRole));
    // Core needs U2 as well.
    EXPECT_FALSE(core->activeState());
    // This is the only test case of U2 besides init and cleanup, which follow it, so one click
    // completes the unit. That completes Core, then Full, which has U3 already, and with them the
    // whole category.
    ASSERT_TRUE(catalogue.conformance.setData(findIndex(catalogue.conformance, "G/U2/Test Cases/c.js"), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(inConformance("G/U2"), Qt::Checked);
    EXPECT_TRUE(core->activeState());
    EXPECT_TRUE(full->activeState());
    EXPECT_EQ(state("Server Category"), Qt::Checked);
    EXPECT_EQ(testers.failures(), QStringList());
}

TEST_F(ProfileModel, UncheckingAProfileUnchecksSharedUnitsToo)
{
    // Full and Solo share U3, so unchecking Solo takes the unit away from Full as well.
    ASSERT_TRUE(set("Server Category/Full", Qt::Checked));
    ASSERT_TRUE(set("Server Category/Solo", Qt::Checked));
    ASSERT_TRUE(set("Server Category/Solo", Qt::Unchecked));
    EXPECT_FALSE(u3->activeState());
    EXPECT_EQ(inConformance("G/U3/Test Cases/d.js"), Qt::Unchecked);
    EXPECT_EQ(state("Server Category/Full/U3"), Qt::Unchecked);
    // Core below Full is still checked and U3 is not.
    EXPECT_EQ(state("Server Category/Full"), Qt::PartiallyChecked);
    // A partial row keeps the profile's active state as it was.
    EXPECT_TRUE(full->activeState());
    EXPECT_EQ(state(kFullCore), Qt::Checked);
}

TEST_F(ProfileModel, PartialStatesAndOtherRolesChangeNoActiveState)
{
    // Qt::CheckState has the values 0, 1 and 2, so 7 is refused. The text in the next call cannot
    // be read as a number and is refused too.
    EXPECT_FALSE(set(kCore, 7));
    EXPECT_FALSE(catalogue.profiles.setData(at(kCore), "many", Qt::CheckStateRole));
    EXPECT_FALSE(catalogue.profiles.setData(at(kCore), Qt::Checked, Qt::DisplayRole));
    EXPECT_FALSE(catalogue.profiles.setData(QModelIndex(), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(state(kCore), Qt::Unchecked);

    // A partial state is accepted and shown on this row, on the rows below it and on the category
    // above. It activates nothing, so neither the other rows of Core nor the conformance tree hear
    // of it.
    ASSERT_TRUE(set(kCore, Qt::PartiallyChecked));
    EXPECT_EQ(state(kCore), Qt::PartiallyChecked);
    EXPECT_EQ(state(kCore + "/U1"), Qt::PartiallyChecked);
    EXPECT_EQ(state("Server Category"), Qt::PartiallyChecked);
    EXPECT_FALSE(core->activeState());
    EXPECT_FALSE(u1->activeState());
    EXPECT_EQ(inConformance("G/U1"), Qt::Unchecked);
    EXPECT_EQ(state(kFullCore), Qt::Unchecked);
}

TEST_F(ProfileModel, CheckingACategoryChecksAllItsProfiles)
{
    ASSERT_TRUE(set("Server Category", Qt::Checked));
    for (QvoProfile* profile : {core, full, other, solo})
        EXPECT_TRUE(profile->activeState()) << profile->name().toStdString();
    // Between them the profiles of the category hold U1, U2 and U3, which is the whole group. Lost
    // is in another category and stays inactive.
    EXPECT_EQ(inConformance("G"), Qt::Checked);
    EXPECT_FALSE(lost->activeState());
}

TEST(ProfileModelCycles, ProfilesIncludingThemselvesOrEachOtherLoadWithoutTheRepeatedInclude)
{
    Catalogue catalogue;
    QvoConformanceGroup* g = catalogue.group(QStringLiteral("G"));
    QvoConformanceUnit* u = catalogue.unit(g, QStringLiteral("U"), {"t.js"});
    QvoConformanceUnit* v = catalogue.unit(g, QStringLiteral("V"), {"s.js"});
    QvoProfile* a = catalogue.profile(QStringLiteral("A"), QStringLiteral("C"), {u});
    // The cycles are closed after all profiles exist: A includes itself, and B includes C, C
    // includes D and D includes B again.
    a->addSubProfile(a);
    QvoProfile* b = catalogue.profile(QStringLiteral("B"), QStringLiteral("C"), {u});
    QvoProfile* c = catalogue.profile(QStringLiteral("C"), QStringLiteral("C"), {v});
    QvoProfile* d = catalogue.profile(QStringLiteral("D"), QStringLiteral("C"));
    b->addSubProfile(c);
    c->addSubProfile(d);
    d->addSubProfile(b);
    catalogue.build({"C"});
    ModelTesters testers({&catalogue.profiles, &catalogue.conformance});
    const QvoProfileModel& model = catalogue.profiles;

    // The include of A in itself is left out, but its unit stays.
    EXPECT_EQ(childNames(model, findIndex(model, "C Category/A")), QStringList({"U"}));
    EXPECT_EQ(childNames(model, findIndex(model, "C Category/B")), QStringList({"C", "U"}));
    EXPECT_EQ(childNames(model, findIndex(model, "C Category/B/C")), QStringList({"D", "V"}));
    // D would show B here, but B is already above it on this path. D has no units of its own, so
    // nothing is left.
    EXPECT_EQ(childNames(model, findIndex(model, "C Category/B/C/D")), QStringList());
    // The cut depends on where the path starts. Coming from D, it is D that is left out below C,
    // and V remains.
    EXPECT_EQ(childNames(model, findIndex(model, "C Category/D/B/C")), QStringList({"V"}));

    // Checking B has to end in spite of the cycle. It reaches U directly and V through C, which
    // completes the group.
    ASSERT_TRUE(catalogue.profiles.setData(findIndex(model, "C Category/B"), Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(b->activeState());
    EXPECT_TRUE(c->activeState());
    EXPECT_TRUE(u->activeState());
    EXPECT_TRUE(v->activeState());
    EXPECT_EQ(checkState(findIndex(catalogue.conformance, "G")), Qt::Checked);
    // A and B share U, so unchecking A deactivates the unit that B had activated.
    ASSERT_TRUE(catalogue.profiles.setData(findIndex(model, "C Category/A"), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(u->activeState());
    EXPECT_EQ(testers.failures(), QStringList());
}
