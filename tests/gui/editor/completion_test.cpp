// Word completion: the word list model, the prefix at the cursor, when the
// popup opens and closes, and how a chosen entry goes into the text.
#include "editortestsupport.h"

#include "qvocompleter.h"

#include <QAbstractItemView>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
// Keys are sent to the editor as a user would type them, and the tests then look at the popup, at
// the entries the completer offers for the current prefix, and at the resulting text. The word
// list is a tree of two levels, groups and their members, which rowTexts reads one level at a
// time. Once the popup is open, the keys that choose or dismiss an entry go to the popup itself,
// not to the editor.
QStringList rowTexts(const QAbstractItemModel* model, const QModelIndex& parent = QModelIndex())
{
    QStringList texts;
    for (int row = 0; row < model->rowCount(parent); ++row)
        texts << model->index(row, 0, parent).data().toString();
    return texts;
}

// Sends one key click per character, so the editor's key handling runs after each one; setting the
// text directly would bypass it. Only Latin-1 characters can be typed this way.
void typeText(TextEdit& editor, const QString& text)
{
    for (const QChar c : text)
        QTest::keyClick(&editor, c.toLatin1());
}

// Collects the entries that match the current prefix, in popup order. The completer hands out only
// its current row, so the loop moves that row along and finally puts it back on the first entry.
QStringList offered(const TextEdit& editor)
{
    QStringList texts;
    QCompleter* completer = editor.completer();
    for (int row = 0; row < completer->completionCount(); ++row) {
        completer->setCurrentRow(row);
        texts << completer->currentCompletion();
    }
    completer->setCurrentRow(0);
    return texts;
}

bool popupShown(const TextEdit& editor)
{
    return editor.completer()->popup()->isVisible();
}
} // namespace

TEST(Completion, WordListFileBecomesATwoLevelModel)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("words.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The same group twice, apart, makes two entries; only two parts count;
    // the last line has no line break.
    file.write("Alpha\n\nGroup/One\nGroup/Two\nBeta\nGroup/Three/Extra\n//\nOther/x\nGamma");
    // Closing flushes the buffered text, without which modelFromFile could read an incomplete
    // file.
    file.close();

    auto editor = makeEditor(QString());
    QAbstractItemModel* model = editor->modelFromFile(path);
    // The completer is the model's parent and therefore deletes it.
    EXPECT_EQ(model->parent(), editor->completer());
    // Neither the empty line nor the lone "//" makes a row. "Beta" ends the first group, so the
    // later "Group/Three/Extra" opens a second one at row 3, whose only child is "Three".
    EXPECT_EQ(rowTexts(model), (QStringList{"Alpha", "Group", "Beta", "Group", "Other", "Gamma"}));
    EXPECT_EQ(rowTexts(model, model->index(1, 0)), (QStringList{"One", "Two"}));
    EXPECT_EQ(rowTexts(model, model->index(3, 0)), (QStringList{"Three"}));

    QAbstractItemModel* missing = editor->modelFromFile(dir.filePath("none.txt"));
    // A file that cannot be found yields an empty list model rather than null, so callers can use
    // the result without a check.
    EXPECT_TRUE(qobject_cast<QStringListModel*>(missing));
    EXPECT_EQ(missing->rowCount(), 0);
}

TEST(Completion, ShippedWordListHoldsTheScriptInterface)
{
    auto editor = makeEditor(QString());
    const QAbstractItemModel* model = editor->completer()->model();
    // Positions in this list equal row numbers in the model, which is why the lookups below can
    // pass them to index().
    const QStringList top = rowTexts(model);
    for (const char* name : {"UaNodeId", "UaNodeIds", "UaReadRequest", "UaSession", "HostInfo", "var", "print",
                             "addError", "readFile", "RequestHeader", "NodesToRead"})
        EXPECT_TRUE(top.contains(QLatin1String(name))) << name;
    // Groups are the script's constant objects, status codes and node names.
    // "AccessLevel" is a field name too: the group comes after the fields.
    const QStringList accessLevel =
        rowTexts(model, model->index(top.lastIndexOf(QStringLiteral("AccessLevel")), 0));
    EXPECT_TRUE(accessLevel.contains(QStringLiteral("CurrentReadOrWrite")));
    const QStringList statusCodes =
        rowTexts(model, model->index(top.indexOf(QStringLiteral("StatusCode")), 0));
    // No lone word of a group's name stands before the group.
    EXPECT_EQ(top.count(QStringLiteral("AccessLevel")), 1);
    EXPECT_EQ(top.count(QStringLiteral("StatusCode")), 1);
    EXPECT_TRUE(statusCodes.contains(QStringLiteral("BadTimeout")));
    EXPECT_EQ(top.last(), QStringLiteral("Identifier"));
    EXPECT_TRUE(rowTexts(model, model->index(top.size() - 1, 0)).contains(QStringLiteral("Server_ServerStatus")));
}

TEST(Completion, SplitPathKeepsEmptyParts)
{
    // QCompleter looks up one path part per model level. The empty part after a trailing dot has
    // to survive, since it makes the completer go into the group and match all its members.
    QvoCompleter completer;
    EXPECT_EQ(completer.splitPath(QStringLiteral("AccessLevel.Cur")), (QStringList{"AccessLevel", "Cur"}));
    EXPECT_EQ(completer.splitPath(QStringLiteral("AccessLevel.")), (QStringList{"AccessLevel", ""}));
    EXPECT_EQ(completer.splitPath(QStringLiteral("UaNodeId")), (QStringList{"UaNodeId"}));
}

TEST(Completion, PrefixIsTheWordAtTheCursorWithItsGroup)
{
    // The bar marks the cursor. Characters right of it belong to the word too, so "U|aNode" gives
    // "UaNode". At most one group is kept, in line with the two levels of the model: "a.b.c" gives
    // "b.c".
    const struct
    {
        const char* text;
        const char* prefix;
    } cases[] = {
        {"AccessLevel.Cur|", "AccessLevel.Cur"}, {"x = AccessLevel.|", "AccessLevel."},
        {"x = UaNo|", "UaNo"},                   {"U|aNode", "UaNode"},
        {"|", ""},                               {"a.b.c|", "b.c"},
    };
    for (const auto& c : cases) {
        auto editor = makeEditor(QString());
        setTextWithCursor(*editor, QString::fromUtf8(c.text));
        EXPECT_EQ(editor->textUnderCursor(), QLatin1String(c.prefix)) << c.text;
    }
}

TEST(Completion, PopupOpensAfterTwoCharactersAndIsCaseSensitive)
{
    auto editor = makeEditor(QString());
    // One character is below the threshold; the second one opens the popup.
    typeText(*editor, QStringLiteral("U"));
    EXPECT_FALSE(popupShown(*editor));
    typeText(*editor, QStringLiteral("a"));
    EXPECT_TRUE(popupShown(*editor));
    const QStringList classes = offered(*editor);
    EXPECT_FALSE(classes.isEmpty());
    for (const QString& entry : classes)
        EXPECT_TRUE(entry.startsWith(QLatin1String("Ua"))) << entry.toStdString();
    // A blank or an underscore ends the word.
    typeText(*editor, QStringLiteral(" "));
    EXPECT_FALSE(popupShown(*editor));
    typeText(*editor, QStringLiteral("Ua_"));
    EXPECT_FALSE(popupShown(*editor));

    // A new editor starts without text or popup. "ua" is long enough to open the popup, so only
    // the case of the letter can explain that nothing matches.
    auto lower = makeEditor(QString());
    typeText(*lower, QStringLiteral("ua"));
    EXPECT_EQ(lower->completer()->completionCount(), 0);
    EXPECT_FALSE(popupShown(*lower));
}

TEST(Completion, GroupMembersAfterTheDotAndTheChoiceGoesInAfterIt)
{
    auto editor = makeEditor(QString());
    typeText(*editor, QStringLiteral("AccessLevel."));
    // The dot alone does not open the popup; the first letter of a member does.
    EXPECT_FALSE(popupShown(*editor));
    typeText(*editor, QStringLiteral("C"));
    ASSERT_TRUE(popupShown(*editor));
    // Members come in the order of the word list, not sorted by name: "CurrentWrite" stands before
    // "CurrentReadOrWrite".
    EXPECT_EQ(offered(*editor), (QStringList{"CurrentRead", "CurrentWrite", "CurrentReadOrWrite"}));

    // Return while the popup is shown belongs to the popup.
    QTest::keyClick(editor.get(), Qt::Key_Return);
    // Sent straight to the editor, Return must neither break the line nor choose an entry while
    // the popup is open.
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("AccessLevel.C"));
    QTest::keyClick(editor->completer()->popup(), Qt::Key_Return);
    // The choice replaces only the typed "C"; the group and its dot stay.
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("AccessLevel.CurrentRead"));
    EXPECT_FALSE(popupShown(*editor));
}

TEST(Completion, CtrlSpaceAsksExplicitly)
{
    auto editor = makeEditor(QString());
    QTest::keyClick(editor.get(), Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(popupShown(*editor));
    // With no word at the cursor every top-level row is offered, and the shortcut itself must not
    // leave a blank in the text.
    EXPECT_EQ(editor->completer()->completionCount(), editor->completer()->model()->rowCount());
    EXPECT_EQ(editor->toPlainText(), QString());
    // Closes this popup so that the second Ctrl+Space has to open one of its own.
    QTest::keyClick(editor->completer()->popup(), Qt::Key_Escape);

    typeText(*editor, QStringLiteral("x = AccessLevel."));
    QTest::keyClick(editor.get(), Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(popupShown(*editor));
    const QStringList members = offered(*editor);
    EXPECT_EQ(members.first(), QStringLiteral("None"));
    EXPECT_TRUE(members.contains(QStringLiteral("HistoryReadOrWrite")));
    // The list starts with "None", so one step down lands on "CurrentRead", the entry Return then
    // inserts.
    QTest::keyClick(editor->completer()->popup(), Qt::Key_Down);
    QTest::keyClick(editor->completer()->popup(), Qt::Key_Return);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("x = AccessLevel.CurrentRead"));
}

TEST(Completion, ChoiceReplacesTheWholeWordAtTheCursor)
{
    auto editor = makeEditor(QString());
    setTextWithCursor(*editor, QStringLiteral("x = Ua|Xyz;"));
    // The slot is called by name with a direct connection, so the text has already changed when
    // the call returns.
    QMetaObject::invokeMethod(editor.get(), "sltInsertCompletion", Qt::DirectConnection,
                              Q_ARG(QString, QStringLiteral("UaNodeId")));
    // "Xyz" right of the cursor goes as well, the semicolon stays, and the cursor ends up behind
    // the inserted word.
    EXPECT_EQ(textWithCursor(*editor), QStringLiteral("x = UaNodeId|;"));
}
