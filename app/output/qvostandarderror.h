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
    // A new run: its first line left out gives it its own Warning.
    void newRun();
    // Lines queued, being written or given up at the end: not yet said.
    qint64 held() const;

signals:
    // A line was left out for the first time in a run: the text its results
    // keep of it. Emitted on the thread that left it out.
    void sigIncomplete(const QString& text);

private:
    struct Queue;
    std::shared_ptr<Queue> m_pQueue;
};

#endif // QVOSTANDARDERROR_H
