// Block collapsing in the script editor: toggling a brace region, the
// markers that stand for a collapsed region, their tooltips and clicks.
#include "textedit.h"

#include "textblockuserdata.h"
#include "texteditdocumentlayout.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolTip>

namespace
{
// The tooltip of a collapsed region shows at most this many lines.
const int s_tooltipLines = 15;

// The first visible block after a run of hidden ones.
QTextBlock firstVisibleAfter(QTextBlock block)
{
    // A visible block is returned as it is; if the hidden run reaches the end of the document, the
    // result is invalid.
    while (block.isValid() && !block.isVisible())
        block = block.next();
    return block;
}
} // namespace

// A region is headed by the line that stays visible. For "if (x) {" that is the line itself; for
// "if (x)" with "{" on the next line it is still the "if" line, so the next block's data decides
// and the brace line is hidden with the rest.
bool TextEdit::isCollapsible(const QTextBlock& block) const
{
    const TextBlockUserData* data = TextEditDocumentLayout::testUserData(block);
    if (data && data->collapseMode == TextBlockUserData::TrailingBrace)
        return true;
    const TextBlockUserData* next = TextEditDocumentLayout::testUserData(block.next());
    return next && next->collapseMode == TextBlockUserData::LeadingBrace;
}

void TextEdit::toggleBlockVisible(const QTextBlock& block)
{
    if (!isCollapsible(block))
        return;
    const QTextBlock next = block.next();
    // The visibility of the following line is the current state: hidden means the region is
    // collapsed and is to be shown, visible means it is to be hidden.
    TextBlockUserData::setCollapse(block, next.isValid() && !next.isVisible());
    TextEditDocumentLayout* layout = documentLayout();
    layout->requestUpdate();
    // Changing block visibility alters the document height, so the editor is told in order to
    // adjust its scroll range; requestUpdate asks only for a repaint.
    emit layout->documentSizeChanged(layout->documentSize());
}

void TextEdit::slotToggleBlockVisible()
{
    toggleBlockVisible(textCursor().block());
}

// The box sits in the last ls pixels of the margin. With a line spacing of 16, q is 4 and the box
// is 9 by 9, inset by 4; a margin 50 wide puts its left edge at 34 + 4 = 38. The side 2 * q + 1 is
// odd, so there is a middle pixel.
QRect TextEdit::collapseBox(const QTextBlock& block) const
{
    const int ls = QFontMetrics(font()).lineSpacing();
    const int q = ls / 4;
    const int top = int(blockBoundingGeometry(block).translated(contentOffset()).top());
    const int x0 = extraAreaWidth() - ls;
    return QRect(x0 + q, top + q, 2 * q + 1, 2 * q + 1);
}

// Both painting and hit testing use this rectangle, so a click lands where the marker is drawn. It
// follows the last layout line, which matters for wrapped text, and its width is fixed by the
// longest marker text whatever is shown in it.
QRectF TextEdit::collapseMarkerRect(const QTextBlock& block, qreal top) const
{
    const QTextLayout* layout = block.layout();
    QRectF line = layout->lineAt(layout->lineCount() - 1).naturalTextRect();
    line.translate(contentOffset().x(), top);
    line.adjust(0, 0, -1, -1);
    return QRectF(line.right() + 8, line.top(), QFontMetrics(font()).horizontalAdvance(QStringLiteral(" {...}; ")),
                  line.height());
}

QString TextEdit::collapseMarkerText(const QTextBlock& block) const
{
    QString text = QStringLiteral("...");
    QTextBlock describing = block;
    const TextBlockUserData* data = TextEditDocumentLayout::testUserData(block);
    if (!data || data->collapseMode != TextBlockUserData::TrailingBrace) {
        const TextBlockUserData* next = TextEditDocumentLayout::testUserData(block.next());
        if (next && next->collapseMode == TextBlockUserData::LeadingBrace) {
            text.prepend(block.next().text().trimmed().left(1));
            describing = block.next();
            // For a leading brace the closure flag is kept on the brace line, not on the line that
            // stays visible.
            data = next;
        }
    }
    // The last hidden line is the one before the next visible line, or the document's last block
    // when everything below is hidden.
    const QTextBlock after = firstVisibleAfter(block.next());
    const QTextBlock lastHidden = after.isValid() ? after.previous() : document()->lastBlock();
    if (data && data->collapseIncludesClosure) {
        QString closing = lastHidden.text().trimmed();
        // Only the final character before the semicolon is kept. With a leading brace and a last
        // hidden line "};", the text grows from "..." to "{..." and then to "{...};".
        if (closing.endsWith(QLatin1Char(';'))) {
            closing.chop(1);
            closing = closing.trimmed();
            text += closing.right(1) + QLatin1Char(';');
        } else {
            text += closing.right(1);
        }
    }
    return text;
}

void TextEdit::paintEvent(QPaintEvent* event)
{
    // The text is painted first, so the markers are drawn over it.
    QPlainTextEdit::paintEvent(event);

    QPainter painter(viewport());
    const QRect exposed = event->rect();
    const QPointF offset = contentOffset();
    QTextBlock block = firstVisibleBlock();
    while (block.isValid()) {
        const qreal top = blockBoundingGeometry(block).translated(offset).top();
        const qreal bottom = top + blockBoundingRect(block).height();
        if (top > exposed.bottom())
            break;
        const QTextBlock next = block.next();
        // A visible line followed by a hidden one counts as collapsed; no block data is consulted.
        // The walk then jumps over the hidden run and ends at the first line below the exposed
        // area.
        if (block.isVisible() && bottom >= exposed.top() && next.isValid() && !next.isVisible()) {
            const QRectF marker = collapseMarkerRect(block, top);
            painter.drawRect(marker.adjusted(0, 0, 0, -1));
            painter.drawText(marker, Qt::AlignCenter, collapseMarkerText(block));
            block = firstVisibleAfter(next);
            continue;
        }
        block = next;
    }
}

// Walks the lines as paintEvent does, but over the whole viewport height. Without a hit the result
// is an invalid block and boxText and box are left untouched.
QTextBlock TextEdit::collapsedBlockAt(const QPoint& pos, QString* boxText, QRect* box) const
{
    const QPointF offset = contentOffset();
    const int height = viewport()->rect().height();
    QTextBlock block = firstVisibleBlock();
    while (block.isValid()) {
        const qreal top = blockBoundingGeometry(block).translated(offset).top();
        const qreal bottom = top + blockBoundingRect(block).height();
        if (top > height)
            break;
        const QTextBlock next = block.next();
        if (block.isVisible() && bottom >= 0 && next.isValid() && !next.isVisible()) {
            const QRectF marker = collapseMarkerRect(block, top);
            if (marker.contains(pos)) {
                if (box)
                    *box = marker.toAlignedRect();
                if (boxText) {
                    boxText->clear();
                    int taken = 0;
                    // Collects hidden lines until the next visible one or the limit of
                    // s_tooltipLines, so a long region does not fill the screen.
                    for (QTextBlock hidden = next; hidden.isValid() && !hidden.isVisible() && taken < s_tooltipLines;
                         hidden = hidden.next(), ++taken) {
                        if (!boxText->isEmpty())
                            boxText->append(QLatin1Char('\n'));
                        boxText->append(hidden.text());
                    }
                    if (taken == s_tooltipLines)
                        boxText->append(QStringLiteral("\n..."));
                }
                return block;
            }
            block = firstVisibleAfter(next);
            continue;
        }
        block = next;
    }
    return QTextBlock();
}

bool TextEdit::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QPlainTextEdit::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    QString text;
    QRect box;
    // Passing box makes Qt hide the tooltip once the mouse leaves the marker.
    if (collapsedBlockAt(help->pos(), &text, &box).isValid())
        QToolTip::showText(help->globalPos(), text, viewport(), box);
    return true;
}

void TextEdit::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const QTextBlock block = collapsedBlockAt(event->pos());
        if (block.isValid()) {
            toggleBlockVisible(block);
            // Once the region is expanded the marker is gone from under the mouse, and the hand
            // would otherwise stay until the next move.
            viewport()->setCursor(Qt::IBeamCursor);
        }
    }
    // Also runs after a toggle, so the click still places the text cursor.
    QPlainTextEdit::mousePressEvent(event);
}

void TextEdit::mouseMoveEvent(QMouseEvent* event)
{
    // With a button held the move may extend a selection, which the base class handles; a plain
    // hover only changes the cursor shape.
    if (event->buttons() != Qt::NoButton) {
        QPlainTextEdit::mouseMoveEvent(event);
        return;
    }
    viewport()->setCursor(collapsedBlockAt(event->pos()).isValid() ? Qt::PointingHandCursor : Qt::IBeamCursor);
}
