#ifndef QVOLOGMODEL_H
#define QVOLOGMODEL_H

#include "qvobatchedmodel.h"
#include "qvologlevel.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>

// The program's own log, shown in the Trace dock: timestamp, level, text.
// Entries come from any thread; those below the model's level are dropped.
class QvoLogModel : public QvoBatchedModel
{
    Q_OBJECT

public:
    class QvoLogEntry : public QvoBatchedEntry
    {
    public:
        QvoLogEntry(QvoLogLevel level, const QDateTime& time, const QString& message)
            : level(level), time(time), message(message)
        {
        }
        qint64 bytes() const override { return qint64(sizeof(*this)) + qint64(message.size()) * 2; }
        QvoLogLevel level;
        QDateTime time;
        QString message;
    };

    QvoLogModel(int maxEntries, QvoLogLevel level, QObject* parent);

    // The most the kept rows hold, whatever their number: long rows (a
    // peer's words) cannot make the Trace log large.
    static constexpr qint64 MaxBytes = 16 * 1024 * 1024;

    QvoLogLevel level() const { return static_cast<QvoLogLevel>(m_level.load()); }
    // Governs entries added from now on; kept entries stay.
    void setLevel(QvoLogLevel level) { m_level.store(level); }

    // Any thread.
    void addLog(QvoLogLevel level, const QString& message);

    // Writes the shown entries as text, one line each; a file that cannot be
    // written is reported in the log itself, and false returned with the
    // reason in errorText.
    bool save(const QString& fileName, QString* errorText = nullptr);

    // The display name of a level, empty for a value without one.
    QString levelName(int level) const { return m_levelNames.value(level); }
    QStringList levelNames() const { return m_levelNames.values(); }

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    static const char* const TimeFormat;

private:
    std::atomic<int> m_level;
    QMap<int, QString> m_levelNames;
};

#endif // QVOLOGMODEL_H
