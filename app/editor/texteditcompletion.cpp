// Word completion in the script editor: the word list model, the prefix at
// the cursor, inserting a chosen entry, and the completion step of every
// key press.
#include "textedit.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QTextStream>

namespace
{
// A key whose text ends in one of these ends a word and closes the popup.
const QString& endOfWordCharacters()
{
    static const QString characters = QStringLiteral("~!@#$%^&*()_+{}|:\"<>?,./;'[]\\-= ");
    return characters;
}
} // namespace

// Builds a model of up to two levels. The lines "A", "B/x", "B/y", "C" give the entries A, B with
// the children x and y, and C. A file that cannot be opened gives an empty model instead of null,
// so completion simply finds nothing.
QAbstractItemModel* TextEdit::modelFromFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return new QStringListModel(m_pCompleter);

    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    auto* model = new QStandardItemModel(m_pCompleter);
    QStandardItem* root = model->invisibleRootItem();
    // Consecutive "Group/Member" lines of one group form one entry; the line
    // that ends a group is read afresh.
    QStandardItem* group = nullptr;
    QTextStream in(&file);
    while (!in.atEnd()) {
        // A blank line yields no parts: it ends the open group and adds nothing. Parts after the
        // second are ignored.
        const QStringList parts = in.readLine().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (group && parts.size() >= 2 && parts.at(0) == group->text()) {
            group->appendRow(new QStandardItem(parts.at(1)));
            continue;
        }
        if (group) {
            root->appendRow(group);
            group = nullptr;
        }
        if (parts.size() == 1) {
            root->appendRow(new QStandardItem(parts.at(0)));
        } else if (parts.size() >= 2) {
            group = new QStandardItem(parts.at(0));
            group->appendRow(new QStandardItem(parts.at(1)));
        }
    }
    // A group is added to the root only when a later line ends it, so one still open at the end of
    // the file is added here.
    if (group)
        root->appendRow(group);
    QGuiApplication::restoreOverrideCursor();
    return model;
}

// Returns the word at the cursor together with a name and dot directly before it, working on
// copies of the cursor. "Foo." gives "Foo." and "Foo.ba" gives "Foo.ba", while "A.B.c" with the
// cursor in c gives only "B.c". Inside a word, the part after the cursor is included too.
QString TextEdit::textUnderCursor() const
{
    const int position = textCursor().position();
    QTextCursor tc = textCursor();
    tc.clearSelection();
    tc.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor);
    if (tc.selectedText() == QLatin1String(".")) {
        tc.movePosition(QTextCursor::WordLeft);
        tc.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
        tc.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor);
        return tc.selectedText();
    }
    tc.setPosition(position);
    tc.movePosition(QTextCursor::StartOfWord);
    const int wordStart = tc.position();
    tc.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor);
    if (tc.selectedText() == QLatin1String(".")) {
        tc.movePosition(QTextCursor::WordLeft);
        tc.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
        tc.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor);
    } else {
        // Undoes the step to the left that looked for a dot.
        tc.setPosition(wordStart);
    }
    tc.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
    return tc.selectedText();
}

void TextEdit::sltInsertCompletion(const QString& completion)
{
    if (!m_pCompleter || m_pCompleter->widget() != this)
        return;
    QTextCursor tc = textCursor();
    const int position = tc.position();
    tc.clearSelection();
    tc.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor);
    // Directly after a dot there is no word to replace, so the entry goes in at the cursor.
    // Otherwise the whole word around the cursor is replaced: choosing "bar" at "Foo.ba" replaces
    // only "ba" and leaves "Foo." in place.
    if (tc.selectedText() == QLatin1String(".")) {
        tc.setPosition(position);
    } else {
        tc.setPosition(position);
        tc.movePosition(QTextCursor::StartOfWord);
        tc.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
    }
    tc.insertText(completion);
    setTextCursor(tc);
}

void TextEdit::runCompletion(QKeyEvent* event)
{
    QAbstractItemView* popup = m_pCompleter ? m_pCompleter->popup() : nullptr;
    if (popup && popup->isVisible()) {
        switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // An ignored key goes back to the completer, which then accepts the entry or closes
            // the popup itself.
            event->ignore();
            return;
        default:
            break;
        }
    }

    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool explicitRequest = (modifiers & Qt::ControlModifier) && event->key() == Qt::Key_Space;
    // Ctrl+Space only asks for completion and must not reach the base class as input. Other keys
    // are handled before the prefix is read, so the prefix includes the character just typed.
    if (!m_pCompleter || !explicitRequest)
        QPlainTextEdit::keyPressEvent(event);
    if (!m_pCompleter)
        return;

    const bool ctrlOrShift = modifiers & (Qt::ControlModifier | Qt::ShiftModifier);
    // Pressing Ctrl or Shift alone leaves the popup as it is.
    if (ctrlOrShift && event->text().isEmpty())
        return;
    const QString prefix = textUnderCursor();
    if (!explicitRequest) {
        const QString text = event->text();
        // Without an explicit request the popup needs a prefix of two characters: after typing "a"
        // it stays hidden, after "ab" it may open. Ctrl+Space skips these checks.
        if ((modifiers != Qt::NoModifier && !ctrlOrShift) || text.isEmpty() || prefix.size() < 2
            || endOfWordCharacters().contains(text.right(1))) {
            popup->hide();
            return;
        }
    }
    // A hidden popup starts afresh, so that it always has a current entry.
    if (prefix != m_pCompleter->completionPrefix() || !popup->isVisible()) {
        m_pCompleter->setCompletionPrefix(prefix);
        popup->setCurrentIndex(m_pCompleter->completionModel()->index(0, 0));
    }
    QRect rect = cursorRect();
    // Makes room for the widest entry and the scroll bar, since complete takes the popup width
    // from this rectangle.
    rect.setWidth(popup->sizeHintForColumn(0) + popup->verticalScrollBar()->sizeHint().width());
    m_pCompleter->complete(rect);
    // Delete removes text after the cursor without moving it, so no cursor signal would refresh
    // the tint and bracket marks.
    if (event->key() == Qt::Key_Delete)
        slotCursorPositionChanged();
}
