#include "qvofilelogger.h"

#include "qvoapplicationinterface.h"
#include "qvooutputmodel.h"

#include <QDir>

QvoFileLogger::QvoFileLogger(const QString& fileName, QvoOutputModel* model, QObject* parent)
    : QObject(parent)
    , m_pModel(model)
    , m_pFile(new QFile(fileName, this))
{
    connect(m_pModel, &QvoOutputModel::sigBatchArrived, this, &QvoFileLogger::sltAddEntries);
    if (!m_pFile->open(QIODevice::WriteOnly)) {
        fail();
        return;
    }
    m_fileStream.setDevice(m_pFile);
    m_bOpen = true;
}

void QvoFileLogger::fail()
{
    m_bOpen = false;
    m_strProblem = tr("Cannot write the Script Output file \"%1\": %2")
                       .arg(QDir::toNativeSeparators(m_pFile->fileName()), m_pFile->errorString());
    QMetaObject::invokeMethod(this, &QvoFileLogger::reportProblem, Qt::QueuedConnection);
}

void QvoFileLogger::reportProblem()
{
    if (m_strProblem.isEmpty() || m_bReported)
        return;
    m_bReported = true;
    qvoReportFileNotWritten(m_strProblem, QStringLiteral("QvoFileLogger"));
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
    if (m_fileStream.status() != QTextStream::Ok || m_pFile->error() != QFileDevice::NoError)
        fail();
}
