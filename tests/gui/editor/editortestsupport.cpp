/*
 * Builds script editors for the tests and turns their state into plain strings that a test can
 * compare. An editor is made and shown first; setTextWithCursor can then replace its text and
 * place the cursor, and textWithCursor reads both back in the same marker notation. formatRoles
 * and bracketList read what is stored with one block, so they describe the last highlighting of
 * that line.
 */
#include "editortestsupport.h"

#include "scripthighlighter.h"
#include "texteditdocumentlayout.h"

#include <QTest>
#include <QTextLayout>

#include <gtest/gtest.h>

std::unique_ptr<ScriptEdit> makeEditor(const QString& text, const QSize& size)
{
    auto editor = std::make_unique<ScriptEdit>();
    editor->resize(size);
    editor->setPlainText(text);
    editor->show();
    // A failed wait is recorded as a failure but does not stop the test, which still gets its
    // editor.
    if (!QTest::qWaitForWindowExposed(editor.get()))
        ADD_FAILURE() << "the editor was never shown";
    QTextCursor start(editor->document());
    editor->setTextCursor(start);
    return editor;
}

QTextBlock blockAt(const TextEdit& editor, int number)
{
    return editor.document()->findBlockByNumber(number);
}

// Later ranges overwrite earlier ones. A format equal to no role shows as "?", and the entries of
// letters must stay in the order of FormatRole.
QString formatRoles(const ScriptEdit& editor, const QTextBlock& block)
{
    // Numbers and directives look alike: both are "n".
    static const char letters[] = "pnstknlc";
    const ScriptHighlighter* highlighter = editor.highlighter();
    // The length of a block counts its separator, which gets no letter.
    QString roles(block.length() - 1, QLatin1Char('p'));
    for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
        char letter = '?';
        for (int role = 0; role < ScriptHighlighter::FormatCount && letter == '?'; ++role) {
            if (range.format == highlighter->formatFor(ScriptHighlighter::FormatRole(role)))
                letter = letters[role];
        }
        for (int i = range.start; i < range.start + range.length && i < roles.size(); ++i)
            roles[i] = QLatin1Char(letter);
    }
    return roles;
}

QString bracketList(const QTextBlock& block)
{
    QStringList parts;
    for (const Parenthesis& paren : TextEditDocumentLayout::parentheses(block))
        parts << QString(paren.character) + QString::number(paren.position)
                     + (paren.kind == Parenthesis::Opened ? QString() : QStringLiteral("c"));
    return parts.join(QLatin1Char(' '));
}

QString textWithCursor(const TextEdit& editor)
{
    QString text = editor.toPlainText();
    const QTextCursor cursor = editor.textCursor();
    if (!cursor.hasSelection())
        return text.insert(cursor.position(), QLatin1Char('|'));
    // The end goes in first, so the start offset stays valid: for 1 to 3 in "abcd" this gives
    // "abc]d", then "a[bc]d".
    text.insert(cursor.selectionEnd(), QLatin1Char(']'));
    return text.insert(cursor.selectionStart(), QLatin1Char('['));
}

void setTextWithCursor(TextEdit& editor, QString text)
{
    // In "a[bc]d" the markers stand at 1 and 4, which gives anchor 1 and position 3. A lone
    // bracket counts as text.
    int anchor = text.indexOf(QLatin1Char('['));
    int position = text.indexOf(QLatin1Char(']'));
    if (anchor >= 0 && position >= 0) {
        // Whichever marker comes first moves the other one by its removal.
        if (position > anchor)
            --position;
        else
            --anchor;
        // This removes every bracket of the kind, so a text with a marked selection can't hold
        // square brackets of its own.
        text.remove(QLatin1Char('['));
        text.remove(QLatin1Char(']'));
    } else {
        // Without a marker both stay at -1 and the cursor is left at the start.
        anchor = position = text.indexOf(QLatin1Char('|'));
        if (position >= 0)
            text.remove(position, 1);
    }
    editor.setPlainText(text);
    QTextCursor cursor(editor.document());
    if (anchor >= 0) {
        cursor.setPosition(anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
    }
    editor.setTextCursor(cursor);
}
