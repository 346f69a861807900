// The script editor's margin: its width and painting, line selection with
// the mouse, the marks of a line and the change bars.
#include "textedit.h"

#include "textblockuserdata.h"
#include "texteditdocumentlayout.h"
#include "texteditextraarea.h"

#include <QAbstractSlider>
#include <QCursor>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>

namespace
{
// Names one of the three flags in a line's user data, so that setMarkFlag() can keep the rules
// between them in one place.
enum Mark
{
    BookmarkMark,
    BreakpointMark,
    PendingBreakpointMark
};

// Returns a reference into the user data, through which callers both read and write the flag; data
// must not be null.
bool& markFlag(TextBlockUserData* data, int mark)
{
    switch (mark) {
    case BookmarkMark:
        return data->bookmark;
    case BreakpointMark:
        return data->breakpoint;
    default:
        return data->pendingBreakpoint;
    }
}

// Gives 1 for 0 to 9 and 4 for 1200; there is no case for negative numbers, since it is called
// with a line count.
int decimalDigits(int number)
{
    int digits = 1;
    while (number >= 10) {
        number /= 10;
        ++digits;
    }
    return digits;
}

// Shared by the margin's dividing line and the change bars, which are drawn at the same x, so that
// a bar covers the divider exactly.
QPen barPen(const QColor& colour)
{
    return QPen(QBrush(colour), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}
} // namespace

// From left to right: marks, line number, a gap of 4 pixels and the collapse column, one line
// spacing wide. With a spacing of 18 and digits of 8 pixels, 1200 lines need 18 + 32 + 4 + 18 = 72
// pixels. The mark width is also written to markWidth when that is not null.
int TextEdit::extraAreaWidth(int* markWidth) const
{
    const QFontMetrics fm(font());
    int marks = fm.lineSpacing();
    if (const TextEditDocumentLayout* layout = documentLayout()) {
        // Some line has a bookmark together with a breakpoint. The second icon is then painted a
        // third of a line further right, and the column grows by the same amount to hold it.
        if (layout->overlapCount)
            marks += fm.lineSpacing() / 3;
    }
    if (markWidth)
        *markWidth = marks;
    // Measured as a whole: digits have fractional widths, and five of them
    // may need more than five times one rounded.
    const QString widest(decimalDigits(blockCount()), QLatin1Char('9'));
    return marks + fm.horizontalAdvance(widest) + fm.lineSpacing() + 4;
}

// Nesting depth of a line: bits 8 and up of its block state.
int TextEdit::nestingDepth(const QTextBlock& block) const
{
    if (!block.isValid())
        return 0;
    // Qt reports -1 for a block whose state was never set, and shifting would keep it negative, so
    // it counts as depth 0. A state of 515 gives depth 2.
    const int state = block.userState();
    return state < 0 ? 0 : state >> 8;
}

void TextEdit::extraAreaPaintEvent(QPaintEvent* event)
{
    const QPalette pal = palette();
    QPainter painter(m_pExtraArea);
    // The numbers in the font the margin's width is measured in.
    painter.setFont(font());
    const QFontMetrics fm(font());
    const int ls = fm.lineSpacing();
    int markWidth = 0;
    const int width = extraAreaWidth(&markWidth);
    // The left edge of the collapse column, from which the divider, the boxes and the right edge
    // of the numbers are all placed.
    const int x0 = width - ls;
    const QRect exposed = event->rect();
    const TextEditDocumentLayout* layout = documentLayout();

    QLinearGradient gradient(QPointF(x0 - 10, 0), QPointF(x0, 0));
    gradient.setColorAt(0, pal.color(QPalette::Window));
    gradient.setColorAt(1, pal.color(QPalette::Base));
    painter.fillRect(exposed, gradient);

    QLinearGradient markGradient(QPointF(0, 0), QPointF(markWidth, 0));
    markGradient.setColorAt(0, pal.color(QPalette::Dark));
    markGradient.setColorAt(1, pal.color(QPalette::Window));
    // Painted after the general background, which covers the whole exposed area and would
    // otherwise wipe out this strip.
    painter.fillRect(exposed.intersected(QRect(0, exposed.top(), markWidth, exposed.height())), markGradient);

    painter.setPen(barPen(pal.color(QPalette::Window)));
    painter.drawLine(x0 - 1, exposed.top(), x0 - 1, exposed.bottom());
    painter.setRenderHint(QPainter::Antialiasing);

    // Block geometry is relative to the content; this offset brings it to where the text is
    // scrolled, so that numbers and marks stand beside their lines.
    const QPointF offset = contentOffset();
    QTextBlock block = firstVisibleBlock();
    int blockNumber = block.blockNumber();
    while (block.isValid()) {
        const QRectF geometry = blockBoundingGeometry(block).translated(offset);
        const int top = int(geometry.top());
        const int bottom = top + int(blockBoundingRect(block).height());
        // Blocks run downwards, so the first one below the exposed area ends the work, and a
        // repaint costs no more than the visible lines.
        if (top > exposed.bottom())
            break;
        if (block.isVisible() && bottom >= exposed.top()) {
            painter.setPen(pal.color(QPalette::Highlight));
            if (const TextBlockUserData* data = TextEditDocumentLayout::testUserData(block)) {
                int iconOffset = 0;
                if (data->bookmark) {
                    m_bookmarkIcon.paint(&painter, QRect(0, top, ls - 1, ls - 1));
                    // The breakpoint moves aside so that part of the bookmark below it stays
                    // visible.
                    iconOffset = ls / 3;
                }
                if (data->breakpoint || data->pendingBreakpoint) {
                    const QRect iconRect(iconOffset, top, ls - 1, ls - 1);
                    m_breakpointIcon.paint(&painter, iconRect);
                    // A pending breakpoint is the normal icon with a second one laid over it.
                    if (!data->breakpoint)
                        m_pendingIcon.paint(&painter, iconRect);
                }
            }
            // Painted after the other icons of the line, so the execution mark lies on top of
            // them.
            if (layout && blockNumber == layout->executionBlockNumber)
                m_executionIcon.paint(&painter, QRect(0, top, markWidth, ls));

            paintCollapseColumn(painter, block, top, bottom, x0);

            // A line whose revision equals that of the last save has no bar. A negative revision
            // marks a change that has been saved, in green; any other is a change not yet saved,
            // in red. slotModificationChanged() sets these values.
            if (layout && block.revision() != layout->lastSaveRevision) {
                painter.save();
                painter.setRenderHint(QPainter::Antialiasing, false);
                painter.setPen(barPen(block.revision() < 0 ? QColor(Qt::darkGreen) : QColor(Qt::red)));
                painter.drawLine(x0 - 1, top, x0 - 1, bottom - 1);
                painter.restore();
            }
            painter.drawText(QRect(markWidth, top, x0 - markWidth - 4, fm.height()), Qt::AlignRight,
                             QString::number(blockNumber + 1));
        }
        block = block.next();
        // Hidden lines are counted as well, so the numbers below a collapsed part stay true.
        ++blockNumber;
    }
}

// Draws one line's part of the collapse column: the vertical line of an open block, the box that
// opens or closes it, or the short branch at its end. With a line spacing of 20, q is 5 and the
// box reaches from x0 + 5 to x0 + 15, centred on cx and cy.
void TextEdit::paintCollapseColumn(QPainter& painter, const QTextBlock& block, int top, int bottom, int x0) const
{
    const int q = QFontMetrics(font()).lineSpacing() / 4;
    const int cx = x0 + 2 * q;
    const int cy = top + 2 * q;
    painter.save();
    painter.setPen(palette().color(QPalette::Text));
    painter.setRenderHint(QPainter::Antialiasing, false);

    const int previousDepth = nestingDepth(block.previous());
    QTextBlock next = block.next();
    const bool nextHidden = next.isValid() && !next.isVisible();
    int depth = nestingDepth(block);
    // The line below a collapsed part stands directly under this one on screen, so its depth
    // decides whether the vertical line goes on. If everything to the end is hidden, the depth is
    // 0 and the line stops here.
    if (nextHidden) {
        QTextBlock after = next;
        while (after.isValid() && !after.isVisible())
            after = after.next();
        depth = nestingDepth(after);
    }

    const TextBlockUserData* data = TextEditDocumentLayout::testUserData(block);
    const int mode = data ? data->collapseMode : TextBlockUserData::NotCollapsible;
    const bool closesEarlierBrace = data && data->hasClosingCollapse();
    const TextBlockUserData* nextData = TextEditDocumentLayout::testUserData(next);
    // A brace that starts a line has its box on the line above, so each line has to look at the
    // data of the next one too.
    const bool nextStartsWithBrace = nextData && nextData->collapseMode == TextBlockUserData::LeadingBrace;

    if (previousDepth > 0 || mode == TextBlockUserData::LeadingBrace)
        painter.drawLine(cx, top, cx, cy);
    if (depth > 0 || (nextStartsWithBrace && next.isVisible()))
        painter.drawLine(cx, cy, cx, bottom - 1);

    if (nextStartsWithBrace || mode == TextBlockUserData::TrailingBrace) {
        painter.setBrush(palette().color(QPalette::Window));
        painter.drawRect(x0 + q, top + q, 2 * q, 2 * q);
        // The upright stroke turns the minus into a plus while the following line is hidden.
        if (nextHidden)
            painter.drawLine(cx, top + q + 2, cx, top + 3 * q - 2);
        painter.drawLine(x0 + q + 2, cy, x0 + 3 * q - 2, cy);
    } else if (closesEarlierBrace) {
        painter.drawLine(cx, cy, x0 + 3 * q - 1, cy);
    }
    painter.restore();
}

// A left press toggles a collapse box or, right of the marks, selects the line and starts a line
// selection; moves then extend it and a release ends it. A press in the marks column changes
// nothing here.
void TextEdit::extraAreaMouseEvent(QMouseEvent* event)
{
    // Only the height of the mouse counts for finding the line; the x of the margin has no meaning
    // in the text.
    QTextCursor cursor = cursorForPosition(QPoint(0, event->pos().y()));
    cursor.movePosition(QTextCursor::StartOfBlock);
    int markWidth = 0;
    extraAreaWidth(&markWidth);

    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        if (event->button() != Qt::LeftButton)
            return;
        const QTextBlock block = cursor.block();
        if (isCollapsible(block) && collapseBox(block).contains(event->pos())) {
            setTextCursor(cursor);
            toggleBlockVisible(block);
            return;
        }
        if (event->pos().x() > markWidth) {
            m_iLineSelectionAnchor = block.blockNumber();
            QTextCursor line = cursor;
            line.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
            // The last line has no next block to move to, so the cursor is still in it and the
            // selection is taken to the line's end instead.
            if (line.block() == block)
                line.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            setTextCursor(line);
        }
        return;
    }
    // An anchor of -1 means that no line selection is under way, so moves without one fall through
    // to the end.
    if (type == QEvent::MouseMove && m_iLineSelectionAnchor >= 0) {
        const QTextBlock anchor = document()->findBlockByNumber(m_iLineSelectionAnchor);
        QTextCursor selection(document());
        const int line = cursor.blockNumber();
        if (line == m_iLineSelectionAnchor) {
            selection.setPosition(anchor.position());
            selection.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
            if (selection.block() == anchor)
                selection.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        } else if (line < m_iLineSelectionAnchor) {
            // Upwards, the selection starts behind the anchor line so that this line stays
            // selected. A last line at 40 with five characters has length 6, but 46 is no valid
            // position, hence the step back to 45.
            int end = anchor.position() + anchor.length();
            if (!anchor.next().isValid())
                --end;
            selection.setPosition(end);
            selection.setPosition(cursor.position(), QTextCursor::KeepAnchor);
        } else {
            selection.setPosition(anchor.position());
            selection.setPosition(cursor.position(), QTextCursor::KeepAnchor);
        }
        if (event->pos().y() < 0 || event->pos().y() > m_pExtraArea->height()) {
            // A timer already running is left alone, since timerEvent() may have given it a
            // shorter interval that a restart would set back to 100 ms.
            if (!m_autoScrollTimer.isActive())
                m_autoScrollTimer.start(100, this);
        } else {
            m_autoScrollTimer.stop();
        }
        setTextCursor(selection);
        return;
    }
    // A release, or anything else while a selection was under way, ends it.
    if (m_iLineSelectionAnchor >= 0) {
        m_autoScrollTimer.stop();
        m_iLineSelectionAnchor = -1;
    }
}

void TextEdit::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_autoScrollTimer.timerId()) {
        const QPoint global = QCursor::pos();
        const QPoint p = m_pExtraArea->mapFromGlobal(global);
        const int h = m_pExtraArea->height() - 1;
        verticalScrollBar()->triggerAction(p.y() < h / 2 ? QAbstractSlider::SliderSingleStepSub
                                                         : QAbstractSlider::SliderSingleStepAdd);
        // A mouse held still outside the margin sends no moves, so one is made up after each
        // scroll step to extend the selection to the line now under it.
        QMouseEvent move(QEvent::MouseMove, p, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        extraAreaMouseEvent(&move);
        // How far the mouse is outside the margin, above or below alike: with h at 100, both 120
        // and -20 give 19, and 4900 / 361 makes 13 ms. At 7 the formula gives 100 ms, so the speed
        // rises without a jump; beyond 70 it gives 0, which fires as often as the event loop
        // allows.
        const int delta = qMax(p.y(), h - p.y()) - (h + 1);
        m_autoScrollTimer.start(delta > 6 ? 4900 / (delta * delta) : 100, this);
    }
    // The base class has timers of its own, so every event is passed on.
    QPlainTextEdit::timerEvent(event);
}

// The single way to set one mark: it keeps the mark flags, overlapCount and the breakpoint signal
// in step. A call that changes nothing, or names no existing line, leaves all three alone and at
// most repaints.
void TextEdit::setMarkFlag(int blockNumber, bool set, bool update, int mark)
{
    TextEditDocumentLayout* layout = documentLayout();
    const QTextBlock block = document()->findBlockByNumber(blockNumber);
    TextBlockUserData* data = TextEditDocumentLayout::testUserData(block);
    const bool current = data && markFlag(data, mark);
    if (block.isValid() && current != set) {
        data = TextEditDocumentLayout::userData(block);
        // A line never carries a breakpoint and a pending breakpoint.
        if (mark == BreakpointMark)
            setMarkFlag(blockNumber, false, false, PendingBreakpointMark);
        else if (mark == PendingBreakpointMark)
            setMarkFlag(blockNumber, false, false, BreakpointMark);
        markFlag(data, mark) = set;
        const bool overlaps = mark == BookmarkMark ? (data->breakpoint || data->pendingBreakpoint) : data->bookmark;
        if (overlaps)
            layout->overlapCount += set ? 1 : -1;
        // The signal counts lines from 1, unlike the block number. It is also sent with false when
        // a pending breakpoint replaces a breakpoint, through the nested call.
        if (mark == BreakpointMark)
            emit breakpointToggled(blockNumber + 1, set);
    }
    if (update)
        layout->requestUpdate();
}

void TextEdit::setBookmark_helper(int blockNumber, bool set, bool update)
{
    setMarkFlag(blockNumber, set, update, BookmarkMark);
}

void TextEdit::setBreakpoint_helper(int blockNumber, bool set, bool update)
{
    setMarkFlag(blockNumber, set, update, BreakpointMark);
}

void TextEdit::setPendingBreakpoint_helper(int blockNumber, bool set, bool update)
{
    setMarkFlag(blockNumber, set, update, PendingBreakpointMark);
}

void TextEdit::slotToggleBookmark()
{
    // A line without user data has no marks, so the toggle sets one there.
    const TextBlockUserData* data = TextEditDocumentLayout::testUserData(textCursor().block());
    setBookmark_helper(textCursor().blockNumber(), !(data && data->bookmark), true);
}

void TextEdit::slotToggleBreakpoint()
{
    const TextBlockUserData* data = TextEditDocumentLayout::testUserData(textCursor().block());
    setBreakpoint_helper(textCursor().blockNumber(), !(data && data->breakpoint), true);
}

void TextEdit::slotTogglePendingBreakpoint()
{
    const TextBlockUserData* data = TextEditDocumentLayout::testUserData(textCursor().block());
    setPendingBreakpoint_helper(textCursor().blockNumber(), !(data && data->pendingBreakpoint), true);
}

void TextEdit::setBookmarks(const QList<int>& blockNumbers)
{
    TextEditDocumentLayout* layout = documentLayout();
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        TextBlockUserData* data = TextEditDocumentLayout::testUserData(block);
        // The flags are cleared here without a repaint for each line, so the overlap count has to
        // be kept by hand.
        if (data && data->bookmark) {
            data->bookmark = false;
            if (data->breakpoint || data->pendingBreakpoint)
                --layout->overlapCount;
        }
    }
    // Only the last number asks for a repaint, which then shows all the marks at once; an empty
    // list never gets here and repaints by itself below.
    for (int number : blockNumbers)
        setBookmark_helper(number, true, number == blockNumbers.last());
    if (blockNumbers.isEmpty())
        layout->requestUpdate();
}

void TextEdit::setBreakpoints(const QList<int>& blockNumbers)
{
    TextEditDocumentLayout* layout = documentLayout();
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        TextBlockUserData* data = TextEditDocumentLayout::testUserData(block);
        if (data && data->breakpoint) {
            // Clearing directly sends no breakpointToggled(), while each breakpoint set below
            // sends one. A listener therefore hears of the new ones, but not of those that went.
            data->breakpoint = false;
            if (data->bookmark)
                --layout->overlapCount;
        }
    }
    for (int number : blockNumbers)
        setBreakpoint_helper(number, true, number == blockNumbers.last());
    if (blockNumbers.isEmpty())
        layout->requestUpdate();
}

// The block numbers count from 0 and rise, in the form that setBookmarks() takes.
QList<int> TextEdit::bookmarks() const
{
    QList<int> result;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const TextBlockUserData* data = TextEditDocumentLayout::testUserData(block);
        if (data && data->bookmark)
            result << block.blockNumber();
    }
    return result;
}

QList<int> TextEdit::breakpoints() const
{
    QList<int> result;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const TextBlockUserData* data = TextEditDocumentLayout::testUserData(block);
        // Pending breakpoints are left out of the list.
        if (data && data->breakpoint)
            result << block.blockNumber();
    }
    return result;
}

int TextEdit::executionBlockNumber() const
{
    return documentLayout()->executionBlockNumber;
}

void TextEdit::setExecutionBlockNumber(int blockNumber)
{
    TextEditDocumentLayout* layout = documentLayout();
    // A number that matches no line, such as -1, removes the execution mark, and the cursor then
    // stays where it is.
    layout->executionBlockNumber = blockNumber;
    layout->requestUpdate();
    const QTextBlock block = document()->findBlockByNumber(blockNumber);
    if (block.isValid())
        setTextCursor(QTextCursor(block));
}

void TextEdit::slotSetExecutionBlock()
{
    setExecutionBlockNumber(textCursor().blockNumber());
}

void TextEdit::slotModificationChanged(bool changed)
{
    if (changed)
        return;
    TextEditDocumentLayout* layout = documentLayout();
    // Read before it is overwritten, because the loop compares each line with the save before this
    // one.
    const int oldRevision = layout->lastSaveRevision;
    layout->lastSaveRevision = document()->revision();
    // A text just put into the editor (nothing to undo or redo) is where
    // changes start: no line of it has changed yet.
    const bool freshText = !document()->isUndoAvailable() && !document()->isRedoAvailable();
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        // With the last save at 10 and this one at 15, a line edited at 12 becomes -16 and shows
        // as saved change, while one still at 10 becomes 15 and has no bar. Lines already negative
        // stay so at later saves. The extra 1 keeps the value negative even for revision 0.
        if (!freshText && (block.revision() < 0 || block.revision() != oldRevision))
            block.setRevision(-layout->lastSaveRevision - 1);
        else
            block.setRevision(layout->lastSaveRevision);
    }
    m_pExtraArea->update();
}

// Makes the given lines the only ones shown as saved changes. The first loop turns -16 back into
// 15, the revision of an unchanged line; the second turns 15 into -16. The step is its own
// inverse, so a number given twice would lose its mark again.
void TextEdit::markBlocksAsChanged(QList<int> blockNumbers)
{
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (block.revision() < 0)
            block.setRevision(-block.revision() - 1);
    }
    for (int number : blockNumbers) {
        QTextBlock block = document()->findBlockByNumber(number);
        if (block.isValid())
            block.setRevision(-block.revision() - 1);
    }
}
