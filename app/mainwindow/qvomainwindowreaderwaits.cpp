// A close, or a new project, while a save or the Script Output waits below
// for the program reading it: nothing that wait uses is deleted under it.
// The close's own saves wait the same way, shown in the same box.
#include "qvomainwindow.h"

#include "qvoreaderwait.h"
#include "qvoreaderwaitdialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>
#include <QWindow>

bool QvoMainWindow::deferWhileReadersWait(std::function<void()> action, const QString& givenUpFor)
{
    // The run's own waits (the -o reader at its end) are given or given up
    // in its box, and its results kept, before anything of it goes.
    if (m_runsOnStack > 0) {
        // A close decides first, the hook waiting below left to wait: Cancel
        // changes nothing. Once decided, the hook is stopped, its call and
        // those waiting for their turns get the responses as they came, no
        // hook starts any more, and the close goes ahead once the hook has
        // returned.
        if (m_pHookEngine && m_bClosing && !m_afterRunAction && !decideCloseUnderHook()) {
            closeCancelled();
            return true;
        }
        m_afterRunAction = std::move(action);
        if (m_pHookEngine) {
            if (m_bClosing)
                endHooks(true);
            abortEvaluation(m_pHookEngine);
        }
        return true;
    }
    if (qvoReaderWaits().isEmpty())
        return false;
    // The newest request stands.
    m_deferredAction = std::move(action);
    m_strWaitsGivenUpFor = givenUpFor;
    if (!m_pDeferredTimer) {
        // No hook starts while the box asks about the waits.
        holdHooks(true);
        m_pDeferredTimer = new QTimer(this);
        connect(m_pDeferredTimer, &QTimer::timeout, this, &QvoMainWindow::runDeferredAction);
        m_pDeferredTimer->start(50);
    }
    showReaderWaitBox();
    return true;
}

void QvoMainWindow::showReaderWaitBox()
{
    // Nobody would see the box of a window nobody sees: what waits there
    // ends by itself.
    if (m_pReaderWaitBox || !isVisible())
        return;
    // Not run here: the waits below go on only once this returns. Modal to
    // the window, whose commands wait with the close.
    auto* box = new QvoReaderWaitDialog(
        &qvoReaderWaits, [this]() { qvoGiveUpReaderWaits(true, m_strWaitsGivenUpFor); }, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_pReaderWaitBox = box;
    box->open();
}

// A new wait of the code below, unless the user gave them up; not over a
// box the code that waits has opened.
void QvoMainWindow::showNewReaderWaits()
{
    if (!qvoReaderWaits().isEmpty() && !m_pReaderWaitBox && !QApplication::activeModalWidget()
        && !qvoReaderWaitsGivenUp())
        showReaderWaitBox();
}

// Runs the deferred action once the waits have ended and the code that
// waited has returned: nothing of it is on the stack while a box it opened
// afterwards (a failed save's message) is still up.
void QvoMainWindow::runDeferredAction()
{
    if (!qvoReaderWaits().isEmpty()) {
        showNewReaderWaits();
        return;
    }
    if (QApplication::activeModalWidget())
        return;
    delete m_pDeferredTimer;
    m_pDeferredTimer = nullptr;
    holdHooks(false);
    qvoGiveUpReaderWaits(false);
    const std::function<void()> action = std::move(m_deferredAction);
    m_deferredAction = nullptr;
    if (action)
        action();
}

QString QvoMainWindow::givenUpWhileClosing()
{
    return tr("given up while the window closed");
}

QvoMainWindow::CloseWaits::CloseWaits(QvoMainWindow* window)
    : m_pWindow(window)
    , m_pWatch(new QTimer(window))
{
    m_pWindow->m_strWaitsGivenUpFor = givenUpWhileClosing();
    connect(m_pWatch, &QTimer::timeout, window, &QvoMainWindow::showNewReaderWaits);
    m_pWatch->start(100);
    if (QWindow* handle = window->windowHandle())
        handle->installEventFilter(window);
}

QvoMainWindow::CloseWaits::~CloseWaits()
{
    delete m_pWatch;
    if (QWindow* handle = m_pWindow->windowHandle())
        handle->removeEventFilter(m_pWindow);
    qvoGiveUpReaderWaits(false);
}

// The window system's close (the window's x) while the window's own close
// runs reaches no close event: Qt takes it for the close under way and takes
// the window away at once, while that close still waits for what it writes
// and goes on afterwards. It is refused; the close under way decides.
bool QvoMainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && watched == windowHandle()) {
        event->ignore();
        if (!qvoReaderWaits().isEmpty())
            showReaderWaitBox();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}
