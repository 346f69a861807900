// Checking and unchecking a profile that covers a whole catalogue of 5,000
// test cases: the profile tree pushes the check into every unit, each unit
// row of the conformance tree checks its test cases and recomputes its group.

#include "catalogue.h"

#include <QApplication>
#include <QTreeView>

#include <benchmark/benchmark.h>

namespace
{
constexpr int Groups = 20;
constexpr int UnitsPerGroup = 25;
constexpr int TestCasesPerUnit = 10; // 5,000 in all, each unit with init and cleanup besides
constexpr int SubProfiles = 10;

// One profile "All" that includes ten profiles, which share the 500 units.
class BigCatalogue : public Catalogue
{
public:
    BigCatalogue()
    {
        QList<QvoProfile*> parts;
        for (int p = 0; p < SubProfiles; ++p)
            parts << profile(QStringLiteral("Part %1").arg(p), QStringLiteral("Server"));
        profile(QStringLiteral("All"), QStringLiteral("Server"), {}, parts);
        QStringList testCases;
        for (int t = 0; t < TestCasesPerUnit; ++t)
            testCases << QStringLiteral("test%1.js").arg(t);
        for (int g = 0, number = 0; g < Groups; ++g) {
            QvoConformanceGroup* grp = group(QStringLiteral("Group %1").arg(g));
            for (int u = 0; u < UnitsPerGroup; ++u, ++number) {
                QvoConformanceUnit* made = unit(grp, QStringLiteral("Unit %1").arg(number), testCases);
                parts[number % SubProfiles]->addConformanceUnit(made);
                m_units << made;
            }
        }
        build({QStringLiteral("Server")});
        allRow = findIndex(profiles, QStringLiteral("Server Category/All"));
    }

    bool everyTestCaseActive(bool active) const
    {
        for (const QvoConformanceUnit* unit : m_units) {
            for (const QvoTestCaseNode* testCase : unit->testCaseList()) {
                if (testCase->activeState() != active)
                    return false;
            }
            if (unit->initTestCase()->activeState() != active || unit->cleanupTestCase()->activeState() != active)
                return false;
        }
        return true;
    }

    QModelIndex allRow;

private:
    QList<QvoConformanceUnit*> m_units;
};

void checkAndUncheck(benchmark::State& state, BigCatalogue& catalogue)
{
    for (auto _ : state) {
        catalogue.profiles.setData(catalogue.allRow, Qt::Checked, Qt::CheckStateRole);
        catalogue.profiles.setData(catalogue.allRow, Qt::Unchecked, Qt::CheckStateRole);
    }
    // A figure is worth nothing if the check did not reach every test case.
    catalogue.profiles.setData(catalogue.allRow, Qt::Checked, Qt::CheckStateRole);
    if (!catalogue.everyTestCaseActive(true))
        state.SkipWithError("checking the profile missed test cases");
    catalogue.profiles.setData(catalogue.allRow, Qt::Unchecked, Qt::CheckStateRole);
    if (!catalogue.everyTestCaseActive(false))
        state.SkipWithError("unchecking the profile missed test cases");
}

void BM_CheckAndUncheckProfile(benchmark::State& state)
{
    BigCatalogue catalogue;
    checkAndUncheck(state, catalogue);
}
BENCHMARK(BM_CheckAndUncheckProfile)->Unit(benchmark::kMillisecond);

// The same with both trees in expanded views, as in the main window. Without
// uniform row heights a tree view lays out the text of every changed row to
// learn its height, which costs far more than the check itself.
void BM_CheckAndUncheckProfileShown(benchmark::State& state)
{
    BigCatalogue catalogue;
    QTreeView conformanceView;
    QTreeView profileView;
    conformanceView.setModel(&catalogue.conformance);
    profileView.setModel(&catalogue.profiles);
    conformanceView.setUniformRowHeights(state.range(0) != 0);
    profileView.setUniformRowHeights(state.range(0) != 0);
    conformanceView.expandAll();
    profileView.expandAll();
    checkAndUncheck(state, catalogue);
}
BENCHMARK(BM_CheckAndUncheckProfileShown)->ArgName("uniformRowHeights")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
