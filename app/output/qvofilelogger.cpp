#include "qvofilelogger.h"

#include "qvoapplicationinterface.h"
#include "qvooutputmodel.h"
#include "qvosavefile.h"

#include <QDir>

#include <cerrno>

#include <unistd.h>

QvoFileLogger::QvoFileLogger(const QString& fileName, QvoOutputModel* model, QObject* parent)
    : QObject(parent)
    , m_pModel(model)
    , m_pFile(new QFile(fileName, this))
    , m_strFileName(fileName)
{
    connect(m_pModel, &QvoOutputModel::sigBatchArrived, this, &QvoFileLogger::sltAddEntries);
    const bool opened = qvoIsSpecialFile(fileName) ? openInPlace() : m_pFile->open(QIODevice::WriteOnly);
    if (!opened) {
        fail();
        return;
    }
    m_fileStream.setDevice(m_pFile);
    m_bOpen = true;
}

// A device, a named pipe or a stream (-o /dev/stdout) is written as it is:
// the redirection of the shell is kept, a file opened for appending is
// appended to.
bool QvoFileLogger::openInPlace()
{
    const int descriptor = qvoOpenInPlace(m_strFileName, &m_strError);
    if (descriptor < 0)
        return false;
    if (m_pFile->open(descriptor, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
        return true;
    ::close(descriptor);
    return false;
}

void QvoFileLogger::fail()
{
    m_bOpen = false;
    m_strProblem = tr("Cannot write the Script Output file \"%1\": %2")
                       .arg(QDir::toNativeSeparators(m_strFileName),
                            m_strError.isEmpty() ? m_pFile->errorString() : m_strError);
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
    errno = 0;
    m_fileStream << buffer;
    m_fileStream.flush();
    if (m_fileStream.status() != QTextStream::Ok || m_pFile->error() != QFileDevice::NoError) {
        m_strError = qvoWriteErrorText(*m_pFile, errno);
        fail();
    }
}
