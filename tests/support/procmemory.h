// What another process holds in memory, as /proc shows it: how tests bound
// what the real program keeps while a peer talks to it.
#ifndef PROCMEMORY_H
#define PROCMEMORY_H

#include <QByteArray>
#include <QFile>
#include <QString>

namespace kelvo {

// A size of /proc/<pid>/status ("VmRSS", "VmHWM") in bytes; -1 when absent.
inline qint64 memoryOf(qint64 pid, const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// The process's peak resident memory starts again from what it holds now.
inline bool resetPeak(qint64 pid)
{
    QFile clearRefs(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

} // namespace kelvo

#endif // PROCMEMORY_H
