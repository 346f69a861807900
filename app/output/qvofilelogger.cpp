#include "qvofilelogger.h"

#include "qvoapplicationinterface.h"
#include "qvooutputmodel.h"
#include "qvoreaderwait.h"
#include "qvosavefile.h"
#include "qvouserfile.h"

#include <QDir>
#include <QEventLoop>
#include <QTextCodec>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

QvoFileLogger::QvoFileLogger(const QString& fileName, QvoOutputModel* model, QObject* parent)
    : QObject(parent)
    , m_pModel(model)
    , m_pFile(new QFile(fileName, this))
    , m_strFileName(fileName)
    , m_bSpecial(qvoIsSpecialFile(fileName))
    , m_pCodec(QTextCodec::codecForLocale())
    , m_iStalledWait(qvoStalledReaderWait())
{
    // Kept while it empties: a block's characters are not allocated anew.
    m_gathered.reserve(WriterBlock);
    const bool opened = m_bSpecial ? openInPlace()
                                   : qvoOpenRegularFile(m_strFileName, *m_pFile, QIODevice::WriteOnly, &m_strError);
    if (!opened) {
        fail();
        return;
    }
    m_bOpen = true;
    const int descriptor = int(m_pFile->handle());
    m_pWriter = QThread::create([this, descriptor] { writeQueued(descriptor); });
    m_pWriter->start();
    m_pModel->setFileLogger(this);
}

QvoFileLogger::~QvoFileLogger()
{
    // No line comes in any more once this returns.
    if (m_pModel)
        m_pModel->setFileLogger(nullptr);
    // What is left goes on to the reader first, the wait watching for a
    // termination signal.
    waitUntilWritten();
    if (!m_pWriter)
        return;
    {
        QMutexLocker lock(&m_mutex);
        m_bFinishing = true;
        poke();
    }
    m_pWriter->wait();
    delete m_pWriter;
}

// A device, a named pipe or a stream (-o /dev/stdout) is written as it is:
// the redirection of the shell is kept, a file opened for appending is
// appended to.
bool QvoFileLogger::openInPlace()
{
    bool own = false;
    const int descriptor = qvoOpenInPlace(m_strFileName, &m_strError, &own);
    if (descriptor < 0)
        return false;
    // Looked at once: nobody else changes them.
    m_iOwnFlags = own ? ::fcntl(descriptor, F_GETFL) : -1;
    if (m_pFile->open(descriptor, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
        return true;
    ::close(descriptor);
    return false;
}

void QvoFileLogger::fail()
{
    m_bOpen = false;
    m_strProblem = tr("Cannot write the Script Output file \"%1\": %2")
                       .arg(QDir::toNativeSeparators(m_strFileName),
                            m_strError.isEmpty() ? m_pFile->errorString() : m_strError);
    QMetaObject::invokeMethod(this, &QvoFileLogger::reportProblem, Qt::QueuedConnection);
}

void QvoFileLogger::reportProblem()
{
    if (m_strProblem.isEmpty() || m_bReported)
        return;
    m_bReported = true;
    qvoReportFileNotWritten(m_strProblem, QStringLiteral("QvoFileLogger"));
}

void QvoFileLogger::add(const QString& line)
{
    QMutexLocker lock(&m_mutex);
    if (m_bWriterEnded || !m_pWriter)
        return;
    // A block is no larger than a pipe holds: a reader that keeps up takes
    // it in one write.
    if (!m_gathered.isEmpty() && m_gathered.size() + line.size() >= WriterBlock)
        takeGathered();
    const bool first = m_gathered.isEmpty();
    if (first)
        m_iFlushBy = QDeadlineTimer(FlushDelay).deadline();
    m_gathered += line;
    m_gathered += QLatin1Char('\n');
    m_iGathered = m_gathered.size();
    // A block goes on from whoever fills it, as a script prints; the
    // writer's clock takes what is left of one.
    if (m_gathered.size() >= WriterBlock)
        takeGathered();
    else if (first && m_bWriterIdle)
        poke();
}

void QvoFileLogger::poke()
{
    // A system call only when the writer sleeps on it.
    m_wake.release();
}

QString QvoFileLogger::problem()
{
    {
        QMutexLocker lock(&m_mutex);
        takeGathered();
    }
    sltWriterFailed();
    return m_strProblem;
}

// A regular file is written at once, which waits for nobody; a device's,
// pipe's or stream's block is queued for the writer.
void QvoFileLogger::takeGathered()
{
    if (m_gathered.isEmpty() || m_bWriterEnded)
        return;
    // In the locale's encoding, as a text stream writes it.
    QByteArray bytes = m_pCodec->fromUnicode(m_gathered);
    m_gathered.resize(0);
    m_iGathered = 0;
    m_iFlushBy = 0;
    if (m_bSpecial) {
        // The encoder makes room for the longest encoding; what waits for a
        // slow reader holds no more than its bytes.
        bytes.squeeze();
        queue(bytes);
        // A writer at work takes the block when it is done.
        if (!m_bWriting)
            poke();
        return;
    }
    QString error;
    if (qvoWriteWhole(int(m_pFile->handle()), bytes.constData(), bytes.size(), QvoRegularFileWrite, &error))
        return;
    m_strWriterError = error;
    m_bWriterEnded = true;
    poke();
    QMetaObject::invokeMethod(this, &QvoFileLogger::sltWriterFailed, Qt::QueuedConnection);
}

// A block is queued as it was encoded, never copied into pieces: the writer
// takes it a piece at a time (see writeFirst). Lines gathered to a little
// over a block, or added to the newest block the writer has not taken, make
// one block of at most a block and a half, which goes in one piece. The
// block the writer has taken stays as it is.
void QvoFileLogger::queue(const QByteArray& bytes)
{
    const bool newestTaken = m_bWriting && m_queued.size() == 1;
    if (!m_queued.isEmpty() && !newestTaken && m_queued.last().size() + bytes.size() <= WholePiece)
        m_queued.last().append(bytes);
    else
        m_queued.append(bytes);
    m_iBacklog += bytes.size();
}

// The writer's thread: lines gathered for FlushDelay, and what is queued,
// in turn, until the logger goes, a write fails or is given up.
void QvoFileLogger::writeQueued(int descriptor)
{
    for (;;) {
        bool large = false;
        {
            QMutexLocker lock(&m_mutex);
            const qint64 by = m_iFlushBy;
            if (!m_gathered.isEmpty() && (m_bFinishing || QDeadlineTimer::current().deadline() >= by))
                takeGathered();
            if (!m_bWriterEnded && !m_queued.isEmpty()) {
                writeFirst(lock, descriptor);
                continue;
            }
            if (m_bWriterEnded || (m_bFinishing && m_gathered.isEmpty()))
                break;
            large = m_gathered.isEmpty() && m_gathered.capacity() > 2 * WriterBlock;
        }
        // At rest, the room of a long line goes back; lines that keep
        // coming reuse it.
        if (sleep(large)) {
            QMutexLocker lock(&m_mutex);
            if (m_gathered.isEmpty()) {
                m_gathered = QString();
                m_gathered.reserve(WriterBlock);
            }
        }
    }
    QMutexLocker lock(&m_mutex);
    m_queued.clear();
    m_iFirstWritten = 0;
    m_iBacklog = 0;
    m_gathered.resize(0);
    m_iGathered = 0;
    m_iFlushBy = 0;
    m_bWriterEnded = true;
    m_written.wakeAll();
}

// Sleeps without a lock, which the lines that come take: only a first line
// after a rest, a block queued, a failure or the end wake it, and a block
// written meanwhile puts off when the lines left are due.
bool QvoFileLogger::sleep(bool large)
{
    for (;;) {
        const qint64 by = m_iFlushBy;
        int timeout = large ? RestDelay : -1;
        if (by != 0) {
            timeout = int(qBound<qint64>(0, by - QDeadlineTimer::current().deadline(), FlushDelay));
            if (timeout == 0)
                return false;
        } else {
            // Said before the look: a first line after it finds the writer
            // idle and wakes it.
            m_bWriterIdle = true;
            if (m_iFlushBy != 0) {
                m_bWriterIdle = false;
                continue;
            }
        }
        const bool woken = m_wake.tryAcquire(1, timeout);
        m_bWriterIdle = false;
        if (woken) {
            // Pokes that came while it was awake are answered by this look.
            m_wake.tryAcquire(m_wake.available());
            return false;
        }
        if (by == 0)
            return large;
        if (m_iFlushBy == by || m_iFlushBy == 0)
            return false;
    }
}

void QvoFileLogger::writeFirst(QMutexLocker& lock, int descriptor)
{
    // Shares the block's bytes; in pieces of a block, so that what is left
    // of a long line shows as it goes.
    const QByteArray block = m_queued.first();
    const int left = block.size() - m_iFirstWritten;
    const int piece = left <= WholePiece ? left : WriterBlock;
    const char* start = block.constData() + m_iFirstWritten;
    m_bWriting = true;
    lock.unlock();
    QString error;
    const bool written =
        qvoWriteWhole(descriptor, start, piece, m_iStalledWait, &error, &m_bGiveUp, QString(), m_iOwnFlags);
    lock.relock();
    m_bWriting = false;
    if (written) {
        m_iBacklog -= piece;
        m_iFirstWritten += piece;
        if (m_iFirstWritten == block.size()) {
            m_queued.removeFirst();
            m_iFirstWritten = 0;
        }
    }
    if (m_iWaitingForWriter > 0)
        m_written.wakeAll();
    if (written)
        return;
    // A termination signal gives the write up by itself on this thread too:
    // what is left is all that is held.
    const bool signalled = !m_bGiveUp && error.startsWith(QvoSignalWatch::text());
    m_strWriterError = m_bGiveUp || signalled ? tr("%1: %2 KB not written")
                                                    .arg(signalled ? QvoSignalWatch::text() : m_strGivenUpFor)
                                                    .arg((m_iBacklog + m_iGathered + 1023) / 1024)
                                              : error;
    m_bWriterEnded = true;
    QMetaObject::invokeMethod(this, &QvoFileLogger::sltWriterFailed, Qt::QueuedConnection);
}

void QvoFileLogger::sltWriterFailed()
{
    QMutexLocker lock(&m_mutex);
    if (!m_bOpen || m_strWriterError.isEmpty())
        return;
    m_strError = m_strWriterError;
    lock.unlock();
    fail();
}

void QvoFileLogger::waitUntilWritten()
{
    if (!m_pWriter)
        return;
    // No event loop turns here: the wait looks for a termination signal now
    // and then, and gives a reader that took nothing since it up.
    QvoSignalWatch signal;
    QMutexLocker lock(&m_mutex);
    takeGathered();
    for (qint64 left = m_iBacklog; (!m_queued.isEmpty() || m_bWriting) && !m_bWriterEnded;) {
        if (!m_bGiveUp && signal.ended()) {
            m_strGivenUpFor = QvoSignalWatch::text();
            m_bGiveUp = true;
        }
        ++m_iWaitingForWriter;
        m_written.wait(&m_mutex, 100);
        --m_iWaitingForWriter;
        if (m_iBacklog != left)
            signal.moved();
        left = m_iBacklog;
    }
    lock.unlock();
    sltWriterFailed();
}

qint64 QvoFileLogger::backlog()
{
    return m_bSpecial ? held() : 0;
}

void QvoFileLogger::giveUp()
{
    QMutexLocker lock(&m_mutex);
    m_strGivenUpFor = qvoReaderWaitsGivenUp() ? qvoReaderWaitsGivenUpText() : tr("given up while the window closed");
    m_bGiveUp = true;
    poke();
}

void QvoFileLogger::keepBacklogBounded()
{
    if (held() <= MaxBacklog)
        return;
    // A close meanwhile waits for this wait, and may give it up; Stop ends it.
    const int waitEnds = m_iWaitEnds;
    QvoReaderWait wait(m_strFileName, held());
    QEventLoop loop;
    QTimer timer;
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(50);
    for (qint64 left = held(); left > MaxBacklog && m_iWaitEnds == waitEnds; left = held()) {
        if (wait.givenUp())
            giveUp();
        wait.setLeft(left);
        // An event loop that quits at once: the program is closing.
        if (loop.exec() == -1)
            break;
    }
}

bool QvoFileLogger::admit(qint64 added)
{
    if (!m_bSpecial || held() + added <= MaxBacklog)
        return true;
    ++m_iLeftOut;
    if (!m_bIncomplete.exchange(true))
        emit sigIncomplete(tr("Script Output is incomplete: lines were left out because the program reading \"%1\" "
                              "took them too slowly")
                               .arg(QDir::toNativeSeparators(m_strFileName)));
    return false;
}

QString QvoFileLogger::takeLeftOutNote()
{
    // Looked at for every line: a read costs less than an exchange.
    if (m_iLeftOut.load(std::memory_order_relaxed) == 0)
        return QString();
    const qint64 leftOut = m_iLeftOut.exchange(0);
    if (leftOut == 0)
        return QString();
    return tr("%1 lines were left out here: the program reading \"%2\" took them too slowly")
        .arg(leftOut)
        .arg(QDir::toNativeSeparators(m_strFileName));
}

void QvoFileLogger::endWait()
{
    ++m_iWaitEnds;
}

qint64 QvoFileLogger::held()
{
    return m_iBacklog + m_iGathered;
}
