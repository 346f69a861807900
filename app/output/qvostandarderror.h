#ifndef QVOSTANDARDERROR_H
#define QVOSTANDARDERROR_H

#include <QObject>
#include <QString>

#include <memory>

// The lines the program says on standard error while it runs, from any
// thread, written in order by a thread of their own, one write a line. A
// thread that serves peers never waits for whoever reads standard error:
// past MaxHeld bytes its lines are left out, and the next line written says
// how many and why. The window's thread waits, a bounded time, until its
// line is written.
class QvoStandardError : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 MaxHeld = 1024 * 1024;

    // The program's own, on STDERR_FILENO: one for the whole process, so
    // that it outlives every window and whatever logs while one goes.
    static QvoStandardError& instance();

    explicit QvoStandardError(int descriptor, QObject* parent = nullptr);
    // What is queued is written within the bounded wait or given up: a
    // reader that takes nothing never holds the end of the program.
    ~QvoStandardError() override;

    // Any thread.
    void say(const QString& line);
    // Qt's messages and the file functions' lines (qvoSayOnStandardError)
    // are said here from now on, until this goes: no writer of standard
    // error passes by the bound or the order.
    void takeMessages();
    // Where a run's results become final: what is held is written within
    // the bounded wait (none when the reader stalled already) or given up
    // and left out, so that takeLeftOut() counts it even when the reader
    // never takes lines again. The window's thread.
    void writeOrGiveUpHeld();
    // The lines left out since the last call: what a run's results count,
    // whether or not the reader takes lines again before the program ends.
    // With failure, why a write of one of them failed, if one did rather
    // than wait for a slow reader.
    qint64 takeLeftOut(QString* failure = nullptr);
    // Lines queued, being written or given up at the end: not yet said.
    qint64 held() const;

private:
    struct Queue;
    std::shared_ptr<Queue> m_pQueue;
};

#endif // QVOSTANDARDERROR_H
