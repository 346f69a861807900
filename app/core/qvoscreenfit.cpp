/*
 * Limits a wanted window size to the available area of a screen, or passes it through unchanged
 * when no screen exists.
 */
#include "qvoscreenfit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

QSize QvoScreenFit::fitted(const QWidget* widget, const QSize& wanted)
{
    QScreen* screen = widget ? widget->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return wanted;
    // Width and height are limited separately: 1200x900 on 1024x1000 gives 1024x900.
    return wanted.boundedTo(screen->availableSize());
}

void QvoScreenFit::resize(QWidget* widget, const QSize& wanted)
{
    widget->resize(fitted(widget, wanted));
}
