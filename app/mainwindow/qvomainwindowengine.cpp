// The script engine of a run: its creation with the global functions and the
// registered script classes, its destruction, and the hand-over of
// asynchronous publish responses to the running script.
#include "qvomainwindow.h"

#include "qvooutputmodel.h"
#include "qvoscreenfit.h"
#include "uacallbackwrapper.h"
#include "uapayloadcost.h"
#include "uascriptregistry.h"

#include <QDockWidget>
#include <QEventLoop>
#include <QMainWindow>
#include <QMutexLocker>
#include <QPointer>
#include <QScriptEngine>
#include <QScreen>
#include <QScriptEngineDebugger>
#include <QSettings>
#include <QTimer>
#include <QToolBar>

namespace
{
struct GlobalFunction
{
    const char* name;
    QScriptEngine::FunctionSignature function;
};

// Installed in this order.
const GlobalFunction s_globalFunctions[] = {
    {"print", &QvoMainWindow::myPrintFunction},
    {"include", &QvoMainWindow::myIncludeFunction},
    {"readSetting", static_cast<QScriptEngine::FunctionSignature>(&QvoMainWindow::readSetting)},
    {"writeSetting", &QvoMainWindow::writeSetting},
    {"findSettings", static_cast<QScriptEngine::FunctionSignature>(&QvoMainWindow::findSettings)},
    {"wait", &QvoMainWindow::waitFunction},
    {"setNamespaceArray", &QvoMainWindow::setNamespaceArray},
    {"addLog", &QvoMainWindow::addResultLog},
    {"addWarning", &QvoMainWindow::addResultWarning},
    {"addError", &QvoMainWindow::addResultError},
    {"addSkipped", &QvoMainWindow::addResultSkipped},
    {"notImplemented", &QvoMainWindow::addResultNotImplemented},
    {"addNotSupported", &QvoMainWindow::addResultNotSupported},
    {"addHook", &QvoMainWindow::addHook},
    {"removeHook", &QvoMainWindow::removeHook},
    {"clearAllHooks", &QvoMainWindow::clearAllHooks},
    {"stopTest", &QvoMainWindow::stopTest},
    {"stopCurrentUnit", &QvoMainWindow::stopCurrentUnit},
    {"readFile", static_cast<QScriptEngine::FunctionSignature>(&QvoMainWindow::readFile)},
    {"writeFile", static_cast<QScriptEngine::FunctionSignature>(&QvoMainWindow::writeFile)},
};

// How often a retired engine checks whether its evaluation has returned.
const int s_retiredEnginePollMs = 10;

// The top of the screen area below the main window's tool bars, where its
// run controls (Stop among them) are.
int belowToolBars(const QMainWindow* main, const QRect& available)
{
    int top = available.top();
    if (!main->isVisible())
        return top;
    for (QToolBar* bar : main->findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (bar->isVisible() && main->toolBarArea(bar) == Qt::TopToolBarArea)
            top = qMax(top, bar->mapToGlobal(QPoint(0, bar->height())).y());
    }
    return top;
}

// The debugger's window keeps the geometry its user left; the first time it
// opens large but below the main window's tool bars, so that Stop stays in
// reach, the code in the middle getting most of the width and height.
void layOutDebuggerWindow(QMainWindow* window, const QMainWindow* main)
{
    // Where the debugger itself remembers its window.
    const QSettings remembered(QSettings::UserScope, QStringLiteral("Qt"));
    if (remembered.contains(QStringLiteral("Qt/scripttools/debugging/mainWindowGeometry")))
        return;
    QvoScreenFit::resize(window, QSize(1400, 900));
    if (const QScreen* screen = main->screen()) {
        const QRect available = screen->availableGeometry();
        const int top = belowToolBars(main, available);
        // Room for the window manager's title bar and frame.
        const int frame = 40;
        window->resize(window->width(), qMin(window->height(), qMax(300, available.bottom() - top - frame)));
        window->move(available.left() + (available.width() - window->width()) / 2, top);
    }
    const QSize size = window->size();
    QList<QDockWidget*> sides;
    QList<QDockWidget*> bottom;
    for (QDockWidget* dock : window->findChildren<QDockWidget*>()) {
        const Qt::DockWidgetArea area = window->dockWidgetArea(dock);
        if (area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea)
            sides << dock;
        else if (area == Qt::BottomDockWidgetArea)
            bottom << dock;
    }
    window->resizeDocks(sides, QVector<int>(sides.size(), size.width() / 6).toList(), Qt::Horizontal);
    window->resizeDocks(bottom, QVector<int>(bottom.size(), size.height() / 5).toList(), Qt::Vertical);
}
} // namespace

void QvoMainWindow::initializeScriptEngine()
{
    QMutexLocker lock(&m_mutex);
    // Callers make an engine only when none exists.
    if (m_pEngine)
        return;
    m_pEngine = new QScriptEngine(this);
    m_pEngine->setProcessEventsInterval(50);

    m_pDebugger = new QScriptEngineDebugger(this);
    m_pDebugger->setAutoShowStandardWindow(true);
    m_pDebugger->standardWindow()->setWindowTitle(QStringLiteral("ZEL Script Debugger"));
    layOutDebuggerWindow(m_pDebugger->standardWindow(), this);

    m_setIncludedFiles.clear();
    // A run starts with an empty Script Output: lines still on their way
    // are shown (and reach the output file) before everything goes.
    if (m_pOutputWidget) {
        m_pOutputWidget->model()->flushPending();
        m_pOutputWidget->clear();
    }

    // The functions find the window through their data; the engine must
    // not delete it.
    const QScriptValue window = m_pEngine->newQObject(this, QScriptEngine::QtOwnership);
    QScriptValue global = m_pEngine->globalObject();
    for (const GlobalFunction& entry : s_globalFunctions) {
        QScriptValue function = m_pEngine->newFunction(entry.function, 0);
        function.setData(window);
        global.setProperty(QLatin1String(entry.name), function, QScriptValue::KeepExistingFlags);
    }

    for (const UaScriptClassEntry& entry : uaScriptClasses())
        entry.registerObjectType(m_pEngine);
    // The array classes are children of the engine and go with it.
    for (const UaArrayScriptClassEntry& entry : uaArrayScriptClasses())
        entry.createScriptClass(m_pEngine);

    connectPublishCompletion();
}

void QvoMainWindow::cleanupScriptEngine()
{
    QMutexLocker lock(&m_mutex);
    disconnectPublishCompletion();
    QScriptEngine* engine = m_pEngine;
    m_pEngine = nullptr;
    if (engine)
        abortEvaluation(engine);
    if (m_pDebugger) {
        m_pDebugger->detach();
        delete m_pDebugger;
        m_pDebugger = nullptr;
    }
    if (engine)
        deleteEngineWhenIdle(engine);
}

void QvoMainWindow::attachDebugger()
{
    if (!m_pEngine || !m_pDebugger)
        return;
    QScriptValue global = m_pEngine->globalObject();
    const QScriptValue print = global.property(QStringLiteral("print"));
    m_pDebugger->attachTo(m_pEngine);
    global.setProperty(QStringLiteral("print"), print);
}

// The evaluation ends as soon as control is back in the engine; a script
// waiting in wait(), in print() for the reader of Script Output or in
// writeFile() for the reader of a pipe is woken for that. What Script
// Output queued for its reader goes on to it.
void QvoMainWindow::abortEvaluation(QScriptEngine* engine)
{
    if (!engine->isEvaluating())
        return;
    ++m_iEvaluationStops;
    engine->abortEvaluation(QScriptValue());
    for (QEventLoop* loop : qAsConst(m_waitLoops))
        loop->quit();
    for (std::atomic<bool>* giveUp : qAsConst(m_scriptWriteGiveUps))
        *giveUp = true;
    if (m_pOutputWidget)
        m_pOutputWidget->endPrintingWait();
}

bool QvoMainWindow::callHook(QScriptEngine* engine, const std::function<void()>& call)
{
    // What a close or another project asked for meanwhile waits until the
    // hook has returned: what the hook uses, the proxy waiting for it
    // among them, goes only then.
    const RunOnStack onStack(this);
    const int stops = m_iEvaluationStops;
    QScriptEngine* const outer = m_pHookEngine;
    m_pHookEngine = engine;
    call();
    m_pHookEngine = outer;
    return m_iEvaluationStops != stops;
}

// An engine whose evaluation is still on the stack (a script waiting in a
// nested event loop) is deleted only once that evaluation has returned:
// deleting it earlier would pull the engine from under its own caller.
void QvoMainWindow::deleteEngineWhenIdle(QScriptEngine* engine)
{
    if (!engine->isEvaluating()) {
        engine->collectGarbage();
        delete engine;
        return;
    }
    QPointer<QScriptEngine> retired(engine);
    QTimer::singleShot(s_retiredEnginePollMs, this, [this, retired] {
        if (retired)
            deleteEngineWhenIdle(retired);
    });
}

bool QvoMainWindow::deliverPublishCompletion(const std::function<QScriptValue(QScriptEngine*)>& makeResponse,
                                             const QScriptValue& callbackFunction,
                                             const QScriptValue& callbackData)
{
    QMutexLocker lock(&m_mutex);
    // A publish that completes after its script has ended reaches nobody.
    if (!m_pEngine || !m_pEngine->isEvaluating() || !callbackFunction.isValid())
        return false;
    // A callback of an earlier run's engine is no longer the script's.
    QScriptValue function = callbackFunction;
    if (function.engine() != m_pEngine)
        return false;
    function.call(QScriptValue(), QScriptValueList() << makeResponse(m_pEngine) << callbackData);
    return true;
}

void QvoMainWindow::sltPublishComplete(const UaPublishResponseClass& response,
                                       const QScriptValue& callbackFunction,
                                       const QScriptValue& callbackData)
{
    deliverPublishCompletion(
        [&response](QScriptEngine* engine) {
            auto* answer = new UaPublishResponseClass(response);
            uaReportPayloadCost(engine, *static_cast<UaPublishResponsePrivate*>(*answer));
            return engine->newQObject(answer, QScriptEngine::ScriptOwnership);
        },
        callbackFunction, callbackData);
}

// The session's asynchronous publish completes on stack threads and reports
// through UaCallbackWrapper::sigPublishComplete. Its queued connection to
// sltPublishComplete is made and broken here, so that it exists exactly
// while an engine does; an answer that arrives in between reaches nobody.
void QvoMainWindow::connectPublishCompletion()
{
    QObject::connect(UaCallbackWrapper::instance(), &UaCallbackWrapper::sigPublishComplete, this,
                     &QvoMainWindow::sltPublishComplete, Qt::QueuedConnection);
}

void QvoMainWindow::disconnectPublishCompletion()
{
    QObject::disconnect(UaCallbackWrapper::instance(), &UaCallbackWrapper::sigPublishComplete, this,
                        &QvoMainWindow::sltPublishComplete);
}
