#include "scriptedit.h"

#include "scripthighlighter.h"

ScriptEdit::ScriptEdit(QWidget* parent)
    : TextEdit(parent)
{
    m_pHighlighter = new ScriptHighlighter(this);
    m_lastFindFlags = QTextDocument::FindFlags();
    m_iFirstMatchPosition = -1;
    // Names dragged from the objects browser arrive as text.
    setAcceptDrops(true);
}

ScriptEdit::~ScriptEdit()
{
    // Taking the highlighter off clears its formats in an edit of the
    // document, whose signals must not reach anyone while the editor dies.
    document()->blockSignals(true);
    delete m_pHighlighter;
    m_pHighlighter = nullptr;
}

int ScriptEdit::findText(const QString& text, QTextDocument::FindFlags flags)
{
    const int startPosition = textCursor().position();
    const bool newSearch = text != m_strLastSearch || flags != m_lastFindFlags;
    if (newSearch) {
        m_strLastSearch = text;
        m_lastFindFlags = flags;
        m_iFirstMatchPosition = -1;
    }
    if (!find(text, flags)) {
        if (startPosition <= 0)
            return NotFound;
        QTextCursor cursor = textCursor();
        cursor.setPosition(0);
        setTextCursor(cursor);
        if (!find(text, flags))
            return NotFound;
    }
    const int position = textCursor().position();
    const int result = position == m_iFirstMatchPosition ? FoundFirstMatchAgain : Found;
    if (newSearch)
        m_iFirstMatchPosition = position;
    return result;
}
