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

#include <unistd.h>

QvoFileLogger::QvoFileLogger(const QString& fileName, QvoOutputModel* model, QObject* parent)
    : QObject(parent)
    , m_pModel(model)
    , m_pFile(new QFile(fileName, this))
    , m_strFileName(fileName)
    , m_iStalledWait(qvoStalledReaderWait())
{
    connect(m_pModel, &QvoOutputModel::sigBatchArrived, this, &QvoFileLogger::sltAddEntries);
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(FlushDelay);
    connect(&m_flushTimer, &QTimer::timeout, this, &QvoFileLogger::sltFlush);
    // Kept while it empties: a block's characters are not allocated anew.
    m_gathered.reserve(WriterBlock);
    const bool special = qvoIsSpecialFile(fileName);
    const bool opened =
        special ? openInPlace() : qvoOpenRegularFile(m_strFileName, *m_pFile, QIODevice::WriteOnly, &m_strError);
    if (!opened) {
        fail();
        return;
    }
    m_bOpen = true;
    if (special) {
        const int descriptor = int(m_pFile->handle());
        m_pWriter = QThread::create([this, descriptor] { writeQueued(descriptor); });
        m_pWriter->start();
    }
}

QvoFileLogger::~QvoFileLogger()
{
    // What is left goes on to the reader first, the wait watching for a
    // termination signal.
    waitUntilWritten();
    if (!m_pWriter)
        return;
    {
        QMutexLocker lock(&m_mutex);
        m_bFinishing = true;
        m_queuedOrFinishing.wakeOne();
    }
    m_pWriter->wait();
    delete m_pWriter;
}

// A device, a named pipe or a stream (-o /dev/stdout) is written as it is:
// the redirection of the shell is kept, a file opened for appending is
// appended to.
bool QvoFileLogger::openInPlace()
{
    const int descriptor = qvoOpenInPlace(m_strFileName, &m_strError);
    if (descriptor < 0)
        return false;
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

void QvoFileLogger::sltAddEntries(const QStringList& lines)
{
    m_iUnbatched = 0;
    if (!m_bOpen)
        return;
    for (const QString& line : lines) {
        m_gathered += line;
        m_gathered += QLatin1Char('\n');
    }
    m_iGathered = m_gathered.size();
    // A script's evaluation turns the events now and then: the timer fires
    // also while it prints.
    if (m_gathered.size() >= WriterBlock)
        sltFlush();
    else if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void QvoFileLogger::sltFlush()
{
    m_flushTimer.stop();
    if (m_gathered.isEmpty())
        return;
    // In the locale's encoding, as a text stream writes it.
    QByteArray bytes = QTextCodec::codecForLocale()->fromUnicode(m_gathered);
    bool written = true;
    if (m_pWriter) {
        // The encoder makes room for the longest encoding; what waits for a
        // slow reader holds no more than its bytes.
        bytes.squeeze();
        QMutexLocker lock(&m_mutex);
        if (!m_bWriterEnded)
            queue(bytes);
        // A writer at work takes the block when it is done.
        if (!m_bWriting)
            m_queuedOrFinishing.wakeOne();
    } else if (m_bOpen) {
        written = qvoWriteWhole(int(m_pFile->handle()), bytes.constData(), bytes.size(), m_iStalledWait, &m_strError);
    }
    // A long line's room is not kept.
    if (m_gathered.capacity() > 2 * WriterBlock) {
        m_gathered = QString();
        m_gathered.reserve(WriterBlock);
    }
    m_gathered.resize(0);
    m_iGathered = 0;
    if (!written)
        fail();
}

QString QvoFileLogger::problem()
{
    sltFlush();
    return m_strProblem;
}

// In blocks, what is left of a piece shows as it goes. A piece holds up to
// a block and a half: lines gathered to a little over a block, or added to
// the newest piece the writer has not taken, are not written in two. The
// piece the writer has taken stays as it is.
void QvoFileLogger::queue(const QByteArray& bytes)
{
    const int most = WriterBlock * 3 / 2;
    const bool newestTaken = m_bWriting && m_queued.size() == 1;
    int start = 0;
    if (!m_queued.isEmpty() && !newestTaken && m_queued.last().size() + bytes.size() <= most) {
        m_queued.last().append(bytes);
        start = bytes.size();
    }
    while (start < bytes.size()) {
        const int piece = bytes.size() - start <= most ? bytes.size() - start : WriterBlock;
        m_queued.append(bytes.mid(start, piece));
        start += piece;
    }
    m_iBacklog += bytes.size();
}

// The writer's thread: what is queued, in turn, until the logger goes, a
// write fails or is given up.
void QvoFileLogger::writeQueued(int descriptor)
{
    QMutexLocker lock(&m_mutex);
    while (!m_queued.isEmpty() || !m_bFinishing) {
        if (m_queued.isEmpty()) {
            m_queuedOrFinishing.wait(&m_mutex);
            continue;
        }
        const QByteArray bytes = m_queued.first();
        m_bWriting = true;
        lock.unlock();
        QString error;
        const bool written =
            qvoWriteWhole(descriptor, bytes.constData(), bytes.size(), m_iStalledWait, &error, &m_bGiveUp);
        lock.relock();
        m_bWriting = false;
        if (written) {
            m_queued.removeFirst();
            m_iBacklog -= bytes.size();
        }
        if (m_iWaitingForWriter > 0)
            m_written.wakeAll();
        if (!written) {
            m_strWriterError = m_bGiveUp
                ? tr("%1: %2 KB not written").arg(m_strGivenUpFor).arg((m_iBacklog + 1023) / 1024)
                : error;
            QMetaObject::invokeMethod(this, &QvoFileLogger::sltWriterFailed, Qt::QueuedConnection);
            break;
        }
    }
    m_queued.clear();
    m_iBacklog = 0;
    m_bWriterEnded = true;
    m_written.wakeAll();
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
    sltFlush();
    if (!m_pWriter)
        return;
    // No event loop turns here: the wait looks for a termination signal now
    // and then, and gives a reader that took nothing since it up.
    QvoSignalWatch signal;
    QMutexLocker lock(&m_mutex);
    for (qint64 left = m_iBacklog; (!m_queued.isEmpty() || m_bWriting) && !m_bWriterEnded;) {
        if (!m_bGiveUp && signal.ended()) {
            m_strGivenUpFor = QvoSignalWatch::text();
            m_bGiveUp = true;
            m_queuedOrFinishing.wakeOne();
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
    return m_pWriter ? m_iBacklog + m_iGathered : 0;
}

void QvoFileLogger::giveUp()
{
    QMutexLocker lock(&m_mutex);
    m_strGivenUpFor = qvoReaderWaitsGivenUp() ? qvoReaderWaitsGivenUpText() : tr("given up while the window closed");
    m_bGiveUp = true;
    m_queuedOrFinishing.wakeOne();
}

void QvoFileLogger::keepBacklogBounded()
{
    if (!m_pWriter || held() <= MaxBacklog)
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
    if (!m_pWriter)
        return true;
    if (held() + added <= MaxBacklog) {
        m_iUnbatched += added;
        return true;
    }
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
    return backlog() + m_iUnbatched;
}
