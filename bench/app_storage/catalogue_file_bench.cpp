// Opening and saving a project catalogue ("uaprofiles.xml") of 5,000 test
// cases: parsing, building the data nodes and handing them to both trees.

#include "qvoconformanceunit.h"
#include "qvowexproject.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace
{
// The counts multiply: 20 groups of 25 units make 500 units, and 10 test cases in each make the
// 5,000 that BM_OpenCatalogue checks for. Init and cleanup add 1,000 elements to the text, outside
// that figure.
constexpr int Groups = 20;
constexpr int UnitsPerGroup = 25;
constexpr int TestCasesPerUnit = 10; // 5,000 in all, each unit with init and cleanup besides
constexpr int Profiles = 10;

// Builds the XML as one string, the groups first and then profiles that refer to their units by
// name. The generated names hold only letters, digits, spaces, dots and slashes, so nothing needs
// escaping.
QByteArray bigCatalogue()
{
    QString text = QStringLiteral(
        "<UaProfiles>\n <ProjectInfo ProjectType=\"ServerProject\" ProjectProfile=\"Standard\" Version=\"1.2.336.273\" "
        "ScriptVersion=\"3\"/>\n <Categories>\n  <Category name=\"Server\" description=\"Server facets\"/>\n </Categories>\n"
        " <ConformanceGroups>\n");
    // The three-argument arg() fills every placeholder in one pass, so text put in for one is not
    // searched for another; %3 serves as name, description and end of the path.
    auto testCase = [](const QString& element, const QString& folder, const QString& name) {
        return QStringLiteral("     <%1 name=\"%3\" description=\"Checks %3 of the unit\" filename=\"%2/%3\" checkedState=\"0\"/>\n")
            .arg(element, folder, name);
    };
    // unit runs on across the groups, which keeps unit names unique: group 1 starts at Unit 25.
    for (int g = 0, unit = 0; g < Groups; ++g) {
        text += QStringLiteral("  <ConformanceGroup name=\"Group %1\" description=\"Group %1\">\n   <ConformanceUnits>\n").arg(g);
        for (int u = 0; u < UnitsPerGroup; ++u, ++unit) {
            const QString folder = QStringLiteral("Group %1/Unit %2/Test Cases").arg(g).arg(unit);
            text += QStringLiteral("    <ConformanceUnit name=\"Unit %1\" description=\"Unit %1\" category=\"Server\" used=\"true\">\n")
                        .arg(unit);
            text += testCase(QStringLiteral("InitTestCase"), folder, QStringLiteral("initialize.js"));
            text += QStringLiteral("     <TestCases>\n");
            // Padded to three digits: 000.js to 009.js.
            for (int t = 0; t < TestCasesPerUnit; ++t)
                text += testCase(QStringLiteral("TestCase"), folder, QStringLiteral("%1.js").arg(t, 3, 10, QLatin1Char('0')));
            text += QStringLiteral("     </TestCases>\n");
            text += testCase(QStringLiteral("CleanupTestCase"), folder, QStringLiteral("cleanup.js"));
            text += QStringLiteral("    </ConformanceUnit>\n");
        }
        text += QStringLiteral("   </ConformanceUnits>\n  </ConformanceGroup>\n");
    }
    text += QStringLiteral(" </ConformanceGroups>\n <Profiles>\n");
    for (int p = 0; p < Profiles; ++p) {
        text += QStringLiteral("  <Profile name=\"Profile %1\" description=\"Profile %1\" category=\"Server\" uri=\"urn:profile:%1\">\n"
                               "   <IncludeConformanceUnits>\n")
                    .arg(p);
        // Steps by the number of profiles, so each unit lands in exactly one profile and each
        // profile gets 50. Profile 3 takes 3, 13, up to 493; dividing by 25 gives back the group,
        // 19 for unit 493.
        for (int unit = p; unit < Groups * UnitsPerGroup; unit += Profiles)
            text += QStringLiteral("    <IncludeConformanceUnit name=\"Unit %1\" optional=\"false\" group=\"Group %2\"/>\n")
                        .arg(unit)
                        .arg(unit / UnitsPerGroup);
        text += QStringLiteral("   </IncludeConformanceUnits>\n   <IncludeProfiles/>\n  </Profile>\n");
    }
    text += QStringLiteral(" </Profiles>\n</UaProfiles>\n");
    return text.toUtf8();
}

// The catalogue in a temporary folder of its own.
struct BigCatalogueFile
{
    // The members' initializers run before this body, so path is ready here. The local QFile
    // closes when the constructor ends, before a benchmark loads the catalogue.
    BigCatalogueFile()
    {
        const QByteArray text = bigCatalogue();
        QFile file(path);
        written = file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    }
    // Must stay declared before path, which is made from it. Its destructor removes the folder, so
    // the object has to outlive every load and save.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("uaprofiles.xml"));
    bool written = false;
};

int testCaseCount(const QvoWexProject& project)
{
    int count = 0;
    for (const QvoConformanceUnit* unit : project.conformanceUnits())
        count += unit->testCaseList().size();
    return count;
}

// One project takes every load, so what a load does with the nodes of the one before is timed too.
// The exact count afterwards also catches loads that pile up.
void BM_OpenCatalogue(benchmark::State& state)
{
    BigCatalogueFile file;
    if (!file.written) {
        state.SkipWithError("cannot write the catalogue");
        return;
    }
    QvoWexProject project;
    const QString location = QStringLiteral("xml://") + file.path;
    for (auto _ : state)
        benchmark::DoNotOptimize(project.load(location));
    if (testCaseCount(project) != Groups * UnitsPerGroup * TestCasesPerUnit)
        state.SkipWithError("the catalogue did not load whole");
    state.counters["testCases"] = testCaseCount(project);
}
BENCHMARK(BM_OpenCatalogue)->Unit(benchmark::kMillisecond);

// The load stays outside the loop, so only saving is timed. Each pass writes the same second file
// and leaves the source as it was.
void BM_SaveCatalogue(benchmark::State& state)
{
    BigCatalogueFile file;
    if (!file.written) {
        state.SkipWithError("cannot write the catalogue");
        return;
    }
    QvoWexProject project;
    if (!project.load(QStringLiteral("xml://") + file.path)) {
        state.SkipWithError("the catalogue did not load");
        return;
    }
    const QString saved = file.dir.filePath(QStringLiteral("saved.xml"));
    for (auto _ : state)
        benchmark::DoNotOptimize(project.saveXml(saved, QStringList()));
}
BENCHMARK(BM_SaveCatalogue)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    // A platform chosen by the caller is kept. This has to come before QApplication, which picks
    // its platform plugin when constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
