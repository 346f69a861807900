#include "qvoclienttraceinterface.h"

#include "qvosavefile.h"

#include <QCoreApplication>
#include <QDataStream>

bool QvoClientTraceInterface::saveToFile(const QString& path, QString* errorText,
                                         const std::function<bool(QString*)>& beforeReplacing) const
{
    // Written record by record: the saved form of a large trace may be many
    // times what the trace holds in memory.
    auto write = [this, &beforeReplacing](QIODevice& file, QString* reason) {
        QDataStream stream(&file);
        stream.setVersion(QDataStream::Qt_4_8);
        const bool encoded = save(stream);
        if (!encoded && stream.status() == QDataStream::Ok)
            *reason = QCoreApplication::translate("QvoWexProject", "the trace could not be encoded");
        return encoded && stream.status() == QDataStream::Ok && (!beforeReplacing || beforeReplacing(reason));
    };
    return qvoSaveFileWith(path, write, errorText) == QvoSaveResult::Saved;
}
