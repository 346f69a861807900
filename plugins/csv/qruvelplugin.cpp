/*
 * Answers the storage engine's calls with constants and keeps no state, so a caller sees the same
 * refusal whatever it passes in.
 */
#include "qruvelplugin.h"

bool QRuvelPlugin::saveModel(QAbstractItemModel*, const QString&)
{
    return false;
}

bool QRuvelPlugin::loadModel(QAbstractItemModel*, const QString&)
{
    return false;
}

bool QRuvelPlugin::saveProject(QvoWexProject*)
{
    return false;
}

bool QRuvelPlugin::loadProject(QvoWexProject*)
{
    return false;
}

void QRuvelPlugin::setMapping()
{
}

// The caller's string comes back unchanged.
void QRuvelPlugin::setBackend(QString&)
{
}

QString QRuvelPlugin::name() const
{
    return QStringLiteral("QRuvelPlugin");
}

QString QRuvelPlugin::version() const
{
    return QStringLiteral("1.0.0.18");
}
