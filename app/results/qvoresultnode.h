#ifndef QVORESULTNODE_H
#define QVORESULTNODE_H

#include "qvotestresult.h"

#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QString>
#include <QVariant>

#include <limits>

class QScriptContext;
class QScriptEngine;
class QScriptValue;
class QvoResultModel;

// One entry of the results tree: a run, a group, unit or test case, a finding
// a script recorded, or a line of a back trace. A worse result spreads to the
// ancestors, so every entry shows the worst finding below it. Findings and
// results may be recorded on any thread: the model carries them over to its
// own (see QvoResultModel).
class QvoResultNode
{
public:
    typedef QvoTestResult::TestResult TestResult;

    // A status code of 0xFFFFFFFF stands for "no status code".
    static constexpr unsigned int NoStatusCode = 0xFFFFFFFFu;

    QvoResultNode(const QString& name, const QString& message, bool suppressTimestamp, unsigned int statusCode);
    virtual ~QvoResultNode();

    virtual int columnCount() const;
    virtual int childrenCount() const;
    virtual QvoResultNode* child(int index) const;
    virtual bool hasChildren() const;
    virtual int row() const;
    virtual QvoResultNode* parent() const;
    virtual bool addChild(QvoResultNode* node, int index);
    virtual bool removeChild(int index);
    virtual QVariant data(int column, int role) const;
    virtual bool setData(int column, const QVariant& value, int role);
    virtual void setModel(QvoResultModel* model);
    virtual void setResult(TestResult result);
    virtual TestResult result() const;
    virtual void setParent(QvoResultNode* parent);

    // Findings: each makes one child node and spreads its result upwards.
    virtual void addLog(const QString& message, unsigned int statusCode, bool suppressTimestamp);
    virtual void addWarning(const QString& message, QScriptContext* context, unsigned int statusCode,
                            bool suppressTimestamp);
    virtual void addError(const QString& message, QScriptContext* context, unsigned int statusCode,
                          bool suppressTimestamp);
    virtual void addError(const QScriptValue* exception, const QScriptEngine* engine, bool suppressTimestamp);
    virtual void addSkipped(const QString& message, unsigned int statusCode, bool suppressTimestamp);
    virtual void addNotImplemented(const QString& message, unsigned int statusCode, bool suppressTimestamp);
    virtual void addNotSupported(const QString& message, unsigned int statusCode, bool suppressTimestamp);

    QIcon icon() const;
    static QIcon icon(int result);
    // Takes r only when it is worse than the current result. Off the model's
    // thread the comparison is made on the model's thread, so a pending worse
    // result is never overwritten by a better one.
    void propagateResult(TestResult result);
    // An invalid time is none.
    void setTimestamp(const QDateTime& timestamp);
    // The time as a results file gives it, shown and saved as it stands.
    void setTimestampText(const QString& text);
    void setStatusCode(const QString& text);
    // Stores the value and nothing else: no model, no parent is told.
    void setTestResult(TestResult result);
    QList<QvoResultNode*> lstChildren() const;
    QvoResultModel* model() const;

private:
    QvoResultNode* recordFinding(const QString& name, TestResult result, const QString& message,
                                 unsigned int statusCode, bool suppressTimestamp);
    void addContextBackTrace(QScriptContext* context, bool suppressTimestamp);
    void attachBackTrace(QvoResultNode* backTrace);
    void attach(QvoResultNode* node);

    QvoResultModel* m_pModel = nullptr;
    QvoResultNode* m_pParent = nullptr;
    QList<QvoResultNode*> m_lstChildren;
    // Milliseconds since the epoch, UTC, or NoTimestamp: taking the clock is
    // cheap, turning it into local time is not, so that is done only when
    // the time is shown or saved.
    static constexpr qint64 NoTimestamp = std::numeric_limits<qint64>::min();
    QString m_strName;
    qint64 m_iTimestamp = NoTimestamp;
    // A time read from a file; null for a time this program took.
    QString m_strTimestampText;
    QString m_strMessage;
    QString m_strStatusText;
    int m_result = QvoTestResult::Passed;

    friend class QvoResultModel;
};

#endif // QVORESULTNODE_H
