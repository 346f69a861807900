// Every writer of the program's XML files against every UTF-16 code unit:
// whatever text a script or a user gives, the file written is well-formed
// and reads back with the program's own reader, each value as written but
// for the characters XML cannot carry.
#include "storagetest.h"
#include "xmlcarried.h"

#include "qvoconformancemodel.h"
#include "qvoconformanceunit.h"
#include "qvoresultmodel.h"
#include "qvoresultnode.h"
#include "qvostorageengineinterface.h"
#include "qvotestcasenode.h"
#include "qvowexproject.h"
#include "qvoxmlsupport.h"

#include <QDomDocument>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
// Every code unit alone and inside text, then surrogate pairs, pairs cut
// in half and halves in the wrong order.
QStringList probeValues()
{
    QStringList values;
    // The counter is an int because a 16-bit one would wrap from 0xFFFF to 0 and never end the
    // loop. Each code unit u gives two entries, alone at index 2u and between a and b at 2u + 1;
    // index 131, for instance, is "aAb" for 0x41 (65).
    for (int u = 0; u <= 0xFFFF; ++u) {
        const QChar c(static_cast<ushort>(u));
        values << QString(c) << QStringLiteral("a") + c + QStringLiteral("b");
    }
    // The lowest code point above 0xFFFF, one in between and the highest: U+10000, U+1F600 and
    // U+10FFFF. Six values from each pair bring the list to 131072 + 18 = 131090.
    const ushort pairs[][2] = {{0xD800, 0xDC00}, {0xD83D, 0xDE00}, {0xDBFF, 0xDFFF}};
    for (const auto& pair : pairs) {
        const QChar high(pair[0]), low(pair[1]);
        values << (QString(high) + low) << (QStringLiteral("x") + high + low + QStringLiteral("y"))
               << (QString(low) + high) << (QStringLiteral("cut ") + high) << (QString(low) + QStringLiteral(" cut"))
               << (QString(high) + high + low);
    }
    return values;
}

// Keeps one entry for each value, in the same order, since the test compares by index.
QStringList carriedValues(const QStringList& values)
{
    QStringList expected;
    for (const QString& value : values)
        expected << kelvo::xmlCarried(value);
    return expected;
}

// A catalogue of one group and one unit, whose test cases the test adds.
const char* const s_catalogue = R"(<UaProfiles>
 <ProjectInfo ProjectType="ServerProject" ProjectProfile="" Version="1.2.336.273" ScriptVersion="1"/>
 <Categories/>
 <ConformanceGroups>
  <ConformanceGroup name="G" description="g">
   <ConformanceUnits>
    <ConformanceUnit name="U" description="u" category="c" used="true">
     <TestCases/>
    </ConformanceUnit>
   </ConformanceUnits>
  </ConformanceGroup>
 </ConformanceGroups>
 <Profiles/>
</UaProfiles>
)";

class XmlText : public ::testing::Test
{
protected:
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Returns null when the load fails. The std::move is required: mixing a unique_ptr with
    // nullptr makes the conditional yield a new pointer, which cannot be copied from project.
    std::unique_ptr<QvoWexProject> catalogueProject(const QString& name)
    {
        auto project = std::make_unique<QvoWexProject>();
        writeFile(path(name), s_catalogue);
        return project->load(QStringLiteral("xml://") + path(name)) ? std::move(project) : nullptr;
    }

    // A project whose unit "U" has a test case named and described by each value.
    std::unique_ptr<QvoWexProject> projectWithTestCases(const QStringList& values)
    {
        auto project = catalogueProject(QStringLiteral("plain.xml"));
        if (!project)
            return nullptr;
        QvoConformanceModel* model = project->conformanceModel();
        // Read from the inside out: the first group, its first unit, and that unit's first row,
        // which becomes the parent of the added scripts.
        const QModelIndex testCases = model->index(0, 0, model->index(0, 0, model->index(0, 0)));
        for (const QString& value : values) {
            // Inserting at the current row count appends, so the test cases keep the order of
            // values. The script path is the same for each, leaving name and description as the
            // only places the probe text goes.
            if (!model->addScript(testCases, value, QStringLiteral("G/U/Test Cases/t.js"), value, model->rowCount(testCases)))
                return nullptr;
        }
        return project;
    }

    EngineApplication m_application;
    QTemporaryDir m_dir;
};
} // namespace

// Each entry below puts the probe values through one writer, reads the file back and returns what
// it found in order. A failed save or load returns an empty list, which the size check reports.
TEST_F(XmlText, EveryWriterKeepsItsFileWellFormed)
{
    const QStringList values = probeValues();
    const QStringList expected = carriedValues(values);

    const struct
    {
        const char* writer;
        std::function<QStringList()> roundTrip; // the values the program reads back
    } writers[] = {
        {"storage engine (settings, library)",
         [&] {
             QStandardItemModel model(values.size(), 1);
             // setData without a role uses Qt::EditRole, which a standard item keeps as
             // Qt::DisplayRole; that is why the reading below looks for role 0.
             for (int row = 0; row < values.size(); ++row)
                 model.setData(model.index(row, 0), values.at(row));
             QStringList read;
             QDomDocument document;
             if (!arbel()->saveModel(&model, path(QStringLiteral("model.xml")))
                 || !qvoReadXmlFile(path(QStringLiteral("model.xml")), document))
                 return read;
             // The engine's reader of each value, as the settings and the
             // library are loaded.
             const QDomNodeList items = document.elementsByTagName(QStringLiteral("ItemData"));
             for (int i = 0; i < items.size(); ++i) {
                 const QDomElement item = items.at(i).toElement();
                 QVariant value;
                 // A value the reader refuses adds nothing, so the list comes out short instead of
                 // holding a blank.
                 if (item.attribute(QStringLiteral("role")) == QLatin1String("0")
                     && qvoLoadXmlValue(item.firstChildElement(QStringLiteral("Value")), value))
                     read << value.toString();
             }
             return read;
         }},
        {"results",
         [&] {
             QvoResultModel model;
             auto* run = new QvoResultNode(QStringLiteral("run"), QString(), true, QvoResultNode::NoStatusCode);
             model.add(run, nullptr);
             for (const QString& value : values)
                 model.add(new QvoResultNode(value, QString(), true, QvoResultNode::NoStatusCode), run);
             QStringList read;
             QvoResultModel loaded;
             // Loading goes into a second model, so nothing left in the writing one can pass for
             // what the file holds.
             if (!model.saveXml(path(QStringLiteral("results.xml"))) || !loaded.loadXml(path(QStringLiteral("results.xml"))))
                 return read;
             const QModelIndex loadedRun = loaded.index(0, 0);
             for (int row = 0; row < loaded.rowCount(loadedRun); ++row)
                 read << loaded.data(loaded.index(row, 0, loadedRun)).toString();
             return read;
         }},
        {"catalogue",
         [&] {
             QStringList read;
             auto project = projectWithTestCases(values);
             if (!project || !project->save(QStringLiteral("xml://") + path(QStringLiteral("catalogue.xml"))))
                 return read;
             auto loaded = std::make_unique<QvoWexProject>();
             if (!loaded->load(QStringLiteral("xml://") + path(QStringLiteral("catalogue.xml"))))
                 return read;
             for (const QvoTestCaseNode* testCase : loaded->conformanceUnits().value(QStringLiteral("U"))->testCaseList()) {
                 read << testCase->name();
                 // A description that differs adds an entry of its own, so a single difference
                 // gives 131091 entries against 131090 and fails the size check.
                 if (testCase->description() != testCase->name())
                     read << QStringLiteral("description differs: ") + testCase->description();
             }
             return read;
         }},
        {"selection",
         [&] {
             QStringList read;
             auto project = projectWithTestCases(values);
             if (!project)
                 return read;
             QvoConformanceModel* model = project->conformanceModel();
             // Only the group is checked, yet the list read back needs an entry for each test case
             // below it, so the check has to spread down to them before the selection is saved.
             model->setData(model->index(0, 0), Qt::Checked, Qt::CheckStateRole);
             project->setSelectionFile(path(QStringLiteral("run.selection.xml")));
             if (!project->saveSelection())
                 return read;
             // A project without those test cases names every entry it read
             // as one it cannot find.
             auto other = catalogueProject(QStringLiteral("other.xml"));
             other->setSelectionFile(project->selectionFile());
             if (!other->loadSelection())
                 return read;
             // The prefix is cut by its length, not by splitting at slashes, because a probe can
             // hold a slash itself: "G/U/a/b" gives back "a/b". An entry without the prefix is
             // kept with a note, so that it shows as a mismatch.
             const QString prefix = QStringLiteral("G/U/");
             for (const QString& entry : other->conformanceModel()->unmatchedSelection())
                 read << (entry.startsWith(prefix) ? entry.mid(prefix.size()) : QStringLiteral("not a test case: ") + entry);
             return read;
         }},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.writer);
        const QStringList read = w.roundTrip();
        // Ends the whole test at the first writer whose count is off, which also keeps the index
        // into expected within range.
        ASSERT_EQ(read.size(), expected.size());
        int mismatches = 0;
        // Reports at most ten differences for each writer; a break that touches every value would
        // otherwise print some 131000 failures.
        for (int i = 0; i < read.size() && mismatches < 10; ++i) {
            if (read.at(i) != expected.at(i)) {
                ++mismatches;
                // The index is printed before std::hex takes effect, so it is decimal. For a value
                // wrapped in letters the code unit shown is that of the a, 61; below index 131072,
                // half the index gives the probed one.
                ADD_FAILURE() << "value " << i << " (first code unit " << std::hex << values.at(i).at(0).unicode()
                              << ") reads back as " << read.at(i).toStdString();
            }
        }
    }
}
