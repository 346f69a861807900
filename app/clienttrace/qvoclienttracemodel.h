#ifndef QVOCLIENTTRACEMODEL_H
#define QVOCLIENTTRACEMODEL_H

#include "qvoclienttraceinterface.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QTimer>

class QvoIndexData;
class QvoServiceData;

// The client trace of a client project: one row per recorded request and
// per recorded response, columns time and service. The proxy server hands
// records in from its stack threads (addRequest, addResponse); they wait in
// a pending list and move into the rows every 250 ms on the GUI thread, in
// batches with at most one removal and one insertion notice. The history
// keeps at most the capacity's rows, dropping the oldest; the filter chooses
// which of them are shown by request type id.
//
// The trace is bounded by memory as well: it keeps its records' messages in
// their encoded form and counts what they hold, kept rows and rows waiting
// for the GUI thread together, against one memory budget. A row that would
// take the trace past it makes the oldest rows give way, on the thread that
// brings it: kept rows first (their calls' messages are let go of at once,
// the rows leave the view at the next move), then waiting ones; so the trace
// keeps the newest calls, also while the GUI thread is held, and a call
// larger than the whole budget is not kept. A response kept before its
// client is known to get it counts from then on as well (holdResponse).
//
// Locks: m_mutexModel before m_mutexPending before a message's own lock,
// never the other way round.
class QvoClientTraceModel : public QAbstractItemModel, public QvoClientTraceInterface
{
    Q_OBJECT

public:
    // What the trace keeps at most by default: its records and their
    // messages, counted as the model holds them.
    static constexpr qint64 DefaultMemoryBudget = qint64(256) * 1024 * 1024;

    QvoClientTraceModel(int capacity, QObject* parent, qint64 memoryBudget = DefaultMemoryBudget);
    ~QvoClientTraceModel() override;

    // Any thread. addRequest takes a reference for the call in flight, which
    // addResponse gives back; addResponse once, after addRequest.
    void addRequest(QvoServiceData* serviceData);
    void addResponse(QvoServiceData* serviceData);
    // Any thread, for a call in flight whose response is kept before it is
    // known whether its client gets it: the response counts against the
    // budget from now on, older rows giving way. When other such responses
    // leave it no room it is let go of at once (a response row later shows
    // no content) and the result is false. addResponse ends the hold, and
    // so does dropHeldResponse, which lets go of the response: the call
    // keeps its request row only.
    bool holdResponse(QvoServiceData* serviceData);
    void dropHeldResponse(QvoServiceData* serviceData);
    // Any thread: the proxy that held responses no longer records; what it
    // held goes with its calls and counts no more.
    void forgetHeldResponses();

    QSet<int> filter() const { return m_setFilter; }
    // Marks or unmarks a shown row and the shown row of the same call's other
    // message; a row outside the shown rows is ignored.
    void highlight(int row, bool on);

    // GUI thread: the move step now.
    void flushPending() override { internalAddData(); }
    // Empties history and rows; what is pending appears at the next move.
    // The calls of the trace file count as gone: a save keeps the file.
    void clear() override;
    // The trace file "trace.dat": header, then each recorded call once.
    bool save(QDataStream& stream) const override;
    bool load(QDataStream& stream, int version) override;
    QString loadError() const override { return m_strLoadError; }
    // Bytes the trace holds: its kept and waiting rows, their records and
    // messages. Any thread.
    qint64 memoryUsed() const;
    qint64 memoryBudget() const { return m_iMemoryBudget; }
    // Calls of the trace file, as last read or written, that gave way to
    // newer ones or were cleared since. Any thread.
    int fileCallsGone() const override;
    // The trace file now holds what the last save wrote.
    void traceFileWritten() override;
    bool isModified() const override { return m_bModified; }
    void setModified(bool modified) override { m_bModified = modified; }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QMap<int, QVariant> itemData(const QModelIndex& index) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    bool m_bModified = false;

public slots:
    void setFilter(const QSet<int>& filter);
    // Shows no row; the history goes on filling.
    void clearFilter();

private slots:
    // The move step: pending entries into the history and the shown rows.
    void internalAddData();
    // Rebuilds the shown rows from the history; callers hold m_mutexModel.
    void applyFilter();

private:
    void fillIdToNameMap();
    void appendPending(QvoIndexData* entry);
    // Under m_mutexPending: the oldest rows give way while the trace holds
    // more than its budget, to be let go of (letGoOf) once the lock is
    // released. settleHeld ends a hold: the held bytes count no more.
    void giveWay(QList<QvoIndexData*>* dropped, QList<QvoServiceData*>* letGo);
    static void letGoOf(const QList<QvoIndexData*>& dropped, const QList<QvoServiceData*>& letGo);
    void settleHeld(QvoServiceData* service);
    int partnerRow(int row) const;
    // The count of what the trace holds as rows come into it and leave it;
    // under m_mutexPending. rowOut is true when the row was its record's last.
    void rowIn(QvoIndexData* entry);
    bool rowOut(QvoIndexData* entry);
    // Takes every kept row out, counted out, with the rows that gave way;
    // the caller deletes them.
    QList<QvoIndexData*> takeHistory();
    // Fails the load with the reason, which loadError() then gives.
    bool refuseLoad(const QString& reason);

    int m_iCapacity;
    qint64 m_iMemoryBudget;
    // What the trace holds: the history, the pending list and the rows that
    // gave way but are still to leave the view; under m_mutexPending.
    qint64 m_iBytes = 0;
    // The responses held and what they hold, counted in m_iBytes; under
    // m_mutexPending.
    QSet<QvoServiceData*> m_setHeld;
    qint64 m_iHeldBytes = 0;
    // The saves so far and the calls the last one wrote; the calls the trace
    // file held that the trace no longer holds. Under m_mutexPending.
    mutable int m_iSaves = 0;
    mutable int m_iSavedCalls = 0;
    int m_iFileCallsGone = 0;
    QString m_strLoadError;
    QTimer m_timer;
    mutable QMutex m_mutexPending;
    QMutex m_mutexModel;
    QColor m_colorHighlightBackground;
    QColor m_colorHighlightForeground;
    QColor m_colorHookBackground;
    QColor m_colorHookForeground;
    // GUI thread.
    QList<QvoIndexData*> m_listVisible;
    // Under m_mutexPending: the proxy's threads take the oldest kept rows
    // out when the budget needs it; only the GUI thread deletes them (they
    // go to m_listGivenWay until the next move), so that a copy of the list
    // that the GUI thread took stays valid.
    QList<QvoIndexData*> m_listHistory;
    QList<QvoIndexData*> m_listGivenWay;
    QList<QvoIndexData*> m_listPending;
    QSet<int> m_setFilter;
    QMap<unsigned int, QString> m_mapIdToName;
};

#endif // QVOCLIENTTRACEMODEL_H
