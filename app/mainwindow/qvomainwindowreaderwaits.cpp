// A close, or a new project, while a save or the Script Output waits below
// for the program reading it: nothing that wait uses is deleted under it.
#include "qvomainwindow.h"

#include "qvoreaderwait.h"
#include "qvoreaderwaitdialog.h"

#include <QApplication>
#include <QTimer>

bool QvoMainWindow::deferWhileReadersWait(std::function<void()> action)
{
    if (qvoReaderWaits().isEmpty())
        return false;
    // The newest request stands.
    m_deferredAction = std::move(action);
    if (!m_pDeferredTimer) {
        m_pDeferredTimer = new QTimer(this);
        connect(m_pDeferredTimer, &QTimer::timeout, this, &QvoMainWindow::runDeferredAction);
        m_pDeferredTimer->start(50);
    }
    showReaderWaitBox();
    return true;
}

void QvoMainWindow::showReaderWaitBox()
{
    if (m_pReaderWaitBox)
        return;
    // Not run here: the waits below go on only once this returns. Modal to
    // the window, whose commands wait with the close.
    auto* box = new QvoReaderWaitDialog(&qvoReaderWaits, []() { qvoGiveUpReaderWaits(); }, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_pReaderWaitBox = box;
    box->open();
}

// Runs the deferred action once the waits have ended and the code that
// waited has returned: nothing of it is on the stack while a box it opened
// afterwards (a failed save's message) is still up.
void QvoMainWindow::runDeferredAction()
{
    if (!qvoReaderWaits().isEmpty()) {
        // A new wait of the code below, unless the user gave them up.
        if (!m_pReaderWaitBox && !QApplication::activeModalWidget() && !qvoReaderWaitsGivenUp())
            showReaderWaitBox();
        return;
    }
    if (QApplication::activeModalWidget())
        return;
    delete m_pDeferredTimer;
    m_pDeferredTimer = nullptr;
    qvoGiveUpReaderWaits(false);
    const std::function<void()> action = std::move(m_deferredAction);
    m_deferredAction = nullptr;
    if (action)
        action();
}
