#include "clienttest.h"

#include <QTcpServer>

quint32 ClientTest::code(const QString& expression)
{
    return eval(QStringLiteral("(%1).StatusCode >>> 0").arg(expression)).toUInt32();
}

QStringList ClientTest::logged(QvoLogLevel level) const
{
    QStringList lines;
    for (const RecordingApplication::Entry& entry : m_application.entries())
        if (entry.level == level)
            lines << entry.source + QStringLiteral(": ") + entry.message;
    return lines;
}

QString closedPortUrl()
{
    // A port that was free a moment ago: the connect is refused at once.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return QStringLiteral("opc.tcp://127.0.0.1:%1").arg(port);
}
