#include "qvostandarderror.h"

#include "qvosavefile.h"

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include <unistd.h>

namespace
{
// How long the window's thread waits for room, and the end of the program
// for what is queued.
constexpr std::chrono::milliseconds s_wait(QvoUnattendedPipeReaderWait);

// The one that takes Qt's messages, and whom it took them from.
std::atomic<QvoStandardError*> s_pTaker{nullptr};
QtMessageHandler s_previousHandler = nullptr;
thread_local bool s_bSaying = false;

void sayLine(const QString& line)
{
    if (QvoStandardError* taker = s_pTaker.load())
        taker->say(line);
}

void sayMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    QvoStandardError* taker = s_pTaker.load();
    // A fatal message is on standard error before the process ends, as Qt
    // writes it; one given while a line is being said would wait for itself.
    if (!taker || type == QtFatalMsg || s_bSaying)
        return s_previousHandler(type, context, message);
    s_bSaying = true;
    taker->say(qFormatLogMessage(type, context, message));
    s_bSaying = false;
}
} // namespace

// Shared with the writer thread, which may still be inside a write nobody
// takes when the program ends: the process ends it there.
struct QvoStandardError::Queue
{
    explicit Queue(int descriptor) : descriptor(descriptor) {}

    const int descriptor;
    std::mutex mutex;
    std::condition_variable changed;
    struct Line
    {
        QByteArray bytes;
        // A note's: the lines it counts, which go to the next note should
        // it be given up; 0 for a line said.
        qint64 notes = 0;
    };
    std::deque<Line> lines;
    // Queued and being written.
    qint64 bytes = 0;
    // Lines ever queued, and ever written or given up.
    quint64 queued = 0;
    quint64 written = 0;
    // Left out since the note on standard error, and since the last count
    // taken for the results.
    qint64 leftOut = 0;
    qint64 leftOutUntaken = 0;
    // Why the newest line left out was refused, where a write failed rather
    // than was given up; until the results take it.
    QString failure;
    // A wait of the window's thread ran out: it waits again only once the
    // reader took a line.
    bool stalled = false;
    bool ending = false;
    std::atomic<bool> giveUp{false};

    // Where lines were left out, says how many and why. Locked.
    void noteLeftOut()
    {
        if (leftOut == 0)
            return;
        const QByteArray note = QCoreApplication::translate("QvoStandardError",
                                                            "kelvo: %1 lines were left out here: the program reading "
                                                            "standard error took them too slowly")
                                    .arg(leftOut)
                                    .toLocal8Bit()
            + '\n';
        push(note, std::exchange(leftOut, 0));
    }

    void push(const QByteArray& line, qint64 notes = 0)
    {
        lines.push_back({line, notes});
        bytes += line.size();
        ++queued;
        changed.notify_all();
    }

    // A line that will not be written: counted where it is noted, and in
    // the results unless it is a note itself. Locked.
    void leaveOut(const Line& line)
    {
        bytes -= line.bytes.size();
        ++written;
        leftOut += line.notes > 0 ? line.notes : 1;
        if (line.notes == 0)
            ++leftOutUntaken;
    }

    void write()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return ending || !lines.empty(); });
            if (lines.empty())
                return;
            const Line line = lines.front();
            lock.unlock();
            QString reason;
            // As long as the reader takes nothing, unless the line is given up.
            const bool whole = qvoWriteWhole(descriptor, line.bytes.constData(), line.bytes.size(),
                                             std::numeric_limits<int>::max(), &reason, &giveUp);
            lock.lock();
            lines.pop_front();
            if (!whole) {
                // A line the descriptor refused is no more said than one
                // given up.
                if (!giveUp)
                    failure = reason;
                leaveOut(line);
            } else {
                bytes -= line.bytes.size();
                ++written;
                stalled = false;
                // The reader takes lines again: it learns of those left out
                // even when no other line follows.
                if (lines.empty())
                    noteLeftOut();
            }
            // A line given up ends only its own write, until the end.
            if (!ending)
                giveUp = false;
            changed.notify_all();
        }
    }
};

QvoStandardError& QvoStandardError::instance()
{
    static QvoStandardError error(STDERR_FILENO);
    return error;
}

QvoStandardError::QvoStandardError(int descriptor, QObject* parent)
    : QObject(parent)
    , m_pQueue(std::make_shared<Queue>(descriptor))
{
    std::thread([queue = m_pQueue] { queue->write(); }).detach();
}

QvoStandardError::~QvoStandardError()
{
    QvoStandardError* self = this;
    if (s_pTaker.compare_exchange_strong(self, nullptr)) {
        qvoSetStandardErrorSink(nullptr);
        qInstallMessageHandler(s_previousHandler);
    }
    std::unique_lock<std::mutex> lock(m_pQueue->mutex);
    m_pQueue->ending = true;
    m_pQueue->changed.notify_all();
    if (!m_pQueue->changed.wait_for(lock, s_wait, [this] { return m_pQueue->lines.empty(); })) {
        // Only the line being written stays: it is given up where the
        // descriptor lets it be, and the process ends it otherwise.
        m_pQueue->giveUp = true;
        while (m_pQueue->lines.size() > 1) {
            m_pQueue->bytes -= m_pQueue->lines.back().bytes.size();
            m_pQueue->lines.pop_back();
        }
    }
}

void QvoStandardError::say(const QString& text)
{
    const QByteArray line = text.toLocal8Bit() + '\n';
    Queue& queue = *m_pQueue;
    std::unique_lock<std::mutex> lock(queue.mutex);
    const bool window = QThread::currentThread() == thread();
    const auto fits = [&] { return queue.bytes + line.size() <= MaxHeld || queue.lines.empty(); };
    if (!fits() && window && !queue.stalled && !queue.changed.wait_for(lock, s_wait, fits))
        queue.stalled = true;
    if (!fits()) {
        ++queue.leftOut;
        ++queue.leftOutUntaken;
        return;
    }
    queue.noteLeftOut();
    queue.push(line);
    // The window's thread: its line is on standard error when it goes on,
    // as a direct write would be, unless the reader took nothing meanwhile.
    const quint64 mine = queue.queued;
    if (window && !queue.stalled
        && !queue.changed.wait_for(lock, s_wait, [&] { return queue.written >= mine; }))
        queue.stalled = true;
}

void QvoStandardError::takeMessages()
{
    if (s_pTaker.exchange(this) != nullptr)
        return;
    s_previousHandler = qInstallMessageHandler(sayMessage);
    qvoSetStandardErrorSink(sayLine);
}

void QvoStandardError::writeOrGiveUpHeld()
{
    Queue& queue = *m_pQueue;
    std::unique_lock<std::mutex> lock(queue.mutex);
    const auto said = [&] { return queue.lines.empty(); };
    if (said() || (!queue.stalled && queue.changed.wait_for(lock, s_wait, said)))
        return;
    queue.stalled = true;
    while (queue.lines.size() > 1) {
        queue.leaveOut(queue.lines.back());
        queue.lines.pop_back();
    }
    // The line being written ends at the writer's next look at the word,
    // counted as left out unless its last byte went out first.
    queue.giveUp = true;
    queue.changed.wait_for(lock, s_wait, said);
    // Where the reader takes lines again, it learns of them first.
    queue.noteLeftOut();
}

qint64 QvoStandardError::takeLeftOut(QString* failure)
{
    std::lock_guard<std::mutex> lock(m_pQueue->mutex);
    const QString refused = std::exchange(m_pQueue->failure, QString());
    if (failure)
        *failure = refused;
    return std::exchange(m_pQueue->leftOutUntaken, 0);
}

qint64 QvoStandardError::held() const
{
    std::lock_guard<std::mutex> lock(m_pQueue->mutex);
    return m_pQueue->bytes;
}
