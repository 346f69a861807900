// Expand All in the client trace's details: a Read of thousands of nodes has
// tens of thousands of rows. The columns are fitted once per expansion; the
// old way, a fit per row opened, is kept here as the measure of what that
// cost (run it with small messages only).
#include "qvodetailsexpansion.h"
#include "qvodetailsmodel.h"
#include "qvodetailsnode.h"
#include "stackruntime.h"
#include "uareadrequestclass.h"
#include "uareadvalueids.h"
#include "uascriptregistry.h"

#include <QApplication>
#include <QScriptEngine>
#include <QTreeView>

#include <benchmark/benchmark.h>


namespace
{
// The details pane of a Read request of n nodes, on screen, collapsed.
struct ReadDetails
{
    explicit ReadDetails(int nodes)
    {
        UaReadValueIdsClass ids;
        // An array grows by at most a thousand elements a step.
        for (int size = 0; size < nodes;)
            ids.resize(size = qMin(nodes, size + 500));
        request.setNodesToRead(&ids);
        auto* root = new QvoDetailsNode();
        auto* node = new QvoDetailsNode(&request);
        node->setName(QStringLiteral("Request"));
        root->addChild(node);
        model.setRoot(root);
        view.setModel(&model);
        view.setUniformRowHeights(true);
        view.resize(800, 400);
        view.show();
        QCoreApplication::processEvents();
    }

    UaReadRequestClass request;
    QvoDetailsModel model;
    QTreeView view;
};

// The rows the expanded tree shows.
int rowsShown(const QTreeView& view)
{
    int rows = 0;
    for (QModelIndex index = view.model()->index(0, 0); index.isValid(); index = view.indexBelow(index))
        ++rows;
    return rows;
}

void BM_ExpandAllFittingOnce(benchmark::State& state)
{
    ReadDetails details(int(state.range(0)));
    for (auto _ : state) {
        QvoDetailsExpansion::expandToDepth(&details.view, -1);
        QCoreApplication::processEvents();
    }
    state.counters["rows"] = rowsShown(details.view);
}
BENCHMARK(BM_ExpandAllFittingOnce)->Arg(300)->Arg(5000)->Unit(benchmark::kMillisecond);

// The former way: every row opened re-measured both columns.
void BM_ExpandAllFittingPerRow(benchmark::State& state)
{
    ReadDetails details(int(state.range(0)));
    QTreeView& view = details.view;
    const auto fit = [&view]() {
        view.resizeColumnToContents(0);
        view.resizeColumnToContents(1);
    };
    QObject::connect(&view, &QTreeView::expanded, fit);
    QObject::connect(&view, &QTreeView::collapsed, fit);
    for (auto _ : state) {
        view.collapseAll();
        view.expandAll();
        fit();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ExpandAllFittingPerRow)->Arg(300)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The wrappers keep their values in the stack's memory; the details tree
    // knows them once their script classes are registered, as the main
    // window's first engine does.
    QvoStackRuntime stack;
    if (!stack.start())
        return 1;
    {
        QScriptEngine engine;
        for (const UaScriptClassEntry& entry : uaScriptClasses())
            entry.registerObjectType(&engine);
    }
    QvoDetailsNode::fillMetaTypeIdMap();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    stack.stop();
    return 0;
}
