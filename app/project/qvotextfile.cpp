#include "qvotextfile.h"

#include "qvosavefile.h"

#include <QFile>
#include <QTextCodec>
#include <QTextStream>

bool qvoReadTextFile(const QString& path, QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream stream(&file);
    stream.setCodec(QTextCodec::codecForLocale());
    text = stream.readAll();
    return stream.status() == QTextStream::Ok;
}

bool qvoWriteTextFile(const QString& path, const QString& text, QString* errorText)
{
    return qvoSaveFileContents(path, QTextCodec::codecForLocale()->fromUnicode(text), errorText);
}
