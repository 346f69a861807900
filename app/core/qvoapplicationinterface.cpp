#include "qvoapplicationinterface.h"

#include <QAtomicPointer>

namespace
{
QAtomicPointer<QvoApplicationInterface> s_application;
}

QvoApplicationInterface::~QvoApplicationInterface() = default;

QvoStorageEngineInterface* QvoApplicationInterface::getStorageEngine(const QString&) const
{
    return nullptr;
}

QvoApplicationInterface* QvoApplicationInterface::instance()
{
    return s_application.loadAcquire();
}

void QvoApplicationInterface::setInstance(QvoApplicationInterface* application)
{
    s_application.storeRelease(application);
}

void qvoLog(QvoLogLevel level, const QString& message, const QString& source)
{
    if (QvoApplicationInterface* application = QvoApplicationInterface::instance())
        application->log(level, message, source);
}
