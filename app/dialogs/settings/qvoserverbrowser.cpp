#include "qvoserverbrowser.h"

namespace
{
QvoServerBrowser::Factory& factory()
{
    static QvoServerBrowser::Factory installed;
    return installed;
}
} // namespace

void QvoServerBrowser::setFactory(Factory made)
{
    factory() = std::move(made);
}

bool QvoServerBrowser::isAvailable()
{
    return static_cast<bool>(factory());
}

QvoServerBrowser* QvoServerBrowser::create(QvoWexProject* project, QObject* parent)
{
    return factory() ? factory()(project, parent) : nullptr;
}

QvoServerBrowser::QvoServerBrowser(QObject* parent)
    : QObject(parent)
{
}

QvoServerBrowser::~QvoServerBrowser() = default;
