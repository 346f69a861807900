// The established TCP connections a process holds to a port of 127.0.0.1:
// its socket descriptors matched against the kernel's connection table.
#ifndef TCPCONNECTIONS_H
#define TCPCONNECTIONS_H

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>

namespace kelvo {

// -1 when the process's table cannot be read.
inline int connectionsTo(qint64 pid, quint16 port)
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
    const QString remote = QStringLiteral("0100007F:%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QStringList fields = QString::fromLatin1(line).simplified().split(' ');
        // sl local remote state ... uid timeout inode
        if (fields.size() > 9 && fields[2] == remote && fields[3] == QLatin1String("01") && sockets.contains(fields[9]))
            ++count;
    }
    return count;
}

} // namespace kelvo

#endif // TCPCONNECTIONS_H
