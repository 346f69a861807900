/*
 * Turns one line of a script back trace into a result node and shows its function, file and line
 * as the node's message. The base class gets an empty description, since data() builds the text
 * from the three fields.
 */
#include "qvobacktraceresultnode.h"

#include <QDir>
#include <QRegularExpression>

QvoBackTraceResultNode::QvoBackTraceResultNode(const QString& name, const QString& functionName,
                                               const QString& fileName, int lineNumber, bool suppressTimestamp)
    : QvoResultNode(name, QString(), suppressTimestamp, NoStatusCode)
    , m_strFunctionName(functionName)
    , m_strFileName(fileName)
    , m_iLineNumber(lineNumber)
{
}

QvoBackTraceResultNode* QvoBackTraceResultNode::fromExceptionLine(const QString& line, bool suppressTimestamp)
{
    // The engine writes "function() at file:line"; traces written as
    // "function()@file:line" are read too. Greedy on the file, so the last
    // ":" ends it; the function part is not kept.
    static const QRegularExpression engineShape(QStringLiteral("^.*?\\(\\) at (.*):(\\d*)"));
    static const QRegularExpression atShape(QStringLiteral("(.*)@(.*):(\\d*)"));
    QString file;
    int lineNumber = 0;
    QRegularExpressionMatch match = engineShape.match(line);
    if (match.hasMatch()) {
        file = match.captured(1);
        lineNumber = match.captured(2).toInt();
    } else if ((match = atShape.match(line)).hasMatch()) {
        file = match.captured(2);
        lineNumber = match.captured(3).toInt();
    }
    return new QvoBackTraceResultNode(nodeName(), QString(), QDir::cleanPath(file), lineNumber, suppressTimestamp);
}

QVariant QvoBackTraceResultNode::data(int column, int role) const
{
    // All three values go into one arg() call, so a "%3" inside a file name stays as it is.
    if (column == 2 && (role == Qt::DisplayRole || role == Qt::ToolTipRole))
        return QStringLiteral("function: %1\nfile: %2\nline: %3")
            .arg(m_strFunctionName, m_strFileName, QString::number(m_iLineNumber));
    return QvoResultNode::data(column, role);
}
