#include "qvoresultnode.h"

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
