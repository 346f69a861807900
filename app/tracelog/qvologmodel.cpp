/*
 * Turns messages into timestamped rows for a table view and writes them to a file. addLog filters
 * by level and queues the entry with the base class, whose next move makes it visible to data()
 * and save(). Both read the shown rows without locking, so they belong on the model's thread,
 * while addLog may run on another. addLog queues only QvoLogEntry objects, which the static_casts
 * in both rely on.
 */
#include "qvologmodel.h"

#include "qvolocalclock.h"
#include "qvosavefile.h"

#include <QBrush>
#include <QTextStream>

const char* const QvoLogModel::TimeFormat = "yyyy-MM-dd hh:mm:ss.zzz";

QvoLogModel::QvoLogModel(int maxEntries, QvoLogLevel level, QObject* parent)
    : QvoBatchedModel(maxEntries, TrimOnlyWithNewRows, parent, MaxBytes)
    , m_level(level)
{
    // The map sorts by numeric level, so levelNames() follows the enum values and not the order of
    // these lines. The names are translated once, here.
    m_levelNames.insert(All, tr("All"));
    m_levelNames.insert(Paranoid, tr("Paranoid"));
    m_levelNames.insert(Data, tr("Data"));
    m_levelNames.insert(Function, tr("Function"));
    m_levelNames.insert(Info, tr("Info"));
    m_levelNames.insert(Warning, tr("Warning"));
    m_levelNames.insert(Error, tr("Error"));
}

void QvoLogModel::addLog(QvoLogLevel level, const QString& message)
{
    if (static_cast<int>(level) < m_level.load())
        return;
    // Stamped on the calling thread, so the time is that of the call and not of the batch that
    // shows the row.
    appendPending(new QvoLogEntry(level, QvoLocalClock::now(), message));
}

bool QvoLogModel::save(const QString& fileName, QString* errorText)
{
    QByteArray text;
    QTextStream stream(&text, QIODevice::WriteOnly);
    for (QvoBatchedEntry* shown : shownEntries()) {
        auto* entry = static_cast<QvoLogEntry*>(shown);
        // Info gets four spaces before it to fill eight characters, so the messages line up; a
        // longer name is not cut.
        stream << entry->time.toString(QLatin1String(TimeFormat)) << ' '
               << levelName(entry->level).rightJustified(8, QLatin1Char(' ')) << " - " << entry->message << '\n';
    }
    // The stream buffers its output; without this the end of the text could be missing from the
    // byte array.
    stream.flush();
    // The writer runs only once the file is open.
    bool opened = false;
    const auto write = [&text, &opened](QIODevice& file, QString*) {
        opened = true;
        // A short write counts as a failure.
        return file.write(text) == text.size();
    };
    if (qvoSaveFileWith(fileName, write, errorText) == QvoSaveResult::Saved)
        return true;
    // The flag still being false means the writer was never called.
    addLog(Error, opened ? tr("QvoLogModel: Could not write %1 to save trace.").arg(fileName)
                         : tr("QvoLogModel: Could not open %1 to save trace.").arg(fileName));
    return false;
}

int QvoLogModel::columnCount(const QModelIndex&) const
{
    return 3;
}

QVariant QvoLogModel::data(const QModelIndex& index, int role) const
{
    auto* entry = static_cast<QvoLogEntry*>(shownEntry(index));
    if (!entry)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        switch (index.column()) {
        case 0: return entry->time.toString(QLatin1String(TimeFormat));
        case 1: return levelName(entry->level);
        case 2: return entry->message;
        default: return QVariant();
        }
    case Qt::ToolTipRole:
        // A message wider than the column reads whole here.
        return index.column() == 2 ? QVariant(entry->message) : QVariant();
    // The column is not checked, so the colour covers the whole row.
    case Qt::BackgroundRole:
        if (entry->level == Warning)
            return QBrush(Qt::yellow);
        if (entry->level == Error)
            return QBrush(Qt::red);
        return QVariant();
    case Qt::ForegroundRole:
        if (entry->level == Error)
            return QBrush(Qt::white);
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant QvoLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case 0: return tr("Timestamp");
    case 1: return tr("Level");
    case 2: return tr("Message");
    default: return QVariant();
    }
}

Qt::ItemFlags QvoLogModel::flags(const QModelIndex&) const
{
    // Editable so that a cell's text can be selected and copied; nothing
    // typed there is stored.
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
}
