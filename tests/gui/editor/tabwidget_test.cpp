// The find operation of a script editor, the find dialog, the tab widget's
// history and the document switcher.
#include "editortestsupport.h"

#include "findtextdialog.h"
#include "qvoswitchwidget.h"
#include "qvotabwidget.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QListWidget>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{
// A tab widget with tabs named A, B, C, ... used in the given order.
std::unique_ptr<QvoTabWidget> tabsUsed(const QList<int>& order, int count = 3)
{
    auto tabs = std::make_unique<QvoTabWidget>();
    // The tab widget takes ownership of the pages.
    for (int i = 0; i < count; ++i)
        tabs->addTab(new QWidget, QString(QChar('A' + i)));
    // The last index in order ends up as the current tab and the most recent one in the history.
    for (int index : order)
        tabs->setCurrentIndex(index);
    return tabs;
}

QStringList rows(const QListWidget* list)
{
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}

// Runs the switcher the key opens, handing it to act while it is shown.
void withSwitcher(QvoTabWidget& tabs, Qt::Key key, Qt::KeyboardModifiers modifiers,
                  const std::function<void(QvoSwitchWidget&)>& act)
{
    // The callback holds references to locals of this function, and acted is checked right after
    // the key click. So it has to run during the click, from the event loop of the open switcher,
    // and must be scheduled before the key is sent.
    bool acted = false;
    QTimer::singleShot(0, [&] {
        auto* switcher = tabs.findChildren<QvoSwitchWidget*>().value(0);
        // The first switcher found is only a fallback; a visible one takes its place.
        for (QvoSwitchWidget* candidate : tabs.findChildren<QvoSwitchWidget*>()) {
            if (candidate->isVisible())
                switcher = candidate;
        }
        // A failed assertion leaves only the callback. Then acted stays false and the check at the
        // end fails as well.
        ASSERT_NE(switcher, nullptr);
        acted = true;
        act(*switcher);
        // Closes a switcher that act left open, so that the key click can return.
        if (switcher->isVisible())
            switcher->reject();
    });
    QTest::keyClick(&tabs, key, modifiers);
    EXPECT_TRUE(acted);
}
} // namespace

// The matches start at 4 and 14: the second line begins at 8 and "three " takes six characters.
TEST(FindText, FindsWrapsAndKnowsItsFirstMatch)
{
    auto editor = makeEditor(QStringLiteral("one two\nthree two"));
    const QTextDocument::FindFlags none;
    EXPECT_EQ(editor->findText(QStringLiteral("two"), none), int(ScriptEdit::Found));
    EXPECT_EQ(editor->textCursor().selectionStart(), 4);
    EXPECT_EQ(editor->findText(QStringLiteral("two"), none), int(ScriptEdit::Found));
    EXPECT_EQ(editor->textCursor().selectionStart(), 14);
    // From the last match the search starts again at the top and meets its
    // first match.
    EXPECT_EQ(editor->findText(QStringLiteral("two"), none), int(ScriptEdit::FoundFirstMatchAgain));
    // Other options make a new search.
    EXPECT_EQ(editor->findText(QStringLiteral("two"), QTextDocument::FindCaseSensitively), int(ScriptEdit::Found));

    auto single = makeEditor(QStringLiteral("x alpha y"));
    EXPECT_EQ(single->findText(QStringLiteral("alpha"), none), int(ScriptEdit::Found));
    // With a single match the second search already comes back to the first one.
    EXPECT_EQ(single->findText(QStringLiteral("alpha"), none), int(ScriptEdit::FoundFirstMatchAgain));
}

TEST(FindText, NothingFound)
{
    // From position 0 the search gives up at once.
    auto editor = makeEditor(QStringLiteral("abc"));
    EXPECT_EQ(editor->findText(QStringLiteral("zz"), {}), int(ScriptEdit::NotFound));
    EXPECT_EQ(editor->textCursor().position(), 0);

    // Backward from the end: nothing before, nothing after a restart at 0.
    editor->moveCursor(QTextCursor::End);
    // The failed search does not leave the cursor at the end, where it began: it stands at 0
    // afterwards.
    EXPECT_EQ(editor->findText(QStringLiteral("zz"), QTextDocument::FindBackward), int(ScriptEdit::NotFound));
    EXPECT_EQ(editor->textCursor().position(), 0);
    // Without the case flag this search would match "abc".
    EXPECT_EQ(editor->findText(QStringLiteral("ABC"), QTextDocument::FindCaseSensitively), int(ScriptEdit::NotFound));
}

TEST(FindTextDialog, ButtonFollowsTheTextAndClosingOnlyHides)
{
    FindTextDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Find Text"));
    EXPECT_EQ(dialog.size(), QSize(327, 210));
    EXPECT_FALSE(dialog.findButton()->isEnabled());
    dialog.lineEdit()->setText(QStringLiteral("word"));
    EXPECT_TRUE(dialog.findButton()->isEnabled());
    dialog.matchCaseBox()->setChecked(true);
    dialog.backwardBox()->setChecked(true);
    // The options are bit flags: backward is 1 and case sensitive is 2, and whole words adds 4 to
    // make the 7 below.
    EXPECT_EQ(int(dialog.lastFindOptions()), int(QTextDocument::FindBackward | QTextDocument::FindCaseSensitively));
    dialog.wholeWordBox()->setChecked(true);
    EXPECT_EQ(int(dialog.lastFindOptions()), 7);

    QSignalSpy find(&dialog, &FindTextDialog::find);
    QSignalSpy hiding(&dialog, &FindTextDialog::aboutToHide);
    dialog.show();
    QTest::mouseClick(dialog.findButton(), Qt::LeftButton);
    ASSERT_EQ(find.size(), 1);
    EXPECT_EQ(find.at(0).at(0).toString(), QStringLiteral("word"));
    // After a search the word is selected, so typing replaces it. The dialog stays open for the
    // next search.
    EXPECT_EQ(dialog.lineEdit()->selectedText(), QStringLiteral("word"));
    EXPECT_TRUE(dialog.isVisible());

    // The close is refused, hence false, yet the dialog hides and announces it once. Text and
    // options remain for the next time it is shown.
    EXPECT_FALSE(dialog.close());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(hiding.size(), 1);
    EXPECT_EQ(dialog.lastSearchString(), QStringLiteral("word"));
    dialog.show();
    // Cancel takes the same way out as closing, so the count of announcements goes up by one.
    QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(hiding.size(), 2);

    dialog.lineEdit()->clear();
    EXPECT_FALSE(dialog.findButton()->isEnabled());
}

TEST(TabWidget, HistoryFollowsUseRemovalAndMoves)
{
    auto tabs = tabsUsed({0, 1, 2});
    // The history holds tab indexes, the oldest use first and the current tab last.
    EXPECT_EQ(tabs->history(), (QList<int>{0, 1, 2}));
    tabs->setCurrentIndex(0);
    // Using a tab again moves its entry to the end instead of adding a second one.
    EXPECT_EQ(tabs->history(), (QList<int>{1, 2, 0}));

    // Removing tab 1 of the history 0, 1, 3, 2.
    auto four = tabsUsed({0, 1, 3, 2}, 4);
    EXPECT_EQ(four->history(), (QList<int>{0, 1, 3, 2}));
    four->removeTab(1);
    // Entry 1 drops out and the indexes above it go down by one: 0, 3, 2 becomes 0, 2, 1. The
    // order of use stays the same.
    EXPECT_EQ(four->history(), (QList<int>{0, 2, 1}));

    auto moved = tabsUsed({0, 1, 2, 3}, 4);
    moved->tabBar()->moveTab(2, 3);
    // The move swaps the tabs at 2 and 3, so their entries are renumbered while the order of use
    // stays the same.
    EXPECT_EQ(moved->history(), (QList<int>{0, 1, 3, 2}));

    while (tabs->count())
        tabs->removeTab(0);
    EXPECT_TRUE(tabs->history().isEmpty());
}

TEST(TabWidget, MiddleClickOnATabAsksToCloseIt)
{
    auto tabs = tabsUsed({0, 1, 2});
    tabs->resize(400, 200);
    tabs->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tabs.get()));
    // The click only emits the request with the index of the tab.
    QSignalSpy close(tabs.get(), &QTabWidget::tabCloseRequested);
    const QRect second = tabs->tabBar()->tabRect(1);
    QTest::mouseClick(tabs->tabBar(), Qt::MiddleButton, Qt::NoModifier, second.center());
    ASSERT_EQ(close.size(), 1);
    EXPECT_EQ(close.at(0).at(0).toInt(), 1);
    // Beside the tabs nothing happens.
    QTest::mouseClick(tabs.get(), Qt::MiddleButton, Qt::NoModifier, QPoint(tabs->width() - 2, second.center().y()));
    // This click went to the tab widget itself, at its right edge and at the height of the tabs,
    // and added no request.
    EXPECT_EQ(close.size(), 1);
}

TEST(TabWidget, SwitcherListsTabsMostRecentFirst)
{
    auto tabs = tabsUsed({0, 1, 2});
    tabs->show();
    // The list is the history 0, 1, 2 read backward. It opens on row 1, the tab used before the
    // current one, so one quick Ctrl+Tab goes back to it.
    withSwitcher(*tabs, Qt::Key_Tab, Qt::ControlModifier, [](QvoSwitchWidget& switcher) {
        EXPECT_EQ(rows(switcher.listWidget()), (QStringList{"C", "B", "A"}));
        EXPECT_EQ(switcher.listWidget()->currentRow(), 1);
        // Letting go of Ctrl accepts the selected row, here B with index 1, whose entry then moves
        // to the end of the history.
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
        QApplication::sendEvent(&switcher, &release);
    });
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(tabs->history(), (QList<int>{0, 2, 1}));

    // Backward starts at the oldest; Ctrl+Tab wraps around; a key without
    // Ctrl switches.
    withSwitcher(*tabs, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, [](QvoSwitchWidget& switcher) {
        // The history 0, 2, 1 gives the rows B, C, A. The selection starts at A, wraps to B and
        // back to A, and Return makes tab 0 current.
        EXPECT_EQ(switcher.listWidget()->currentRow(), 2);
        QTest::keyClick(&switcher, Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(switcher.listWidget()->currentRow(), 0);
        QTest::keyClick(&switcher, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(switcher.listWidget()->currentRow(), 2);
        QTest::keyClick(&switcher, Qt::Key_Return);
    });
    EXPECT_EQ(tabs->currentIndex(), 0);

    auto single = tabsUsed({0}, 1);
    single->show();
    // With one tab there is no row 1 to start on, so row 0 is selected. The switcher is left open
    // here and withSwitcher rejects it.
    withSwitcher(*single, Qt::Key_Tab, Qt::ControlModifier, [](QvoSwitchWidget& switcher) {
        EXPECT_EQ(switcher.listWidget()->count(), 1);
        EXPECT_EQ(switcher.listWidget()->currentRow(), 0);
    });
}
