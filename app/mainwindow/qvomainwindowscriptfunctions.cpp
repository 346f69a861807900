// The global script functions for output, findings, waiting, stop requests
// and the client-test hooks, and the error report of the settings and file
// functions.
#include "qvomainwindow.h"

#include "qvoabstracttestcase.h"
#include "qvoresultnode.h"
#include "qvowexproject.h"
#include "uascriptregistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScriptContext>
#include <QScriptContextInfo>
#include <QScriptEngine>
#include <QTimer>

namespace
{
enum Finding
{
    LogFinding,
    WarningFinding,
    ErrorFinding,
    SkippedFinding,
    NotImplementedFinding,
    NotSupportedFinding
};

// The script names of the result functions, by finding; their messages
// are made from them.
const char* const s_resultFunctionNames[] = {"addLog",     "addWarning",     "addError",
                                             "addSkipped", "notImplemented", "addNotSupported"};

// The result each finding records.
const QvoTestResult::TestResult s_findingResults[] = {QvoTestResult::Log,          QvoTestResult::Warning,
                                                      QvoTestResult::Error,        QvoTestResult::Skipped,
                                                      QvoTestResult::NotImplemented, QvoTestResult::NotSupported};

// "\ncalled from: <file>  line: <n>" for every context from the caller of
// the function outwards, each indented four blanks more than the one before.
QString callChain(QScriptContext* context)
{
    QString chain;
    QString indent;
    for (QScriptContext* caller = context->parentContext(); caller; caller = caller->parentContext()) {
        const QScriptContextInfo info(caller);
        chain += QStringLiteral("\n%1called from: %2  line: %3")
                     .arg(indent, QDir::cleanPath(info.fileName()), QString::number(info.lineNumber()));
        indent += QLatin1String("    ");
    }
    return chain;
}

// The engine lets events turn after as many of its steps as took its
// interval before: counted on cheap steps, a loop of prints of long lines,
// each one step that takes milliseconds, would keep the window from its
// input for seconds. Printing lets them turn once the interval has passed
// since it last did (on the window's thread, where scripts run).
// Reading the clock costs more than printing a short line: it is read
// once the lines printed since weigh a few kilobytes, a call counting as
// 64 characters: at every long line, once in about 64 short ones.
void letEventsTurnWhilePrinting(const QScriptEngine& engine, int printed)
{
    static const qint64 CallWeight = 64;
    static const qint64 ClockReadWeight = 4096;
    static QElapsedTimer sinceTurned;
    static qint64 sinceClockRead = ClockReadWeight;
    sinceClockRead += printed + CallWeight;
    if (sinceClockRead < ClockReadWeight)
        return;
    sinceClockRead = 0;
    const int interval = engine.processEventsInterval();
    if (interval < 0 || (sinceTurned.isValid() && sinceTurned.elapsed() < interval))
        return;
    sinceTurned.start();
    QCoreApplication::processEvents();
}
} // namespace

QvoMainWindow* QvoMainWindow::fromFunction(QScriptContext* context)
{
    return qobject_cast<QvoMainWindow*>(context->callee().data().toQObject());
}

void QvoMainWindow::errorReport(const QString& text)
{
    // A test case's results say it; without one Script Output says it too.
    if (m_pProject && m_pProject->currentTestCase())
        addRunFinding(QvoTestResult::Error, text);
    else
        output(text, QvoOutputWidget::Error);
}

QScriptValue QvoMainWindow::myPrintFunction(QScriptContext* context, QScriptEngine* engine)
{
    QStringList parts;
    for (int i = 0; i < context->argumentCount(); ++i)
        parts << context->argument(i).toString();
    // One part is the line itself: no copy of a long one.
    const QString line = parts.size() == 1 ? parts.first() : parts.join(QLatin1Char(' '));
    if (QvoMainWindow* window = fromFunction(context))
        window->output(line, QvoOutputWidget::Normal);
    letEventsTurnWhilePrinting(*engine, line.size());
    return engine->undefinedValue();
}

QScriptValue QvoMainWindow::waitFunction(QScriptContext* context, QScriptEngine* engine)
{
    if (context->argumentCount() < 1 || !context->argument(0).isNumber())
        return engine->undefinedValue();
    const qint32 milliseconds = context->argument(0).toInt32();
    if (milliseconds <= 0)
        return engine->undefinedValue();
    // Everything goes on meanwhile: user input, timers, publish callbacks.
    // An aborted evaluation ends the wait early.
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    QvoMainWindow* window = fromFunction(context);
    if (window)
        window->m_waitLoops.append(&loop);
    loop.exec();
    if (window)
        window->m_waitLoops.removeOne(&loop);
    return engine->undefinedValue();
}

QScriptValue QvoMainWindow::addResult(QScriptContext* context, int finding)
{
    const QString function = QLatin1String(s_resultFunctionNames[finding]);
    const int count = context->argumentCount();
    if (count < 1 || count > 2)
        return context->throwError(QScriptContext::TypeError,
                                   QStringLiteral("%1(): takes 1 or 2 parameters. Got %2 instead.")
                                       .arg(function, QString::number(count)));

    // An argument error is raised, but the finding is still recorded with
    // what could be read; the script sees the last error raised.
    QScriptValue result = context->engine()->undefinedValue();
    QString text;
    if (context->argument(0).isString())
        text = context->argument(0).toString();
    else
        result = context->throwError(QScriptContext::TypeError,
                                     QStringLiteral("%1(): first parameter must be a string.").arg(function));
    unsigned int status = QvoResultNode::NoStatusCode;
    if (count == 2) {
        const QScriptValue code = context->argument(1);
        if (code.isNumber()) {
            status = code.toUInt32();
        } else if (!uaScriptStatusCode(code, &status)) {
            status = QvoResultNode::NoStatusCode;
            result = context->throwError(
                QScriptContext::TypeError,
                QStringLiteral("%1(): second parameter must be a number or a UaStatusCode.").arg(function));
        }
    }

    QvoMainWindow* window = fromFunction(context);
    if (!window)
        return result;
    QvoWexProject* project = window->project();
    QvoAbstractTestCase* testCase = project ? project->currentTestCase() : nullptr;
    if (!testCase) {
        // A script without a test case: its findings are the run's, and
        // Script Output says them.
        window->addRunFinding(s_findingResults[finding], text, context, status);
        switch (finding) {
        case LogFinding:
            window->showOutput(text, QvoOutputWidget::Normal);
            break;
        case WarningFinding:
            window->showOutput(text + callChain(context), QvoOutputWidget::Warning);
            break;
        case ErrorFinding:
            window->showOutput(text + callChain(context), QvoOutputWidget::Error);
            break;
        default:
            window->showOutput(text, QvoOutputWidget::Warning);
            break;
        }
        return result;
    }

    switch (finding) {
    case LogFinding:
        if (!m_bSupressLogEntries)
            testCase->addLog(text, status, m_bSupressLogTimestamps);
        break;
    case WarningFinding:
        testCase->addWarning(text, context, status, m_bSupressLogWarning, m_bSupressLogTimestamps);
        break;
    case ErrorFinding:
        testCase->addError(text, context, status, m_bSupressLogError, m_bSupressLogTimestamps);
        project->setErrorOccured();
        break;
    case SkippedFinding:
        testCase->addSkipped(text, status, m_bSupressLogTimestamps);
        break;
    case NotImplementedFinding:
        testCase->addNotImplemented(text, status, m_bSupressLogTimestamps);
        break;
    case NotSupportedFinding:
        testCase->addNotSupported(text, status, m_bSupressLogTimestamps);
        break;
    }
    return result;
}

void QvoMainWindow::recordFinding(QvoResultNode* node, QvoTestResult::TestResult finding, const QString& text,
                                  QScriptContext* context, unsigned int status)
{
    if (!node)
        return;
    switch (finding) {
    case QvoTestResult::Log:
        if (!m_bSupressLogEntries)
            node->addLog(text, status, m_bSupressLogTimestamps);
        break;
    case QvoTestResult::Warning:
        node->addWarning(text, context, status, m_bSupressLogTimestamps);
        break;
    case QvoTestResult::Error:
        node->addError(text, context, status, m_bSupressLogTimestamps);
        break;
    case QvoTestResult::Skipped:
        node->addSkipped(text, status, m_bSupressLogTimestamps);
        break;
    case QvoTestResult::NotImplemented:
        node->addNotImplemented(text, status, m_bSupressLogTimestamps);
        break;
    case QvoTestResult::NotSupported:
        node->addNotSupported(text, status, m_bSupressLogTimestamps);
        break;
    case QvoTestResult::Passed:
        break;
    }
}

QScriptValue QvoMainWindow::addResultLog(QScriptContext* context, QScriptEngine*)
{
    return addResult(context, LogFinding);
}

QScriptValue QvoMainWindow::addResultWarning(QScriptContext* context, QScriptEngine*)
{
    return addResult(context, WarningFinding);
}

QScriptValue QvoMainWindow::addResultError(QScriptContext* context, QScriptEngine*)
{
    return addResult(context, ErrorFinding);
}

QScriptValue QvoMainWindow::addResultSkipped(QScriptContext* context, QScriptEngine*)
{
    return addResult(context, SkippedFinding);
}

QScriptValue QvoMainWindow::addResultNotImplemented(QScriptContext* context, QScriptEngine*)
{
    return addResult(context, NotImplementedFinding);
}

QScriptValue QvoMainWindow::addResultNotSupported(QScriptContext* context, QScriptEngine*)
{
    return addResult(context, NotSupportedFinding);
}

QScriptValue QvoMainWindow::stopTest(QScriptContext*, QScriptEngine* engine)
{
    // The script asking for the stop runs on to its end.
    if (m_pMainWindow)
        m_pMainWindow->requestStop(&QvoWexProject::stopTest);
    return engine->undefinedValue();
}

QScriptValue QvoMainWindow::stopCurrentUnit(QScriptContext*, QScriptEngine* engine)
{
    if (m_pMainWindow)
        m_pMainWindow->sltStopCurrentUnit();
    return engine->undefinedValue();
}

// The hook functions work only in client-test state, where the proxy server
// exists; elsewhere they look at nothing and raise nothing.
QScriptValue QvoMainWindow::addHook(QScriptContext* context, QScriptEngine* engine)
{
    QvoProxyServerControl* server = m_pMainWindow ? m_pMainWindow->m_pUaServer : nullptr;
    if (!server)
        return engine->undefinedValue();
    const QString signature = QStringLiteral("addHook(int responseId, QScriptValue hookFunction)");
    if (context->argumentCount() != 2)
        return context->throwError(QScriptContext::SyntaxError,
                                   QStringLiteral("%1: takes 2 argument. Got %2 instead.")
                                       .arg(signature, QString::number(context->argumentCount())));
    QScriptValue result = engine->undefinedValue();
    const QScriptValue id = context->argument(0);
    const QScriptValue function = context->argument(1);
    if (!id.isNumber())
        result = context->throwError(QScriptContext::TypeError,
                                     QStringLiteral("%1: first argument is not a number: %2.")
                                         .arg(signature, id.toString()));
    if (!function.isFunction())
        result = context->throwError(QScriptContext::TypeError,
                                     QStringLiteral("%1: second argument is not a function: %2.")
                                         .arg(signature, function.toString()));
    else if (id.isNumber())
        server->addHook(id.toUInt32(), function);
    return result;
}

QScriptValue QvoMainWindow::removeHook(QScriptContext* context, QScriptEngine* engine)
{
    QvoProxyServerControl* server = m_pMainWindow ? m_pMainWindow->m_pUaServer : nullptr;
    if (!server)
        return engine->undefinedValue();
    if (context->argumentCount() != 1)
        return context->throwError(QScriptContext::SyntaxError,
                                   QStringLiteral("removeHook(int responseId): takes 1 argument. Got %1 instead.")
                                       .arg(context->argumentCount()));
    const QScriptValue id = context->argument(0);
    if (!id.isNumber())
        return context->throwError(
            QScriptContext::TypeError,
            QStringLiteral("removeHook(int responseId): first argument is not a number: %1.").arg(id.toString()));
    server->removeHook(id.toUInt32());
    return engine->undefinedValue();
}

QScriptValue QvoMainWindow::clearAllHooks(QScriptContext*, QScriptEngine* engine)
{
    if (QvoProxyServerControl* server = m_pMainWindow ? m_pMainWindow->m_pUaServer : nullptr)
        server->clearAllHooks();
    return engine->undefinedValue();
}

void QvoMainWindow::addTraceRequest(const QVariant& value)
{
    log(Info, tr("Request: %1").arg(value.toString()), QStringLiteral("Service Trace"));
}

void QvoMainWindow::addTraceResponse(const QVariant& value)
{
    log(Info, tr("Response: %1").arg(value.toString()), QStringLiteral("Service Trace"));
}
