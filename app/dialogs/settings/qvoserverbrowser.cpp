/*
 * Decides which browser implementation callers of create get, and lets a browser outlive its owner
 * until its pending server call is over.
 */
#include "qvoserverbrowser.h"

#include "qvoaddressspacebrowser.h"

namespace
{
QvoServerBrowser::Factory& factory()
{
    // Built on first use and shared by the whole process; empty until setFactory fills it.
    static QvoServerBrowser::Factory installed;
    return installed;
}
} // namespace

void QvoServerBrowser::setFactory(Factory made)
{
    factory() = std::move(made);
}

QvoServerBrowser* QvoServerBrowser::create(QvoWexProject* project, QObject* parent)
{
    if (factory())
        return factory()(project, parent);
    return new QvoAddressSpaceBrowser(project, parent);
}

QvoServerBrowser::QvoServerBrowser(QObject* parent)
    : QObject(parent)
{
}

QvoServerBrowser::~QvoServerBrowser() = default;

void QvoServerBrowser::deleteWhenIdle()
{
    if (!isBusy())
    {
        delete this;
        return;
    }
    // The queued connection runs the check from the event loop, after the signalling code has
    // unwound. If another call has started by then, the connection stays and the next
    // sigCallReturned checks again.
    connect(this, &QvoServerBrowser::sigCallReturned, this, [this]() {
        if (!isBusy())
            deleteLater();
    }, Qt::QueuedConnection);
}
