#ifndef QVOBACKTRACERESULTNODE_H
#define QVOBACKTRACERESULTNODE_H

#include "qvoresultnode.h"

// One line of a script back trace below an error or warning: the results
// view opens the script at this line when the row is activated.
class QvoBackTraceResultNode : public QvoResultNode
{
public:
    QvoBackTraceResultNode(const QString& name, const QString& functionName, const QString& fileName,
                           int lineNumber, bool suppressTimestamp);

    // The name every back-trace node carries; the results file knows them by it.
    static QString nodeName() { return QStringLiteral("Backtrace"); }

    // A line of an uncaught exception's back trace, "function() at file:line"
    // or "function()@file:line"; a line of neither shape gives an empty file
    // name and line 0.
    static QvoBackTraceResultNode* fromExceptionLine(const QString& line, bool suppressTimestamp);

    QVariant data(int column, int role) const override;

    QString functionName() const { return m_strFunctionName; }
    QString fileName() const { return m_strFileName; }
    int lineNumber() const { return m_iLineNumber; }

private:
    QString m_strFunctionName;
    QString m_strFileName;
    int m_iLineNumber;
};

#endif // QVOBACKTRACERESULTNODE_H
