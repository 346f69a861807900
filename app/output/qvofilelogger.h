#ifndef QVOFILELOGGER_H
#define QVOFILELOGGER_H

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QTimer>
#include <QWaitCondition>

#include <atomic>

class QThread;
class QvoOutputModel;

// Writes every Script Output line into a file, one line each in arrival order:
// the record of an unattended run. Lines the view drops for its maximum or
// removes by Clear stay in the file. They are written in blocks, never one
// system call a line: a block goes as it fills, what is left of one within
// FlushDelay of its first line.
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
    // Why the file is not written whole; empty while it is. The lines
    // gathered go on first.
    QString problem();
    QString fileName() const { return m_strFileName; }
    // Waits until what was handed to the writer of a device, pipe or stream
    // is written, or has failed: as long as its reader takes something
    // within the time a window waits for it (for ever in a hidden run, or
    // QvoSignalledStallWait once a termination signal came).
    void waitUntilWritten();
    // What the writer of a device, pipe or stream holds and has not written
    // yet, the lines gathered for it included, in bytes; 0 for any other
    // file. Any thread.
    qint64 backlog();
    // The most Script Output holds for the reader of a device, pipe or
    // stream, the lines on their way to the writer included, before the
    // window's printing waits for it.
    static const qint64 MaxBacklog = 8 * 1024 * 1024;
    // Called on the window's thread after its lines were handed on: past
    // MaxBacklog the caller waits, with the event loop turning, until the
    // reader has taken enough, the write failed or is given up, or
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
    // Reports the problem unless it was reported before. A batch is written
    // with the model's lock held, where nothing may be reported: the report
    // follows from the event loop, or from whoever flushes the model last.
    void reportProblem();

signals:
    // The first line of a run was left out: Script Output is incomplete.
    // Emitted on the thread that left it out.
    void sigIncomplete(const QString& text);

private slots:
    void sltAddEntries(const QStringList& lines);
    void sltWriterFailed();
    // What was gathered goes to the file, or to the writer of a device,
    // pipe or stream, now.
    void sltFlush();

private:
    bool openInPlace();
    // With m_mutex held.
    void queue(const QByteArray& bytes);
    void fail();
    void writeQueued(int descriptor);
    // What keepBacklogBounded bounds: the writer's backlog and the lines on
    // their way to it.
    qint64 held();

    // The most lines are gathered to before they are written or handed to
    // the writer, and the pieces the writer takes in turn.
    static const int WriterBlock = 65536;
    // The longest a line waits for its block to fill, in milliseconds: the
    // file grows while a script prints.
    static const int FlushDelay = 100;

    QvoOutputModel* m_pModel;
    QFile* m_pFile;
    // The file opened through a descriptor has no name of its own.
    const QString m_strFileName;
    bool m_bOpen = false;
    // Lines not written or handed to the writer yet, about a block at most;
    // how many characters, for any thread.
    QString m_gathered;
    std::atomic<qint64> m_iGathered{0};
    QTimer m_flushTimer;
    // Why the file failed, where the file itself cannot tell.
    QString m_strError;
    QString m_strProblem;
    bool m_bReported = false;

    // A device, pipe or stream is written by a thread of its own: a reader
    // that stalls never holds up the window, and what it has not taken yet
    // waits here, in pieces of at most a block, bounded in a hidden run as
    // in a window someone sees.
    QThread* m_pWriter = nullptr;
    QMutex m_mutex;
    QWaitCondition m_queuedOrFinishing;
    QWaitCondition m_written;
    // Who waits on m_written: the writer wakes nobody else.
    int m_iWaitingForWriter = 0;
    QList<QByteArray> m_queued;
    // Queued and being written; changed with m_mutex held, read by any
    // thread.
    std::atomic<qint64> m_iBacklog{0};
    // Added by other threads since the model last handed its lines on.
    std::atomic<qint64> m_iUnbatched{0};
    // Left out since the last note said so.
    std::atomic<qint64> m_iLeftOut{0};
    std::atomic<bool> m_bIncomplete{false};
    // Counts endWait() calls: a wait ends when it changes.
    int m_iWaitEnds = 0;
    std::atomic<bool> m_bGiveUp{false};
    QString m_strGivenUpFor;
    bool m_bWriting = false;
    bool m_bFinishing = false;
    bool m_bWriterEnded = false;
    QString m_strWriterError;
    const int m_iStalledWait;
};

#endif // QVOFILELOGGER_H
