#include "qvofilelogger.h"

#include "qvooutputmodel.h"

#include <QDebug>

QvoFileLogger::QvoFileLogger(const QString& fileName, QvoOutputModel* model, QObject* parent)
    : QObject(parent)
    , m_pModel(model)
    , m_pFile(new QFile(fileName, this))
{
    connect(m_pModel, &QvoOutputModel::sigBatchArrived, this, &QvoFileLogger::sltAddEntries);
    if (!m_pFile->open(QIODevice::WriteOnly)) {
        qWarning() << QStringLiteral("Failed to open script output log file for writing: %1").arg(fileName);
        return;
    }
    m_fileStream.setDevice(m_pFile);
    m_bOpen = true;
}

void QvoFileLogger::sltAddEntries(const QStringList& lines)
{
    if (!m_bOpen)
        return;
    QString buffer;
    for (const QString& line : lines) {
        buffer += line;
        buffer += QLatin1Char('\n');
    }
    m_fileStream << buffer;
    m_fileStream.flush();
}
