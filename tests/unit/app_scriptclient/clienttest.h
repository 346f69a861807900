#ifndef CLIENTTEST_H
#define CLIENTTEST_H

#include <QString>
#include <QStringList>

#include "recordingapplication.h"
#include "typetablefixture.h"

// A script engine with every script class over the application's type
// table, and the Trace log the client classes write into.
class ClientTest : public TypeTableTest
{
protected:
    // The code of the UaStatusCode the expression gives.
    quint32 code(const QString& expression);
    // "source: message" of every log entry at the level.
    QStringList logged(QvoLogLevel level) const;

    RecordingApplication m_application;
};

// An address on 127.0.0.1 where nothing listens.
QString closedPortUrl();

#endif // CLIENTTEST_H
