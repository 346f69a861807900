#include "qvoresultmodel.h"
#include "qvoresultnode.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// Recording a finding wraps its message; a script can hand over megabytes in
// one line, so the cost must grow with the length alone.
static void BM_WrapLongLine(benchmark::State& state)
{
    QString word = QStringLiteral("payload ");
    const QString message = word.repeated(int(state.range(0)) / word.size());
    for (auto _ : state) {
        QvoResultNode node(QStringLiteral("Log"), message, true, QvoResultNode::NoStatusCode);
        benchmark::DoNotOptimize(node);
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * message.size() * qint64(sizeof(QChar)));
}
BENCHMARK(BM_WrapLongLine)->RangeMultiplier(8)->Range(1 << 10, 1 << 22)->Complexity(benchmark::oN);

// The worst shape for a naive search: a long line with no whitespace at all.
static void BM_WrapLineWithoutWhitespace(benchmark::State& state)
{
    const QString message(int(state.range(0)), QLatin1Char('x'));
    for (auto _ : state) {
        QvoResultNode node(QStringLiteral("Log"), message, true, QvoResultNode::NoStatusCode);
        benchmark::DoNotOptimize(node);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_WrapLineWithoutWhitespace)->RangeMultiplier(8)->Range(1 << 10, 1 << 22)->Complexity(benchmark::oN);

// Every node of a run is made with its time unless timestamps are
// suppressed: a run of many short test cases makes tens of thousands.
static void BM_TimestampedFindings(benchmark::State& state)
{
    for (auto _ : state) {
        QvoResultNode testCase(QStringLiteral("t.js"), QString(), false, QvoResultNode::NoStatusCode);
        for (int i = 0; i < state.range(0); ++i)
            testCase.addLog(QStringLiteral("fine"), QvoResultNode::NoStatusCode, false);
        benchmark::DoNotOptimize(testCase);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TimestampedFindings)->Arg(1000);

// The time is turned into text when the results are saved: that cost
// belongs to the save, once per node.
static void BM_SaveTimestampedResults(benchmark::State& state)
{
    QTemporaryDir dir;
    QvoResultModel model;
    auto* run = new QvoResultNode(QStringLiteral("Debug Run1"), QString(), false, QvoResultNode::NoStatusCode);
    model.add(run, nullptr);
    for (int i = 0; i < state.range(0); ++i)
        model.add(new QvoResultNode(QStringLiteral("t%1.js").arg(i), QString(), false, QvoResultNode::NoStatusCode), run);
    const QString path = dir.filePath(QStringLiteral("results.xml"));
    for (auto _ : state)
        benchmark::DoNotOptimize(model.saveXml(path));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SaveTimestampedResults)->Arg(20000)->Unit(benchmark::kMillisecond);
