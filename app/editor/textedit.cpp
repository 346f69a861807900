// The script editor: construction, the margin's place, the cursor-line tint
// and bracket highlighting.
#include "textedit.h"

#include "qvocompleter.h"
#include "textblockuserdata.h"
#include "texteditdocumentlayout.h"
#include "texteditextraarea.h"

#include <QCompleter>
#include <QStyle>
#include <QTimer>

namespace
{
const char* const s_wordListResource = ":/scriptengine/wordlist.txt";
// Each cursor move restarts the wait, so brackets are searched for only once the cursor has rested
// for 50 ms.
const int s_bracketDelayMs = 50;
} // namespace

// The editor's icons and word list are compiled into the library; a static
// library needs them registered by name.
static void initEditorResources()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Q_INIT_RESOURCE declares a function at global scope and fails inside a namespace, which is
    // why this helper stands outside the anonymous one.
    Q_INIT_RESOURCE(editorimages);
    Q_INIT_RESOURCE(scriptengine);
}

TextEdit::TextEdit(QWidget* parent)
    : QPlainTextEdit(parent)
{
    initEditorResources();
    // Without tracking, move events would arrive only while a button is held, and mouseMoveEvent
    // could not show the hand over a collapse marker.
    viewport()->setAttribute(Qt::WA_MouseTracking);

    // The layout that carries the per-document counters. A document of our
    // own gets it before the editor takes the document, so the editor never
    // sees a layout change under it.
    auto* doc = new QTextDocument(this);
    doc->setDocumentLayout(new TextEditDocumentLayout(doc));
    setDocument(doc);

    connect(this, &QPlainTextEdit::blockCountChanged, this, &TextEdit::slotUpdateExtraAreaWidth, Qt::DirectConnection);
    connect(this, &QPlainTextEdit::modificationChanged, this, &TextEdit::slotModificationChanged,
            Qt::DirectConnection);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &TextEdit::slotCursorPositionChanged,
            Qt::DirectConnection);

    m_pExtraArea = new TextEditExtraArea(this);
    m_pExtraArea->setAutoFillBackground(true);
    m_pExtraArea->setMouseTracking(true);
    // Connected only after the margin exists, because slotUpdateRequest uses m_pExtraArea without
    // a null check.
    connect(this, &QPlainTextEdit::updateRequest, this, &TextEdit::slotUpdateRequest);

    m_iFirstLineNumber = 1;
    m_executionIcon = QIcon(QStringLiteral(":/images/location.svg"));
    m_bookmarkIcon = QIcon(QStringLiteral(":/images/bookmark.svg"));
    m_breakpointIcon = QIcon(QStringLiteral(":/images/breakpoint.svg"));
    m_pendingIcon = QIcon(QStringLiteral(":/images/pending.svg"));

    m_matchFormat.setForeground(Qt::red);
    m_rangeFormat.setBackground(QColor(180, 238, 180));
    m_mismatchFormat.setBackground(Qt::magenta);

    // Must exist before the direct call of slotCursorPositionChanged below, which starts it.
    m_pBracketTimer = new QTimer(this);
    m_pBracketTimer->setSingleShot(true);
    connect(m_pBracketTimer, &QTimer::timeout, this, &TextEdit::matchParentheses);

    // Calls the virtual extraAreaWidth; during construction this is the version of TextEdit, not
    // that of a derived class.
    applyViewportMargins();
    slotCursorPositionChanged();

    // The model's parent is the completer, so the completer comes first.
    auto* completer = new QvoCompleter(this);
    m_pCompleter = completer;
    completer->setModel(modelFromFile(QLatin1String(s_wordListResource)));
    // Entries keep the order of the file, and the completer searches them without assuming that
    // they are sorted.
    completer->setModelSorting(QCompleter::UnsortedModel);
    completer->setWrapAround(false);
    completer->setWidget(this);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setCaseSensitivity(Qt::CaseSensitive);
    connect(completer, QOverload<const QString&>::of(&QCompleter::activated), this, &TextEdit::sltInsertCompletion);
}

// The completer is also a child of the editor. Deleting it here first takes it off the child list,
// so QObject does not delete it again; the word list model goes with it as its child.
TextEdit::~TextEdit()
{
    delete m_pCompleter;
    m_pCompleter = nullptr;
    m_autoScrollTimer.stop();
}

QWidget* TextEdit::extraArea() const
{
    return m_pExtraArea;
}

// Null if the current document has a layout of another type; the constructor installs the expected
// one.
TextEditDocumentLayout* TextEdit::documentLayout() const
{
    return qobject_cast<TextEditDocumentLayout*>(document()->documentLayout());
}

void TextEdit::setTabSettings(const TabSettings& settings)
{
    m_tabSettings = settings;
}

void TextEdit::applyViewportMargins()
{
    if (isLeftToRight())
        setViewportMargins(extraAreaWidth(), 0, 0, 0);
    else
        setViewportMargins(0, 0, extraAreaWidth(), 0);
}

void TextEdit::slotUpdateExtraAreaWidth()
{
    applyViewportMargins();
}

// visualRect mirrors the strip for right-to-left layouts, so the margin lands on the same side
// where applyViewportMargins reserved room for it.
void TextEdit::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    const QRect cr = contentsRect();
    m_pExtraArea->setGeometry(
        QStyle::visualRect(layoutDirection(), cr, QRect(cr.left(), cr.top(), extraAreaWidth(), cr.height())));
}

// A nonzero dy means the text scrolled, so the margin's pixels move along with it; otherwise the
// rows of r are repainted across the full margin width. A repaint of the whole viewport is also
// used to bring the margin width up to date.
void TextEdit::slotUpdateRequest(const QRect& r, int dy)
{
    if (dy)
        m_pExtraArea->scroll(0, dy);
    else
        m_pExtraArea->update(0, r.y(), m_pExtraArea->width(), r.height());
    if (r.contains(viewport()->rect()))
        slotUpdateExtraAreaWidth();
}

void TextEdit::slotCursorPositionChanged()
{
    const QColor highlight = palette().color(QPalette::Highlight);
    const QColor base = palette().color(QPalette::Base);
    QColor tint;
    // Mixes 15% highlight into 85% base per channel: with a highlight red of 0.2 on a base red of
    // 1.0 the result is 0.03 + 0.85 = 0.88.
    tint.setRgbF(0.15 * highlight.redF() + 0.85 * base.redF(), 0.15 * highlight.greenF() + 0.85 * base.greenF(),
                 0.15 * highlight.blueF() + 0.85 * base.blueF());

    QTextEdit::ExtraSelection line;
    line.cursor = textCursor();
    // Only the line of the cursor is to be tinted; a kept selection would spread the tint over the
    // lines it covers.
    line.cursor.clearSelection();
    line.format.setBackground(tint);
    line.format.setProperty(QTextFormat::FullWidthSelection, true);

    m_pBracketTimer->start(s_bracketDelayMs);
    // Replaces the whole list, which also drops the bracket marks of the previous position.
    // matchParentheses adds new ones when the timer fires.
    setExtraSelections({line});
}

// Checks both sides of the cursor, each with its own copy, so the visible cursor and selection
// stay as they are. The results are added to the current list to keep the line tint; since
// slotCursorPositionChanged resets that list before starting the timer, old pairs do not pile up.
void TextEdit::matchParentheses()
{
    if (isReadOnly())
        return;
    QTextCursor backward = textCursor();
    QTextCursor forward = textCursor();
    const int backwardMatch = TextBlockUserData::matchCursorBackward(&backward);
    const int forwardMatch = TextBlockUserData::matchCursorForward(&forward);
    if (backwardMatch == TextBlockUserData::NoPartner && forwardMatch == TextBlockUserData::NoPartner)
        return;
    QList<QTextEdit::ExtraSelection> selections = extraSelections();
    appendMatchSelections(selections, backward, backwardMatch);
    appendMatchSelections(selections, forward, forwardMatch);
    setExtraSelections(selections);
}

// A mismatch colours the whole selection in one format. A match adds the range tint first, then
// one selection for each bracket: a pair selected from 10 to 20 gives 10 to 11 and 19 to 20.
void TextEdit::appendMatchSelections(QList<QTextEdit::ExtraSelection>& selections, const QTextCursor& cursor,
                                     int match) const
{
    if (!cursor.hasSelection())
        return;
    QTextEdit::ExtraSelection selection;
    selection.cursor = cursor;
    if (match == TextBlockUserData::Mismatched) {
        selection.format = m_mismatchFormat;
        selections.append(selection);
        return;
    }
    if (m_bRangeHighlight) {
        selection.format = m_rangeFormat;
        selections.append(selection);
    }
    selection.format = m_matchFormat;
    // Positions are read from the untouched parameter, because these calls move the copy.
    selection.cursor.setPosition(cursor.selectionStart());
    selection.cursor.setPosition(cursor.selectionStart() + 1, QTextCursor::KeepAnchor);
    selections.append(selection);
    selection.cursor.setPosition(cursor.selectionEnd());
    selection.cursor.setPosition(cursor.selectionEnd() - 1, QTextCursor::KeepAnchor);
    selections.append(selection);
}

void TextEdit::focusInEvent(QFocusEvent* event)
{
    // The completer serves the widget set here, and sltInsertCompletion ignores a choice made
    // while another widget is set.
    if (m_pCompleter)
        m_pCompleter->setWidget(this);
    QPlainTextEdit::focusInEvent(event);
}
