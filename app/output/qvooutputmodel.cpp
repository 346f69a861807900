/*
 * Script lines enter through addOutput and leave on two paths: entryAppended gives the text to the
 * file logger, batchArriving gives it to listeners in lists. The unchecked casts hold because
 * addOutput takes in nothing but QvoOutputEntry.
 */
#include "qvooutputmodel.h"

#include "qvofilelogger.h"

#include <QBrush>
#include <QColor>
#include <QMetaMethod>

QvoOutputModel::QvoOutputModel(QObject* parent)
    : QvoBatchedModel(5000, TrimWhenIdle, parent, MaxBytes)
{
}

void QvoOutputModel::setFileLogger(QvoFileLogger* logger)
{
    // The logger's destructor passes null here before it stops its writer, so entryAppended must
    // not be using the old pointer during the swap.
    whileNoRowComes([this, logger]() { m_pFileLogger = logger; });
}

void QvoOutputModel::entryAppended(const QvoBatchedEntry* entry)
{
    if (m_pFileLogger)
        m_pFileLogger->add(static_cast<const QvoOutputEntry*>(entry)->text);
}

void QvoOutputModel::addOutput(QvoOutputEntry* entry)
{
    appendPending(entry);
}

void QvoOutputModel::addOutput(const QString& text, QvoOutputWidget::Severity severity)
{
    appendPending(new QvoOutputEntry(text, severity));
}

int QvoOutputModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant QvoOutputModel::data(const QModelIndex& index, int role) const
{
    auto* entry = static_cast<QvoOutputEntry*>(shownEntry(index));
    // An index without an entry gets an invalid QVariant, which views treat as no data.
    if (!entry || index.column() != 0)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return entry->text;
    case Qt::ForegroundRole:
        switch (entry->severity) {
        case QvoOutputWidget::Warning: return QBrush(QColor(255, 100, 0));
        case QvoOutputWidget::Error: return QBrush(Qt::red);
        default: return QBrush(Qt::black);
        }
    default:
        return QVariant();
    }
}

Qt::ItemFlags QvoOutputModel::flags(const QModelIndex&) const
{
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

void QvoOutputModel::batchArriving(const QList<QvoBatchedEntry*>& pending, int first)
{
    // With nobody connected, the list of texts is not built.
    if (!isSignalConnected(QMetaMethod::fromSignal(&QvoOutputModel::sigBatchArrived)))
        return;
    QStringList lines;
    // Entries before first are skipped: 10 pending with first 7 gives 3 lines.
    lines.reserve(pending.size() - first);
    for (int i = first; i < pending.size(); ++i)
        lines.append(static_cast<QvoOutputEntry*>(pending.at(i))->text);
    emit sigBatchArrived(lines);
}
