#ifndef QVOFILELOGGER_H
#define QVOFILELOGGER_H

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSemaphore>
#include <QWaitCondition>

#include <atomic>

class QTextCodec;
class QThread;
class QvoOutputModel;

// Writes every Script Output line into a file, one line each in arrival order:
// the record of an unattended run. Lines the view drops for its maximum or
// removes by Clear stay in the file. They are taken as the model gets them
// and written in blocks, never one system call a line: a block goes as it
// fills, what is left of one within FlushDelay of its first line on the
// clock of a writer thread of the logger's own, whatever the window's
// thread does meanwhile (a blocking wait, one long step of a script), so
// that a run killed then leaves its lines but the newest in the file.
class QvoFileLogger : public QObject
{
    Q_OBJECT

public:
    // Creates or replaces the file; a device, named pipe or stream is
    // written in place (see qvoIsSpecialFile). A file that cannot be opened
    // or written is reported once as a file not written, which fails the
    // run, and the logger writes nothing more.
    QvoFileLogger(const QString& fileName, QvoOutputModel* model, QObject* parent);
    ~QvoFileLogger() override;

    bool isOpen() const { return m_bOpen; }
    // One line, gathered for the writer. Any thread; the model calls it as
    // the line arrives.
    void add(const QString& line);
    // Why the file is not written whole; empty while it is. A regular
    // file's lines gathered are written first.
    QString problem();
    QString fileName() const { return m_strFileName; }
    // Waits until the lines gathered are written, or have failed: a
    // device's, pipe's or stream's as long as its reader takes something
    // within the time a window waits for it (for ever in a hidden run, and
    // within the waits a termination signal leaves, see QvoSignalWatch).
    void waitUntilWritten();
    // What the writer of a device, pipe or stream holds and has not written
    // yet, the lines gathered for it included, in bytes; 0 for any other
    // file. Any thread.
    qint64 backlog();
    // The most Script Output holds for the writer, the lines gathered for
    // it included, before the window's printing waits for it; lines of
    // other threads are left out past it only for a device, pipe or stream.
    static const qint64 MaxBacklog = 8 * 1024 * 1024;
    // Called on the window's thread after its lines were handed on: past
    // MaxBacklog the caller waits, with the event loop turning, until the
    // writer has taken enough, the write failed or is given up, or
    // endWait() ends the wait.
    void keepBacklogBounded();
    // Any thread but the window's, which must not wait for the reader:
    // whether a line of that many characters fits in MaxBacklog. One that
    // does not is left out of Script Output and counted.
    bool admit(qint64 added);
    // Says, once, how many lines were left out since it last said so and
    // why; empty when none were. Any thread.
    QString takeLeftOutNote();
    // A new run: its first line left out emits sigIncomplete again.
    void newRun() { m_bIncomplete = false; }
    // Ends the wait of keepBacklogBounded now under way (a script stopped):
    // what is held goes on to the reader.
    void endWait();
    // What is left is not written; the write fails and says so: given up
    // for what the window's word to give its waits up names, else as the
    // window closes.
    void giveUp();

public slots:
    // Reports the problem unless it was reported before. The writer's
    // failure is learnt on its own thread: the report follows from the
    // event loop, or from whoever asks for the problem last.
    void reportProblem();

signals:
    // The first line of a run was left out: Script Output is incomplete.
    // Emitted on the thread that left it out.
    void sigIncomplete(const QString& text);

private slots:
    void sltWriterFailed();

private:
    bool openInPlace();
    // With m_mutex held: what was gathered is written or queued now.
    void takeGathered();
    // Wakes the writer; any thread.
    void poke();
    // The writer's thread: sleeps until the lines gathered are due, or
    // until it is woken; true when it rested RestDelay with large room.
    bool sleep(bool large);
    // The writer's thread, with m_mutex held: the first piece queued.
    void writeFirst(QMutexLocker& lock, int descriptor);
    // With m_mutex held.
    void queue(const QByteArray& bytes);
    void fail();
    void writeQueued(int descriptor);
    // What keepBacklogBounded bounds: what the writer holds and the lines
    // gathered for it.
    qint64 held();

    // The most lines are gathered to before the writer takes them, and the
    // pieces it writes into a device, pipe or stream in turn.
    static const int WriterBlock = 65536;
    // A block up to this long goes in one piece rather than in two.
    static const int WholePiece = WriterBlock * 3 / 2;
    // The longest a line waits for its block to fill, in milliseconds: the
    // file grows while a script prints.
    static const int FlushDelay = 100;
    // The writer gives the room of a long line back once no line came for
    // this long, in milliseconds: lines that keep coming reuse it.
    static const int RestDelay = 1000;

    QPointer<QvoOutputModel> m_pModel;
    QFile* m_pFile;
    // The file opened through a descriptor has no name of its own.
    const QString m_strFileName;
    // A device, pipe or stream, which a reader takes from.
    bool m_bSpecial = false;
    bool m_bOpen = false;
    // The locale's, taken where the logger is made.
    QTextCodec* m_pCodec;
    // Lines not written or queued yet, with m_mutex held; how many
    // characters, for any thread; when they are due (the deadline of a
    // QDeadlineTimer, 0 while there are none).
    QString m_gathered;
    std::atomic<qint64> m_iGathered{0};
    std::atomic<qint64> m_iFlushBy{0};
    // Why the file failed, where the file itself cannot tell.
    QString m_strError;
    QString m_strProblem;
    bool m_bReported = false;

    // A reader that stalls never holds up the window: what it has not
    // taken yet waits here, in pieces of at most a block, bounded in a
    // hidden run as in a window someone sees.
    QThread* m_pWriter = nullptr;
    QMutex m_mutex;
    // What wakes the writer: released once poked.
    QSemaphore m_wake;
    // The flags of a description of the logger's own, or -1.
    int m_iOwnFlags = -1;
    QWaitCondition m_written;
    // Who waits on m_written: the writer wakes nobody else.
    int m_iWaitingForWriter = 0;
    QList<QByteArray> m_queued;
    // Of the first block queued, the bytes written.
    int m_iFirstWritten = 0;
    // Queued and being written; changed with m_mutex held, read by any
    // thread.
    std::atomic<qint64> m_iBacklog{0};
    // Left out since the last note said so.
    std::atomic<qint64> m_iLeftOut{0};
    std::atomic<bool> m_bIncomplete{false};
    // Counts endWait() calls: a wait ends when it changes.
    int m_iWaitEnds = 0;
    std::atomic<bool> m_bGiveUp{false};
    QString m_strGivenUpFor;
    // Writing, with m_mutex let go.
    bool m_bWriting = false;
    // Waiting for a first line: the one that comes wakes it.
    std::atomic<bool> m_bWriterIdle{false};
    bool m_bFinishing = false;
    bool m_bWriterEnded = false;
    QString m_strWriterError;
    const int m_iStalledWait;
};

#endif // QVOFILELOGGER_H
