#include "qvoclienttraceinterface.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QSaveFile>

bool QvoClientTraceInterface::saveToFile(const QString& path, QString* errorText) const
{
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly);
    QDataStream stream(&file);
    stream.setVersion(QDataStream::Qt_4_8);
    const bool encoded = written && save(stream);
    // The explicit flush notices a failure of the last buffered write (see
    // qvoSaveFileContents); without commit the temporary file is discarded.
    written = encoded && stream.status() == QDataStream::Ok && file.flush() && file.commit();
    if (!written && errorText)
        *errorText = file.isOpen() && !encoded && stream.status() == QDataStream::Ok
            ? QCoreApplication::translate("QvoWexProject", "the trace could not be encoded")
            : file.errorString();
    return written;
}
