#ifndef QVOOUTPUTMODEL_H
#define QVOOUTPUTMODEL_H

#include "qvobatchedmodel.h"
#include "qvooutputwidget.h"

#include <QStringList>

class QvoFileLogger;

// One Script Output line.
class QvoOutputEntry : public QvoBatchedEntry
{
public:
    QvoOutputEntry(const QString& text, QvoOutputWidget::Severity severity) : text(text), severity(severity) {}
    qint64 bytes() const override { return qint64(sizeof(*this)) + qint64(text.size()) * 2; }
    QString text;
    QvoOutputWidget::Severity severity;
};

// The lines of Script Output, one column, coloured by severity. A lowered
// maximum takes effect at the next batch even when no line arrives.
class QvoOutputModel : public QvoBatchedModel
{
    Q_OBJECT

public:
    explicit QvoOutputModel(QObject* parent);

    // The most the kept lines hold, whatever their number: long lines
    // cannot make Script Output large.
    static constexpr qint64 MaxBytes = 16 * 1024 * 1024;

    // Every line from now on also goes to logger as it arrives, before
    // anything batches it; null: to none. Once this returns, no line goes
    // to the logger set before.
    void setFileLogger(QvoFileLogger* logger);

    // Take ownership; any thread.
    void addOutput(QvoOutputEntry* entry);
    void addOutput(const QString& text, QvoOutputWidget::Severity severity);

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // Every line once, also those the maximum keeps from the view, before
    // its row is announced: as a batch moves, or sooner as it is handed on
    // (see handOnPending). Emitted on the GUI thread with the model's lock
    // held: receivers must not add lines.
    void sigBatchArrived(const QStringList& lines);

protected:
    void batchArriving(const QList<QvoBatchedEntry*>& pending, int first) override;
    void entryAppended(const QvoBatchedEntry* entry) override;

private:
    QvoFileLogger* m_pFileLogger = nullptr;
};

#endif // QVOOUTPUTMODEL_H
