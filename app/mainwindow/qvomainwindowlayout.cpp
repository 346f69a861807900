// When and how the main window lays out its docks: a saved layout is
// restored, or the first one made, once the window is on screen at its size.
#include "qvomainwindow.h"

#include <QDockWidget>
#include <QLayout>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>
#include <QTimer>

namespace
{
// How long a maximized window waits for the size its window manager gives it.
const int s_maximizeWaitMs = 500;
} // namespace

void QvoMainWindow::layOutWhenSized(std::function<void()> layout)
{
    m_pendingLayout = std::move(layout);
    if (isVisible())
        applyPendingLayout();
}

bool QvoMainWindow::awaitsMaximizedSize() const
{
    const QScreen* shownOn = screen();
    return (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) && shownOn
           && width() < shownOn->availableGeometry().width() * 9 / 10;
}

void QvoMainWindow::applyPendingLayout()
{
    if (!m_pendingLayout)
        return;
    m_pendingLayout();
    if (!awaitsMaximizedSize()) {
        m_pendingLayout = nullptr;
        return;
    }
    // A maximized window may get its size from the window manager only
    // after it is shown: the layout is applied again when the resize comes,
    // or when the wait ends.
    if (!m_bAwaitingSize) {
        m_bAwaitingSize = true;
        QTimer::singleShot(s_maximizeWaitMs, this, &QvoMainWindow::sltWindowSized);
    }
}

void QvoMainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    applyPendingLayout();
}

void QvoMainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (m_bAwaitingSize && isVisible() && !awaitsMaximizedSize())
        QTimer::singleShot(0, this, &QvoMainWindow::sltWindowSized);
}

void QvoMainWindow::sltWindowSized()
{
    if (!m_bAwaitingSize)
        return;
    m_bAwaitingSize = false;
    const std::function<void()> layout = std::move(m_pendingLayout);
    m_pendingLayout = nullptr;
    if (layout)
        layout();
}

void QvoMainWindow::layOutFirstDocks()
{
    // The side docks wide enough for the names and tab captions, the
    // bottom docks high enough for a page of results.
    const QSize area = size();
    const int sideWidth = qMax(300, area.width() / 5);
    // In client test the trace lies above the editor too: both share what
    // leaves the editor a third of the height.
    const bool traceOnTop =
        !m_pClientTraceDock->isHidden() && dockWidgetArea(m_pClientTraceDock) == Qt::TopDockWidgetArea;
    const int bottomHeight = traceOnTop ? qMax(160, area.height() / 5) : qMax(240, area.height() / 3);
    const int topHeight = qMax(160, area.height() / 4);
    const struct
    {
        QDockWidget* dock;
        int size;
        Qt::Orientation orientation;
    } docks[] = {
        {m_pLibraryDock, sideWidth, Qt::Horizontal},
        {m_pObjectsDock, sideWidth, Qt::Horizontal},
        {m_pResultsDock, bottomHeight, Qt::Vertical},
        {m_pClientTraceDock, traceOnTop ? topHeight : bottomHeight, Qt::Vertical},
    };
    for (const auto& place : docks) {
        // A tab group is sized through its shown tab.
        for (QDockWidget* tab : QList<QDockWidget*>{place.dock} + tabifiedDockWidgets(place.dock)) {
            if (tab->isVisible()) {
                resizeDocks({tab}, {place.size}, place.orientation);
                break;
            }
        }
    }
    // The client trace's rows get the larger share beside their details.
    if (auto* splitter = qobject_cast<QSplitter*>(m_pClientTraceDock->widget())) {
        const int width = qMax(splitter->width(), area.width());
        splitter->setSizes({width * 3 / 5, width * 2 / 5});
    }
    // Fitted into the window now, so that a layout saved at once is the one shown.
    layout()->activate();
}
