#include "uanodeidprivate.h"
#include "stackruntime.h"
#include "uascriptregistry.h"

#include <QCoreApplication>
#include <QScriptEngine>
#include <QScriptValue>

#include <benchmark/benchmark.h>

namespace
{
const char* const s_texts[] = {"i=2258", "ns=1;s=Kelvo.Int32", "ns=1;g=09087e75-8e5e-499b-954f-f2a9603db28a"};

// An engine with every script class, as a run gets it.
QScriptEngine& scriptEngine()
{
    static QScriptEngine* engine = [] {
        auto* made = new QScriptEngine;
        for (const UaScriptClassEntry& entry : uaScriptClasses())
            entry.registerObjectType(made);
        return made;
    }();
    return *engine;
}
} // namespace

// A script parsing a NodeId: the cost a test case pays per call.
static void BM_ScriptNodeIdFromString(benchmark::State& state)
{
    QScriptEngine& engine = scriptEngine();
    QScriptValue fromString = engine.globalObject().property("UaNodeId").property("fromString");
    const QScriptValueList arguments{QScriptValue(QString::fromLatin1(s_texts[state.range(0)]))};
    state.SetLabel(s_texts[state.range(0)]);
    for (auto _ : state) {
        QScriptValue nodeId = fromString.call(QScriptValue(), arguments);
        benchmark::DoNotOptimize(nodeId);
    }
    engine.collectGarbage();
}
BENCHMARK(BM_ScriptNodeIdFromString)->DenseRange(0, 2);

// The parse alone, without the engine.
static void BM_NodeIdPrivateFromString(benchmark::State& state)
{
    const QString text = QString::fromLatin1(s_texts[state.range(0)]);
    state.SetLabel(s_texts[state.range(0)]);
    for (auto _ : state) {
        UaNodeIdPrivate* nodeId = UaNodeIdPrivate::fromString(text);
        benchmark::DoNotOptimize(nodeId);
        nodeId->addRef();
        nodeId->release();
    }
}
BENCHMARK(BM_NodeIdPrivateFromString)->DenseRange(0, 2);

// Payloads free their blocks through the stack: it runs as in the program.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QvoStackRuntime stack;
    if (!stack.start())
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
