// A port on 127.0.0.1 for a server that a test starts later, in another
// object or process. The kernel's own choice (port 0) comes from the range
// it also gives the client ends of connections: with tests connecting by
// the thousand beside this one, such a port may be the far end of someone's
// connection by the time the server binds it. A port below that range is
// taken only by a listener that asks for it.
#ifndef FREEPORT_H
#define FREEPORT_H

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>

#include <random>

namespace kelvo {

inline quint16 freeListenPort()
{
    int firstEphemeral = 32768;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly)) {
        const int first = range.readAll().simplified().split(' ').value(0).toInt();
        if (first > 0)
            firstEphemeral = first;
    }
    const int lowest = 10000;
    if (firstEphemeral > lowest + 1000) {
        static std::mt19937 random{std::random_device{}()};
        std::uniform_int_distribution<int> ports(lowest, firstEphemeral - 1);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const auto port = static_cast<quint16>(ports(random));
            QTcpServer probe;
            if (probe.listen(QHostAddress::LocalHost, port))
                return port;
        }
    }
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace kelvo

#endif // FREEPORT_H
