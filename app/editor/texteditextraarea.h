#ifndef TEXTEDITEXTRAAREA_H
#define TEXTEDITEXTRAAREA_H

#include <QWidget>

class TextEdit;

// The editor's margin: it paints and handles the mouse through its editor,
// and hands the wheel on so that it scrolls the text.
class TextEditExtraArea : public QWidget
{
public:
    explicit TextEditExtraArea(TextEdit* edit);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    TextEdit* m_pTextEdit;
};

#endif // TEXTEDITEXTRAAREA_H
