// Keys and indentation of the script editor: braces that indent
// themselves, Tab and Shift+Tab on selections, Return with auto indent,
// Home to the first non-blank, Left and Right that collapse a selection.
#include "textedit.h"

#include "texteditdocumentlayout.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QTextBlock>

namespace
{
// "}" count less "{" count; every brace counts, also in strings and comments.
int braceBalance(const QString& text)
{
    // The sign suits a walk upwards: "if (a) {" gives -1, "}" gives 1 and "} else {" gives 0, so a
    // running sum below zero means that a brace is still open at this point.
    int balance = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('}'))
            ++balance;
        else if (c == QLatin1Char('{'))
            --balance;
    }
    return balance;
}

// The lines chosen by a selection from lo to hi: the line of hi is left out
// when hi stands at its start and the range spans more than one line.
void selectedLines(QTextDocument* doc, int lo, int hi, QTextBlock& first, QTextBlock& last)
{
    // With lines "ab" and "cd", a range from 0 to 3 ends at the start of "cd" and so covers the
    // first line alone. An empty range at a line's start keeps its line, because first and last
    // are then the same.
    first = doc->findBlock(lo);
    last = doc->findBlock(hi);
    if (last != first && hi == last.position())
        last = last.previous();
}
} // namespace

void TextEdit::keyPressEvent(QKeyEvent* event)
{
    // A read-only document takes no edits, not even the editor's own
    // indents and braces.
    if (isReadOnly()) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    // In the switch, a return means the key was dealt with here, while a break hands it to
    // runCompletion() at the end. A new case has to pick one of the two, or the key acts twice or
    // not at all.
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    switch (event->key()) {
    case Qt::Key_BraceLeft:
    case Qt::Key_BraceRight: {
        // The key code alone is not enough: with modifiers held the event may carry no text or
        // another character, and then nothing may be inserted here.
        const QString text = event->text();
        if (text.isEmpty() || (text.at(0) != QLatin1Char('{') && text.at(0) != QLatin1Char('}')))
            break;
        const QChar brace = text.at(0);
        QTextCursor cursor = textCursor();
        cursor.insertText(QString(brace));
        // The cursor already stands behind the new brace, so one is taken off to look at what
        // precedes it. Only a brace that is first on its line is passed on for indenting; one
        // typed behind code stays there.
        const QString before = cursor.block().text().left(cursor.positionInBlock() - 1);
        if (before.simplified().isEmpty())
            indent(document(), cursor, brace);
        documentLayout()->requestUpdate();
        event->accept();
        setTextCursor(cursor);
        return;
    }
    case Qt::Key_Tab:
        // An ignored event goes on to the parent widget, which leaves Ctrl+Tab free for use
        // outside the editor.
        if (modifiers & Qt::ControlModifier) {
            event->ignore();
            return;
        }
        if (m_tabSettings.spacesForTabs) {
            indentSelection();
            event->accept();
            return;
        }
        break;
    case Qt::Key_Backtab:
        if (modifiers & Qt::ControlModifier) {
            event->ignore();
            return;
        }
        if (m_tabSettings.indentSelection) {
            unIndentSelection();
            event->accept();
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // While the completion popup is open Return belongs to it, so the key goes to
        // runCompletion() as it does when auto indent is off.
        if ((m_pCompleter && m_pCompleter->popup()->isVisible()) || !m_tabSettings.autoIndent)
            break;
        if (modifiers == Qt::ControlModifier) {
            // A new line above: up, to the end, Return. The moves carry no
            // text, so that they never open the completion popup, which
            // would take the Return for itself.
            QKeyEvent up(event->type(), Qt::Key_Up, Qt::NoModifier, QString(), false, 1);
            keyPressEvent(&up);
            QKeyEvent end(event->type(), Qt::Key_End, Qt::NoModifier, QString(), false, 1);
            keyPressEvent(&end);
            QKeyEvent ret(event->type(), Qt::Key_Return, Qt::NoModifier, event->text(), false, 1);
            keyPressEvent(&ret);
            return;
        }
        QTextCursor cursor = textCursor();
        // The edit block makes the line break and its indentation one step for undo.
        cursor.beginEditBlock();
        cursor.insertBlock();
        // The null character stands for "no brace typed" and asks indentBlock() to work out the
        // whole indentation of the new line.
        indent(document(), cursor, QChar());
        cursor.endEditBlock();
        event->accept();
        setTextCursor(cursor);
        return;
    }
    case Qt::Key_Home:
        if (event->matches(QKeySequence::MoveToStartOfDocument))
            break;
        handleHomeKey(modifiers == Qt::ShiftModifier);
        event->accept();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
        // Only the bare arrow key collapses the selection; with Shift held it has to reach the
        // normal handling, which extends it.
        if (modifiers == Qt::NoModifier && textCursor().hasSelection()) {
            handleArrowKeys(event->key());
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    runCompletion(event);
}

void TextEdit::keyReleaseEvent(QKeyEvent* event)
{
    event->ignore();
}

QChar TextEdit::charAt(int pos) const
{
    // Positions outside the document give a null character, whose category is not a space, so a
    // scan such as the one in handleHomeKey() stops there without a check of its own.
    if (pos < 0 || pos >= document()->characterCount())
        return QChar();
    return document()->characterAt(pos);
}

void TextEdit::handleHomeKey(bool select)
{
    QTextCursor cursor = textCursor();
    const int lineStart = cursor.block().position();
    int firstText = lineStart;
    // The separator at the end of a block is not of this category either, so a line of nothing but
    // spaces stops at its own end and does not run into the next one.
    while (charAt(firstText).category() == QChar::Separator_Space)
        ++firstText;
    // Home switches between two places. For a line starting at 10 with four spaces, it goes from
    // 20 to 14, from 14 to 10, and from 10 back to 14.
    const int target = cursor.position() == firstText ? lineStart : firstText;
    cursor.setPosition(target, select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    setTextCursor(cursor);
}

void TextEdit::handleArrowKeys(int key)
{
    QTextCursor cursor = textCursor();
    // Setting the position without KeepAnchor drops the selection, and the cursor lands on its
    // edge instead of one character beyond it.
    if (key == Qt::Key_Left)
        cursor.setPosition(cursor.selectionStart());
    else if (key == Qt::Key_Right)
        cursor.setPosition(cursor.selectionEnd());
    setTextCursor(cursor);
}

// Walks upwards from the line above, summing brace balances until a line at the right level is
// found, and returns its width in columns. The block's own text is never read; the caller tells
// through closing whether it starts with "}".
int TextEdit::indentationBefore(const QTextBlock& block, bool closing, const QString& lineAbove) const
{
    QTextBlock b = block.previous();
    if (!b.isValid())
        return 0;
    auto columns = [this](const QTextBlock& line) {
        return m_tabSettings.indentation(line.text(), TabSettings::CountLeadingWhitespace).columns;
    };
    int sum = 0;
    for (;; b = b.previous()) {
        // Below "if (a) {" at column 4 the sum is -1 at once, giving 4 plus indentSize, or 4 for a
        // closing line. Below a finished block, "}" gives 1 and its opening line brings the sum
        // back to 0, so that line's column is used.
        sum += braceBalance(b.text());
        if (closing && sum == -1)
            return columns(b);
        if (!closing && sum == 0)
            return columns(b);
        if (!closing && sum < 0)
            return columns(b) + m_tabSettings.indentSize;
        // The lines above close more braces than they open: the line above
        // sets the indentation.
        if (!b.previous().isValid())
            return m_tabSettings.indentation(lineAbove, TabSettings::CountLeadingWhitespace).columns;
    }
}

// A "}" needs the cursor right behind it with only blanks in front, as keyPressEvent() makes sure
// of. A null typedChar indents the text from the cursor to the line's end, so the cursor must be
// at the line's start.
void TextEdit::indentBlock(QTextCursor& cursor, QChar typedChar)
{
    const QTextBlock block = cursor.block();
    const QString lineAbove = block.previous().isValid() ? block.previous().text() : QString();
    if (typedChar == QLatin1Char('}')) {
        // Lines up with the line that opened the brace, else with the first
        // line of the document.
        int width = 0;
        QTextBlock b = block.previous();
        if (b.isValid()) {
            int sum = 0;
            for (;; b = b.previous()) {
                sum += braceBalance(b.text());
                if (sum == -1 || !b.previous().isValid())
                    break;
            }
            width = m_tabSettings.indentation(b.text(), TabSettings::CountLeadingWhitespace).columns;
        }
        // Steps in front of the brace, selects the blanks back to the line's start and replaces
        // them, then steps behind the brace again so that typing goes on after it.
        cursor.movePosition(QTextCursor::Left);
        cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
        cursor.insertText(m_tabSettings.indentationString(width));
        cursor.movePosition(QTextCursor::Right);
        return;
    }
    // An opening brace ends here and keeps the indentation the line already has.
    if (!typedChar.isNull())
        return;

    bool closing = false;
    if (!cursor.atBlockEnd()) {
        const int position = cursor.position();
        // The rest of the line is put back without its outer blanks, since old leading blanks
        // would add to the new indentation. The cursor then returns to its front, where the
        // indentation goes in.
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        const QString rest = cursor.selectedText().trimmed();
        cursor.insertText(rest);
        cursor.setPosition(position);
        closing = rest.startsWith(QLatin1Char('}'));
    }
    cursor.insertText(m_tabSettings.indentationString(indentationBefore(block, closing, lineAbove)));
}

void TextEdit::indent(QTextDocument* doc, QTextCursor& cursor, QChar typedChar)
{
    if (!cursor.hasSelection()) {
        indentBlock(cursor, typedChar);
        return;
    }
    const QTextBlock last = doc->findBlock(cursor.selectionEnd());
    // The order from top to bottom matters: each line is measured against the lines above it,
    // which must have their new indentation by then.
    for (QTextBlock block = doc->findBlock(cursor.selectionStart()); block.isValid(); block = block.next()) {
        QTextCursor line(block);
        indentBlock(line, typedChar);
        if (block == last)
            break;
    }
}

void TextEdit::format()
{
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
        return;
    const int start = cursor.selectionStart();
    // One less than the end, so that a selection stopping at the start of a line does not take
    // that line into the range selected again afterwards.
    const QTextBlock last = document()->findBlock(cursor.selectionEnd() - 1);
    cursor.beginEditBlock();
    indent(document(), cursor, QChar());
    cursor.endEditBlock();
    cursor.setPosition(start);
    // The length of a block counts its separator, so the sum is the start of the next line. For
    // the last line it would be one past the last valid cursor position, which the minimum
    // prevents.
    const int end = qMin(last.position() + last.length(), document()->characterCount() - 1);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

void TextEdit::indentSelection()
{
    QTextCursor cursor = textCursor();
    const QString indentText(m_tabSettings.indentSize, QLatin1Char(' '));
    cursor.beginEditBlock();
    // Otherwise the spaces go in at the cursor, and insertText() puts them in place of any
    // selected text.
    if (cursor.hasSelection() && m_tabSettings.indentSelection) {
        const int anchor = cursor.anchor();
        const int position = cursor.position();
        QTextBlock first;
        QTextBlock last;
        selectedLines(document(), qMin(anchor, position), qMax(anchor, position), first, last);
        int lines = 0;
        for (QTextBlock block = first; block.isValid(); block = block.next()) {
            QTextCursor(block).insertText(indentText);
            ++lines;
            if (block == last)
                break;
        }
        // Three lines with an indentSize of 4 move the far end of the selection by 12, while the
        // near end is set to the start of the first line. The order of the two setPosition() calls
        // keeps the cursor at the end where the user had it.
        const int shift = lines * m_tabSettings.indentSize;
        if (position < anchor) {
            cursor.setPosition(anchor + shift);
            cursor.setPosition(first.position(), QTextCursor::KeepAnchor);
        } else {
            cursor.setPosition(first.position());
            cursor.setPosition(position + shift, QTextCursor::KeepAnchor);
        }
    } else {
        cursor.insertText(indentText);
    }
    cursor.endEditBlock();
    setTextCursor(cursor);
}

void TextEdit::unIndentSelection()
{
    QTextCursor cursor = textCursor();
    const QString indentText(m_tabSettings.indentSize, QLatin1Char(' '));
    const bool hadSelection = cursor.hasSelection();
    const int anchor = cursor.anchor();
    const int position = cursor.position();
    const int hi = qMax(anchor, position);
    QTextBlock first;
    QTextBlock last;
    selectedLines(document(), qMin(anchor, position), hi, first, last);
    cursor.beginEditBlock();
    int lines = 0;
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        // A line with fewer spaces than a full step, or with a tab, stays as it is and is not
        // counted, so the new end moves back only by what was really removed.
        if (block.text().startsWith(indentText)) {
            QTextCursor line(block);
            line.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, indentText.size());
            line.removeSelectedText();
            ++lines;
        }
        if (block == last)
            break;
    }
    cursor.endEditBlock();
    // With the cursor at 22 in a line that starts at 20, removing four spaces would give 18, on
    // the line before; the lower bound holds it at 20.
    const int newEnd = qMax(hi - lines * m_tabSettings.indentSize, first.position());
    if (!hadSelection) {
        // Without a selection the cursor keeps its place in the text;
        // selecting the line's start would let the next key replace it.
        cursor.setPosition(newEnd);
    } else if (position < anchor) {
        cursor.setPosition(newEnd);
        cursor.setPosition(first.position(), QTextCursor::KeepAnchor);
    } else {
        cursor.setPosition(first.position());
        cursor.setPosition(newEnd, QTextCursor::KeepAnchor);
    }
    setTextCursor(cursor);
}
