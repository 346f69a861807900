// The trace filter dialog, used as the user uses it: clicks and key presses
// on its real widgets.
#include "tracetestsupport.h"

#include "filterdialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
// Returns the set carried by emission i, counted from 0 since the spy was made or last cleared.
// The emission must exist, so check the spy's count first.
QSet<int> emitted(const QSignalSpy& spy, int i)
{
    return spy.at(i).at(0).value<QSet<int>>();
}

// Finds the box by object name at any depth. A name that doesn't match gives null, which the tests
// would dereference, so renaming a widget means changing them too.
QCheckBox* checkBox(FilterDialog& dialog, const char* service)
{
    return dialog.findChild<QCheckBox*>(QLatin1String("m_pCheckBox_") + QLatin1String(service));
}

QGroupBox* groupBox(FilterDialog& dialog, const char* set)
{
    return dialog.findChild<QGroupBox*>(QLatin1String("m_pGroupBox_") + QLatin1String(set));
}

// The user toggles a group box's check with the keyboard.
void toggle(QGroupBox* box)
{
    box->setFocus();
    // The key is sent straight to the box, so the dialog need not be shown. Press and release are
    // both needed: the box changes its check on release.
    QTest::keyClick(box, Qt::Key_Space);
}
} // namespace

TEST(FilterDialog, ANewDialogHasEveryServiceCheckedAndEmitsNothing)
{
    // Declared before the dialog so that it is destroyed after it. The other way round, the parent
    // would delete a dialog that lives on the stack.
    QWidget parent;
    FilterDialog dialog(&parent);
    EXPECT_EQ(dialog.parent(), &parent);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("ClientTraceFilterDialog"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Change client trace filter"));
    const QList<QGroupBox*> boxes = dialog.findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(boxes.size(), 10);
    int checks = 0;
    for (QGroupBox* box : boxes) {
        EXPECT_TRUE(box->isCheckable() && box->isChecked()) << box->objectName().toStdString();
        // Direct children only, so that each check box is counted once, under the group box that
        // holds it.
        for (QCheckBox* check : box->findChildren<QCheckBox*>(QString(), Qt::FindDirectChildrenOnly)) {
            EXPECT_TRUE(check->isChecked());
            ++checks;
        }
    }
    EXPECT_EQ(checks, 37);
    EXPECT_EQ(groupBox(dialog, "Session")->title(), QStringLiteral("Session Service Set"));
    EXPECT_EQ(checkBox(dialog, "TranslateBrowsePathsToNodeIds")->text(),
              QStringLiteral("Translate Browse Paths\nTo Node Ids"));
    EXPECT_EQ(checkBox(dialog, "Read")->parent(), groupBox(dialog, "Attribute"));
    const QList<QCheckBox*> query = groupBox(dialog, "Query")->findChildren<QCheckBox*>();
    // Children are listed in the order they were added, so this also fixes QueryNext as the first
    // one in its box.
    EXPECT_EQ(query.first()->objectName(), QStringLiteral("m_pCheckBox_QueryNext"));
}

TEST(FilterDialog, AllServicesAreTheThirtySevenRequestTypes)
{
    const QSet<int> all = FilterDialog::allServices();
    EXPECT_EQ(all.size(), 37);
    for (int id : {420, 444, 450, 459, 525, 613, 619, 629, 845})
        EXPECT_TRUE(all.contains(id)) << id;
    EXPECT_FALSE(all.contains(408)) << "the stack's test service is no service of the trace";
    EXPECT_FALSE(all.contains(632)) << "response ids are not request ids";
}

TEST(FilterDialog, SelectAndDeselectAllEmitOnceEachPress)
{
    FilterDialog dialog(nullptr);
    QSignalSpy spy(&dialog, &FilterDialog::sigFilterChanged);
    QTest::mouseClick(dialog.m_pButtonSelectAll, Qt::LeftButton);
    // Everything is checked already, yet each press still emits: an unchanged set is not held
    // back.
    QTest::mouseClick(dialog.m_pButtonSelectAll, Qt::LeftButton);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(emitted(spy, 0), FilterDialog::allServices());
    EXPECT_EQ(emitted(spy, 1), FilterDialog::allServices());

    // Leaves one group box unchecked, so the loop below shows that deselecting all checks it
    // again. The toggle emits too, hence the clear.
    toggle(groupBox(dialog, "View"));
    spy.clear();
    QTest::mouseClick(dialog.m_pButtonDeselectAll, Qt::LeftButton);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(emitted(spy, 0).isEmpty());
    for (QGroupBox* box : dialog.findChildren<QGroupBox*>()) {
        EXPECT_TRUE(box->isChecked()) << "group boxes stay checked";
        for (QCheckBox* check : box->findChildren<QCheckBox*>()) {
            EXPECT_FALSE(check->isChecked());
            // Qt disables the children of an unchecked group box, so enabled checks show that View
            // is on again too.
            EXPECT_TRUE(check->isEnabled());
        }
    }
    checkBox(dialog, "Read")->click();
    ASSERT_EQ(spy.count(), 2);
    // Emission 0 was the deselect, so Read's is number 1. QueryNext then adds to the set rather
    // than replacing it: 629, then 629 and 619.
    EXPECT_EQ(emitted(spy, 1), QSet<int>{629});
    checkBox(dialog, "QueryNext")->click();
    EXPECT_EQ(emitted(spy, 2), (QSet<int>{629, 619}));
}

TEST(FilterDialog, AnUncheckedGroupBoxKeepsItsServicesOutOfTheSet)
{
    FilterDialog dialog(nullptr);
    QSignalSpy spy(&dialog, &FilterDialog::sigFilterChanged);
    QGroupBox* session = groupBox(dialog, "Session");
    toggle(session);
    ASSERT_EQ(spy.count(), 1);
    QSet<int> expected = FilterDialog::allServices();
    // The request ids of the Session box. Taking these four out of 37 leaves 33 expected.
    for (int id : {459, 465, 471, 477})
        expected.remove(id);
    EXPECT_EQ(emitted(spy, 0), expected);
    EXPECT_FALSE(checkBox(dialog, "Cancel")->isEnabled());
    EXPECT_TRUE(checkBox(dialog, "Cancel")->isChecked()) << "the check states are kept";
    toggle(session);
    // The full set comes back with one key press because the check boxes kept their states while
    // disabled.
    EXPECT_EQ(emitted(spy, 1), FilterDialog::allServices());
}

TEST(FilterDialog, CloseOnlyHidesTheDialog)
{
    FilterDialog dialog(nullptr);
    // Shown first, since a dialog that was never shown would pass the isVisible check below
    // without closing.
    dialog.show();
    QSignalSpy spy(&dialog, &FilterDialog::sigFilterChanged);
    checkBox(dialog, "Write")->click();
    QTest::mouseClick(dialog.m_pButtonClose, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    // The one emission is the click on Write; closing adds none, and neither does showing the
    // dialog again.
    EXPECT_EQ(spy.count(), 1);
    dialog.show();
    EXPECT_FALSE(checkBox(dialog, "Write")->isChecked()) << "shown again with the same checks";
    EXPECT_EQ(spy.count(), 1);
}
