// The TCP connections a process holds on 127.0.0.1: its socket descriptors
// matched against the kernel's connection table.
#ifndef TCPCONNECTIONS_H
#define TCPCONNECTIONS_H

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>

namespace kelvo {

// The states of the kernel's table the tests look for.
inline const QString kTcpEstablished = QStringLiteral("01");
// The peer has closed its side; the process has not yet.
inline const QString kTcpCloseWait = QStringLiteral("08");

namespace detail {

// Connections in `state` whose local (or remote) end is 127.0.0.1:port; -1
// when the process's table cannot be read.
inline int connectionsWith(qint64 pid, bool local, quint16 port, const QString& state)
{
    QSet<QString> sockets;
    QDirIterator fds(QStringLiteral("/proc/%1/fd").arg(pid), QDir::Files | QDir::System);
    while (fds.hasNext()) {
        const QString target = QFile::symLinkTarget(fds.next());
        if (target.contains(QLatin1String("socket:[")))
            sockets << target.section('[', 1).section(']', 0, 0);
    }
    QFile table(QStringLiteral("/proc/%1/net/tcp").arg(pid));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    int count = 0;
    const QString end = QStringLiteral("0100007F:%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QStringList fields = QString::fromLatin1(line).simplified().split(' ');
        // sl local remote state ... uid timeout inode
        if (fields.size() > 9 && fields[local ? 1 : 2] == end && fields[3] == state && sockets.contains(fields[9]))
            ++count;
    }
    return count;
}

} // namespace detail

// The established connections the process holds to a port; -1 when its
// table cannot be read.
inline int connectionsTo(qint64 pid, quint16 port)
{
    return detail::connectionsWith(pid, false, port, kTcpEstablished);
}

// The connections in `state` the process took in on its port; -1 when its
// table cannot be read.
inline int connectionsAt(qint64 pid, quint16 port, const QString& state)
{
    return detail::connectionsWith(pid, true, port, state);
}

} // namespace kelvo

#endif // TCPCONNECTIONS_H
