/*
 * Passes script text to the shared read and save helpers; a write first turns the text into bytes
 * with the locale's codec.
 */
#include "qvotextfile.h"

#include "qvoinputfile.h"
#include "qvosavefile.h"

#include <QTextCodec>

bool qvoReadTextFile(const QString& path, QString& text)
{
    return qvoReadInputText(path, &text);
}

bool qvoWriteTextFile(const QString& path, const QString& text, QString* errorText)
{
    return qvoSaveFileContents(path, QTextCodec::codecForLocale()->fromUnicode(text), errorText);
}
