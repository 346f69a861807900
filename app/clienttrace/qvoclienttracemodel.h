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
// The history is bounded by memory as well: it keeps its records' messages
// in their encoded form and counts what they hold, and drops its oldest rows
// while they hold more than the memory budget. Entries waiting in the
// pending list (while the GUI thread is busy) are held to the same budget.
//
// Locks: m_mutexModel before m_mutexPending, never the other way round.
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

    QSet<int> filter() const { return m_setFilter; }
    // Marks or unmarks a shown row and the shown row of the same call's other
    // message; a row outside the shown rows is ignored.
    void highlight(int row, bool on);

    // GUI thread: the move step now.
    void flushPending() override { internalAddData(); }
    // Empties history and rows; what is pending appears at the next move.
    void clear() override;
    // The trace file "trace.dat": header, then each recorded call once.
    bool save(QDataStream& stream) const override;
    bool load(QDataStream& stream, int version) override;
    QString loadError() const override { return m_strLoadError; }
    // Bytes the history holds: its rows, records and their messages.
    qint64 memoryUsed() const { return m_iHistoryBytes; }
    qint64 memoryBudget() const { return m_iMemoryBudget; }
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
    int partnerRow(int row) const;
    // The history's count of what its entries hold, as they come and go.
    void countIn(QvoIndexData* entry);
    void countOut(QvoIndexData* entry);
    // Fails the load with the reason, which loadError() then gives.
    bool refuseLoad(const QString& reason);

    int m_iCapacity;
    qint64 m_iMemoryBudget;
    // What the history holds; GUI thread.
    qint64 m_iHistoryBytes = 0;
    // What the pending list holds; under m_mutexPending.
    qint64 m_iPendingBytes = 0;
    QString m_strLoadError;
    QTimer m_timer;
    QMutex m_mutexPending;
    QMutex m_mutexModel;
    QColor m_colorHighlightBackground;
    QColor m_colorHighlightForeground;
    QColor m_colorHookBackground;
    QColor m_colorHookForeground;
    QList<QvoIndexData*> m_listVisible;
    QList<QvoIndexData*> m_listHistory;
    QList<QvoIndexData*> m_listPending;
    QSet<int> m_setFilter;
    QMap<unsigned int, QString> m_mapIdToName;
};

#endif // QVOCLIENTTRACEMODEL_H
