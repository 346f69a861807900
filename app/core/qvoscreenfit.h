#ifndef QVOSCREENFIT_H
#define QVOSCREENFIT_H

#include <QSize>

class QWidget;

// Sizes at which a window's content is readable, kept within the screen the
// window is on (the primary screen before it has one).
class QvoScreenFit
{
public:
    // The wanted size, no larger than the screen's available area.
    static QSize fitted(const QWidget* widget, const QSize& wanted);
    // Resizes the widget to the fitted size.
    static void resize(QWidget* widget, const QSize& wanted);
};

#endif // QVOSCREENFIT_H
