#ifndef QVOFILELOGGER_H
#define QVOFILELOGGER_H

#include <QFile>
#include <QObject>
#include <QTextStream>

class QvoOutputModel;

// Writes every Script Output line into a file, one line each in arrival order,
// flushed once per batch: the record of an unattended run. Lines the view
// drops for its maximum or removes by Clear stay in the file.
class QvoFileLogger : public QObject
{
    Q_OBJECT

public:
    // Creates or replaces the file; a file that cannot be opened is reported on
    // standard error and the logger stays inert.
    QvoFileLogger(const QString& fileName, QvoOutputModel* model, QObject* parent);

    bool isOpen() const { return m_bOpen; }

private slots:
    void sltAddEntries(const QStringList& lines);

private:
    QvoOutputModel* m_pModel;
    QFile* m_pFile;
    QTextStream m_fileStream;
    bool m_bOpen = false;
};

#endif // QVOFILELOGGER_H
