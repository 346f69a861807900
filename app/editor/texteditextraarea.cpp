/*
 * Forwards the margin's painting, size and mouse events to the text editor, which holds all the
 * state and logic.
 */
#include "texteditextraarea.h"

#include "textedit.h"

#include <QCoreApplication>

TextEditExtraArea::TextEditExtraArea(TextEdit* edit)
    : QWidget(edit)
    , m_pTextEdit(edit)
{
}

QSize TextEditExtraArea::sizeHint() const
{
    // Only the width matters; the height is set by the editor's resizeEvent.
    return QSize(m_pTextEdit->extraAreaWidth(), 0);
}

void TextEditExtraArea::paintEvent(QPaintEvent* event)
{
    m_pTextEdit->extraAreaPaintEvent(event);
}

void TextEditExtraArea::mousePressEvent(QMouseEvent* event)
{
    m_pTextEdit->extraAreaMouseEvent(event);
}

void TextEditExtraArea::mouseMoveEvent(QMouseEvent* event)
{
    m_pTextEdit->extraAreaMouseEvent(event);
}

void TextEditExtraArea::mouseReleaseEvent(QMouseEvent* event)
{
    m_pTextEdit->extraAreaMouseEvent(event);
}

void TextEditExtraArea::wheelEvent(QWheelEvent* event)
{
    // Sent to the viewport, where the editor receives wheel events for scrolling.
    QCoreApplication::sendEvent(m_pTextEdit->viewport(), event);
}
