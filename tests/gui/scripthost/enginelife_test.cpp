// The run's script engine: creation, destruction, the publish hand-over and
// the hook functions against the proxy server's interface.
#include "scripthosttest.h"

#include "qvowexproject.h"
#include "uacallbackwrapper.h"
#include "eventwait.h"

#include <QMainWindow>
#include <QMap>
#include <QMutexLocker>
#include <QPointer>
#include <QScriptEngine>
#include <QScriptEngineDebugger>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Handed to deliverPublishCompletion as a function, so the object is made in whichever engine the
// window passes in. The callback joins its value with the data: 7 and "data" read back as
// "7/data".
QScriptValue makeResponse(QScriptEngine* engine)
{
    QScriptValue response = engine->newObject();
    response.setProperty("value", 7);
    return response;
}

// Records what the hook functions ask of the proxy server.
class RecordingProxyServer : public QvoProxyServerControl
{
public:
    explicit RecordingProxyServer(QStringList* journal) : m_pJournal(journal) {}
    // Starting, stopping and tracing leave no entry, so a journal holds hook calls alone and can
    // be compared as a whole.
    void startup() override {}
    void shutdown() override {}
    void setTraceEnabled(bool) override {}
    // Only the kind of the value is written down, which is enough to show that a function arrived.
    // The id is unsigned, so a script's -1 is recorded as 4294967295.
    void addHook(quint32 id, const QScriptValue& function) override
    {
        *m_pJournal << QStringLiteral("add %1 %2").arg(id).arg(function.isFunction() ? "function" : "other");
    }
    void removeHook(quint32 id) override { *m_pJournal << QStringLiteral("remove %1").arg(id); }
    void clearAllHooks() override { *m_pJournal << QStringLiteral("clear"); }

private:
    QStringList* m_pJournal;
};
} // namespace

// The base fixture brings a window whose engine already exists: the tests fetch scriptEngine() at
// once and call initializeScriptEngine() only after a cleanup of their own.
class EngineLife : public ScriptHostTest
{
};

TEST_F(EngineLife, CleanupIsHarmlessTwiceAndWithoutEngine)
{
    // A QPointer turns null when the object itself is deleted, so it tells a deleted engine from
    // one the window has merely let go of.
    QPointer<QScriptEngine> engine = m_window->scriptEngine();
    m_window->cleanupScriptEngine();
    EXPECT_TRUE(engine.isNull());
    EXPECT_EQ(m_window->scriptEngine(), nullptr);
    EXPECT_EQ(m_window->scriptDebugger(), nullptr);
    // With no engine left the call must do nothing, and it must not keep the next initialization
    // from working.
    m_window->cleanupScriptEngine();
    m_window->initializeScriptEngine();
    EXPECT_EQ(evaluate(*m_window, "typeof addLog"), QStringLiteral("function"));
    EXPECT_EQ(m_window->scriptDebugger()->standardWindow()->windowTitle(), QStringLiteral("ZEL Script Debugger"));
}

TEST_F(EngineLife, TheDebuggerLeavesTheToolsOwnPrint)
{
    // Qt's debugger puts a print of its own into the global object when it attaches. The line
    // expected in Script Output shows that the tool's function is in place again afterwards.
    m_window->attachDebugger();
    eval("print('to Script Output', 1)");
    EXPECT_EQ(outputLines(*m_window), QStringList{"N|to Script Output 1"});
    m_window->cleanupScriptEngine();
}

TEST_F(EngineLife, AnEngineIsDeletedOnlyAfterItsEvaluationHasReturned)
{
    QPointer<QScriptEngine> engine = m_window->scriptEngine();
    bool aliveAfterCleanup = false;
    // The wait in the script turns the event loop, so this timer fires inside the evaluation and
    // the cleanup is called from within the very engine it ends.
    QTimer::singleShot(50, m_window.get(), [&] {
        m_window->cleanupScriptEngine();
        aliveAfterCleanup = !engine.isNull();
    });
    // The wait of a minute is far longer than the test should take: evaluate() comes back early
    // only because the cleanup aborts it. The engine is called directly, since the window has none
    // left by then.
    engine->evaluate("wait(60000); addLog('not reached');");
    EXPECT_TRUE(aliveAfterCleanup) << "still evaluating: not deleted yet";
    EXPECT_FALSE(engine.isNull()) << "the caller may still read the outcome";
    EXPECT_EQ(m_window->scriptEngine(), nullptr);
    // The deletion needs the event loop, which has not turned since evaluate() returned; the
    // engine goes once events are processed.
    EXPECT_TRUE(kelvo::waitTurningEvents([&] { return engine.isNull(); }));
    EXPECT_TRUE(outputLines(*m_window).isEmpty()) << "the wait was aborted with its evaluation";
}

TEST_F(EngineLife, APublishResponseReachesTheCallbackOnlyWhileAScriptRuns)
{
    QScriptEngine* engine = m_window->scriptEngine();
    evaluate(*m_window, "var got = 'nothing'; function cb(response, data) { got = response.value + '/' + data; }");
    const QScriptValue callback = engine->globalObject().property("cb");
    EXPECT_FALSE(m_window->deliverPublishCompletion(makeResponse, callback, QScriptValue("early")))
        << "no script is running";

    for (const bool lockHeld : {false, true}) {
        SCOPED_TRACE(lockHeld ? "engine lock held around the evaluation" : "engine lock free");
        bool delivered = false;
        // Fires 20 ms into the script's wait of 500 ms, on the same thread, so the callback runs
        // nested in the evaluation and has changed got before the script reads it.
        QTimer::singleShot(20, m_window.get(), [&] {
            delivered = m_window->deliverPublishCompletion(makeResponse, callback, QScriptValue("data"));
        });
        // The lock is the GUI thread's own: taking it again inside never blocks.
        std::unique_ptr<QMutexLocker> lock(lockHeld ? new QMutexLocker(&m_window->engineLock()) : nullptr);
        // The script resets got first, so the second round cannot pass on what the first one left
        // behind.
        EXPECT_EQ(evaluate(*m_window, "got = 'nothing'; wait(500); got"), QStringLiteral("7/data"));
        EXPECT_TRUE(delivered);
    }

    // A callback of an earlier engine reaches nobody.
    m_window->cleanupScriptEngine();
    m_window->initializeScriptEngine();
    // Starts as true, so the false expected below can only come from the call itself; a timer that
    // never fired would fail the test.
    bool delivered = true;
    QTimer::singleShot(20, m_window.get(), [&] {
        delivered = m_window->deliverPublishCompletion(makeResponse, callback, QScriptValue("late"));
    });
    // A script is running this time, so the refusal is due to the callback belonging to the
    // deleted engine and not to an idle one.
    evaluate(*m_window, "wait(200)");
    EXPECT_FALSE(delivered);
}

TEST_F(EngineLife, AnAnswerFromAnotherThreadReachesTheScriptThroughTheWindow)
{
    // Responses live in the stack's memory, which the test program's stack
    // environment keeps running.
    QScriptEngine* engine = m_window->scriptEngine();
    evaluate(*m_window, "var got = 'nothing'; function cb(response, data) { got = response.SubscriptionId + '/' + data; }");
    const QScriptValue callback = engine->globalObject().property("cb");
    UaPublishResponseClass response;
    response.setSubscriptionId(9);
    // As a stack thread completes a publish: the window's queued connection
    // brings the answer to the running script.
    std::thread completion;
    // The thread is started from inside the wait, so the answer cannot arrive before the script
    // runs. It uses response and callback by reference; both outlive it because of the join below.
    QTimer::singleShot(20, m_window.get(), [&] {
        completion = std::thread([&] { UaCallbackWrapper::instance()->publishComplete(response, callback, QScriptValue("data")); });
    });
    EXPECT_EQ(evaluate(*m_window, "got = 'nothing'; wait(500); got"), QStringLiteral("9/data"));
    // A std::thread destroyed while still joinable ends the program, so the join has to come
    // before the test returns.
    completion.join();

    // Between engines the answer reaches nobody.
    m_window->cleanupScriptEngine();
    UaCallbackWrapper::instance()->publishComplete(response, callback, QScriptValue("late"));
    m_window->initializeScriptEngine();
    // The wait turns events in the new engine, which gives a late answer every chance to arrive;
    // got must still hold its first value.
    EXPECT_EQ(evaluate(*m_window, "var got = 'nothing'; wait(200); got"), QStringLiteral("nothing"));
    // The response objects go with their engine, while the stack still runs.
    m_window->cleanupScriptEngine();
}

TEST_F(EngineLife, HookFunctionsDoNothingOutsideClientTestState)
{
    // Wrong counts and wrong types are passed on purpose: removeHook() raises nothing here, but a
    // SyntaxError in client-test state.
    for (const char* call : {"addHook()", "addHook('x', 'y')", "removeHook()", "clearAllHooks()"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(raised(QLatin1String(call)), QStringLiteral("none"));
    }
}

TEST_F(EngineLife, HookFunctionsCheckTheirArgumentsAndReachTheProxyServer)
{
    QStringList journal;
    // The factory has to be set before the state changes, as the change creates the server. It is
    // static and its lambda refers to this test's journal, so it is taken back right afterwards.
    QvoMainWindow::setProxyServerFactory([&journal](QvoMainWindow*) { return new RecordingProxyServer(&journal); });
    ASSERT_TRUE(QMetaObject::invokeMethod(m_window.get(), "sltChangeGuiState",
                                          Q_ARG(QvoMainWindow::GuiState, QvoMainWindow::GuiClientTest)));
    QvoMainWindow::setProxyServerFactory(nullptr);
    ASSERT_NE(m_window->proxyServer(), nullptr);

    const QString add = QStringLiteral("addHook(int responseId, QScriptValue hookFunction): ");
    const QString remove = QStringLiteral("removeHook(int responseId): ");
    // The second argument is checked before the first: ('x', 's') is blamed on the function. A
    // repeated id is passed on twice, and clearAllHooks ignores surplus arguments. Calls that
    // raise leave the journal empty.
    const struct
    {
        QString call;
        QString raised;
        QStringList journal;
    } cases[] = {
        {"addHook(1)", "SyntaxError: " + add + "takes 2 argument. Got 1 instead.", {}},
        {"addHook('x', function() {})", "TypeError: " + add + "first argument is not a number: x.", {}},
        {"addHook(1, 's')", "TypeError: " + add + "second argument is not a function: s.", {}},
        {"addHook('x', 's')", "TypeError: " + add + "second argument is not a function: s.", {}},
        {"addHook(-1, function() {})", "none", {"add 4294967295 function"}},
        {"addHook(631, function() {}); addHook(631, function() {})", "none",
         {"add 631 function", "add 631 function"}},
        {"removeHook()", "SyntaxError: " + remove + "takes 1 argument. Got 0 instead.", {}},
        {"removeHook('a')", "TypeError: " + remove + "first argument is not a number: a.", {}},
        {"removeHook(631)", "none", {"remove 631"}},
        {"clearAllHooks(1, 2)", "none", {"clear"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call.toStdString());
        journal.clear();
        EXPECT_EQ(raised(c.call), c.raised);
        EXPECT_EQ(journal, c.journal);
    }
}
