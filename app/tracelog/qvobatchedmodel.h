#ifndef QVOBATCHEDMODEL_H
#define QVOBATCHEDMODEL_H

#include <QAbstractTableModel>
#include <QList>
#include <QMutex>
#include <QTimer>

#include <atomic>
#include <functional>

// One row of a batched model; the model owns it.
class QvoBatchedEntry
{
public:
    virtual ~QvoBatchedEntry();
    // What the row holds in memory, in bytes, for a model bounded in bytes.
    virtual qint64 bytes() const { return 0; }
};

// A bounded list model that accepts rows from any thread and shows them in
// batches: producers only append to a pending list under a short lock, and
// every 250 ms the GUI thread moves the pending rows into the shown list with
// one removal and one insertion announcement, dropping the oldest rows beyond
// the maximum, and beyond a maximum of bytes where the model has one. The
// Trace log and Script Output share it.
class QvoBatchedModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum IdleTrim
    {
        TrimOnlyWithNewRows, // a lowered maximum waits for the next rows
        TrimWhenIdle         // a lowered maximum takes effect at the next batch
    };

    // maxBytes 0: bounded in rows only.
    QvoBatchedModel(int maxEntries, IdleTrim idleTrim, QObject* parent, qint64 maxBytes = 0);
    ~QvoBatchedModel() override;

    int maxEntries() const { return m_maxEntries.load(); }
    // At least one row is always kept.
    void setMaxEntries(int maxEntries);

    // Removes every shown row at once; pending rows appear with the next batch.
    void clear();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;

    // Moves the pending rows now, as the timer would.
    void flushPending() { internalAddLog(); }
    // On the model's thread: once the pending rows not told yet hold
    // tellPast bytes or more they go to batchArriving, and then, if the
    // pending rows hold movePast bytes or more, they are moved as the timer
    // would. A producer that never lets the event loop turn (a script
    // printing) so hands its rows on in blocks as they come; the timer
    // tells the rest. Nothing while the model itself announces rows: a
    // reaction to them that adds one leaves it for the next batch.
    void handOnPending(qint64 tellPast, qint64 movePast);

signals:
    // The oldest rows went to keep within the maximum: how many this time.
    // Emitted on the GUI thread with the model's lock held: receivers must
    // not add rows.
    void sigDropped(int count);

protected:
    // Takes ownership; any thread.
    void appendPending(QvoBatchedEntry* entry);
    // Told of every row as it is appended, in arrival order, with the mutex
    // held: it must not add rows itself.
    virtual void entryAppended(const QvoBatchedEntry* entry);
    // Makes change with the mutex held: no row is appended meanwhile.
    void whileNoRowComes(const std::function<void()>& change);
    // The shown row, or null outside the shown list.
    QvoBatchedEntry* shownEntry(const QModelIndex& index) const;
    const QList<QvoBatchedEntry*>& shownEntries() const { return m_shown; }
    // Told of every pending row once, from first on, before anything is
    // dropped, in arrival order, with the mutex held: it must not add rows
    // itself.
    virtual void batchArriving(const QList<QvoBatchedEntry*>& pending, int first);

private slots:
    void internalAddLog();

private:
    // With the mutex held and the model announcing.
    void moveBatch();
    void tellPending();
    void removeShown(int count);
    // How many of the oldest rows, shown ones first, go to keep the bytes
    // within their maximum; the newest row stays whatever it holds.
    int excessInBytes() const;

    QMutex m_mutex;
    QList<QvoBatchedEntry*> m_shown;
    QList<QvoBatchedEntry*> m_pending;
    // The pending rows batchArriving was told of already.
    int m_iToldPending = 0;
    qint64 m_pendingBytes = 0;
    // Of those bytes, the ones batchArriving was not told of yet; written
    // with the mutex held, read without it for every row handed on.
    std::atomic<qint64> m_untoldBytes{0};
    // The model's thread is inside a move or a hand-on, announcing.
    bool m_bAnnouncing = false;
    QTimer m_timer;
    std::atomic<int> m_maxEntries;
    IdleTrim m_idleTrim;
    const qint64 m_maxBytes;
    qint64 m_shownBytes = 0;
};

#endif // QVOBATCHEDMODEL_H
