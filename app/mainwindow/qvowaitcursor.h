#ifndef QVOWAITCURSOR_H
#define QVOWAITCURSOR_H

#include <QGuiApplication>

// The wait cursor for the life of the object, or until restore(): a long
// file operation shows it, and gives the normal cursor back before any
// dialog that follows.
class QvoWaitCursor
{
public:
    QvoWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~QvoWaitCursor() { restore(); }
    QvoWaitCursor(const QvoWaitCursor&) = delete;
    QvoWaitCursor& operator=(const QvoWaitCursor&) = delete;

    void restore()
    {
        if (m_bActive)
            QGuiApplication::restoreOverrideCursor();
        m_bActive = false;
    }

private:
    bool m_bActive = true;
};

#endif // QVOWAITCURSOR_H
