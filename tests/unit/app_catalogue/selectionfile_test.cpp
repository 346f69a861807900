/*
 * Tests how the conformance model saves the checked test cases as XML and applies such a file to
 * the tree again. The fixture builds a small catalogue and a file path in a temporary directory;
 * tests then check rows by path, save or hand-write the file, and compare its bytes, the check
 * states or the logged messages. The recording application collects what the model logs, so an
 * empty list there proves a silent run. Snapshots of the whole tree catch changes in rows that a
 * test does not name.
 */
#include "catalogue.h"
#include "recordingapplication.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
// G: U = initialize.js, T1.js, T2.js, cleanup.js; V = A.js, B.js, C.js
// without init and cleanup. H: W = initialize.js, X.js, cleanup.js.
// I: Only = initialize.js, Solo.js, cleanup.js.
class SelectionFile : public ::testing::Test
{
protected:
    // Groups and units have to be added before build(), after which rows can be found by path. The
    // path names a file that does not exist until a test saves or writes it.
    SelectionFile()
    {
        QvoConformanceGroup* g = catalogue.group(QStringLiteral("G"));
        catalogue.unit(g, QStringLiteral("U"), {"T1.js", "T2.js"});
        catalogue.unit(g, QStringLiteral("V"), {"A.js", "B.js", "C.js"}, false);
        // This unit also holds a name with an ampersand, quotes and angle brackets, which XML must
        // escape, so that saving and loading can be tested on it.
        catalogue.unit(catalogue.group(QStringLiteral("H")), QStringLiteral("W"), {"X.js", "a&b \"c\" <d>.js"});
        catalogue.unit(catalogue.group(QStringLiteral("I")), QStringLiteral("Only"), {"Solo.js"});
        catalogue.build();
        path = dir.filePath(QStringLiteral("selection.xml"));
    }

    QvoConformanceModel& model() { return catalogue.conformance; }
    // Goes through setData with the check state role, the way an item view passes on a click on a
    // check box, and returns the model's answer.
    bool click(const QString& at, Qt::CheckState state)
    {
        return model().setData(findIndex(model(), at), state, Qt::CheckStateRole);
    }
    Qt::CheckState state(const QString& at) const { return checkState(findIndex(catalogue.conformance, at)); }

    // Every row's check state by its path.
    QMap<QString, Qt::CheckState> snapshot() const
    {
        QMap<QString, Qt::CheckState> states;
        walk(QModelIndex(), QString(), states);
        return states;
    }
    // Enters a row before its children and joins names with slashes, giving keys such as "G/U/Test
    // Cases/T1.js". Siblings of the same name would share one key and the later would replace the
    // earlier, so names in the fixture must differ within a parent.
    void walk(const QModelIndex& parent, const QString& prefix, QMap<QString, Qt::CheckState>& states) const
    {
        const QAbstractItemModel& m = catalogue.conformance;
        for (int row = 0; row < m.rowCount(parent); ++row) {
            const QModelIndex index = m.index(row, 0, parent);
            const QString path = prefix + index.data().toString();
            states.insert(path, checkState(index));
            walk(index, path + QLatin1Char('/'), states);
        }
    }

    // Gives an empty array if the file cannot be opened, so a missing file shows up as a failed
    // comparison.
    QByteArray readBack() const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Opening with WriteOnly truncates, so nothing of an earlier file remains. A failed assertion
    // here leaves only this helper; the calling test goes on.
    void write(const QByteArray& content) const
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // Members are destroyed in reverse order, so the application, declared first, is still there
    // while the catalogue and its model go.
    RecordingApplication application;
    Catalogue catalogue;
    QTemporaryDir dir;
    QString path;
};

// Leaves the root element open; each test appends the groups and the closing tag. The comparison
// is byte for byte, so attribute order, line ends and the indent of one space per level count too.
const QByteArray s_header = "<UaTestCaseSelection xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                            "xsi:noNamespaceSchemaLocation=\"testcaseselection.xsd\">\n"
                            " <ProjectInfo ProjectType=\"ServerProject\" Version=\"1.2.336.273\"/>\n";
} // namespace

TEST_F(SelectionFile, NothingCheckedWritesEmptyConformanceGroups)
{
    ASSERT_TRUE(model().saveSelection(path));
    // The groups element is written even when empty, not left out. Comparing as std::string makes
    // a failure print readable text.
    EXPECT_EQ(readBack().toStdString(), (s_header + " <ConformanceGroups/>\n</UaTestCaseSelection>\n").toStdString());
    EXPECT_TRUE(application.entries().isEmpty());
}

TEST_F(SelectionFile, OnlyUnitsWithSelectedTestCasesAreWritten)
{
    ASSERT_TRUE(click("G/U/Test Cases/T2.js", Qt::Checked));
    ASSERT_TRUE(click("G/V/Test Cases/B.js", Qt::Checked));
    // Init and cleanup alone (a click on the init row checks both) do not
    // put W, nor so its group, into the file.
    ASSERT_TRUE(click("H/W/Test Cases/initialize.js", Qt::Checked));
    ASSERT_EQ(state("H/W/Test Cases/cleanup.js"), Qt::Checked);

    ASSERT_TRUE(model().saveSelection(path));
    // Only the chosen test cases are named. The init and cleanup rows of U do not appear, since
    // loading checks them along with any named test case of the unit.
    const QByteArray expected = s_header + " <ConformanceGroups>\n"
                                           "  <ConformanceGroup name=\"G\">\n"
                                           "   <ConformanceUnit name=\"U\">\n"
                                           "    <TestCases>\n"
                                           "     <TestCase name=\"T2.js\"/>\n"
                                           "    </TestCases>\n"
                                           "   </ConformanceUnit>\n"
                                           "   <ConformanceUnit name=\"V\">\n"
                                           "    <TestCases>\n"
                                           "     <TestCase name=\"B.js\"/>\n"
                                           "    </TestCases>\n"
                                           "   </ConformanceUnit>\n"
                                           "  </ConformanceGroup>\n"
                                           " </ConformanceGroups>\n"
                                           "</UaTestCaseSelection>\n";
    EXPECT_EQ(readBack().toStdString(), expected.toStdString());
}

TEST_F(SelectionFile, SaveClearLoadGivesTheSameCheckStates)
{
    // The four clicks cover a single test case, a whole unit without init and cleanup, a name that
    // needs escaping, and a whole group.
    ASSERT_TRUE(click("G/U/Test Cases/T1.js", Qt::Checked));
    ASSERT_TRUE(click("G/V", Qt::Checked));
    ASSERT_TRUE(click("H/W/Test Cases/a&b \"c\" <d>.js", Qt::Checked));
    ASSERT_TRUE(click("I", Qt::Checked));
    const QMap<QString, Qt::CheckState> before = snapshot();
    ASSERT_TRUE(model().saveSelection(path));

    model().clearSelection();
    // Shows that clearing reached every row; otherwise states left over from before could make the
    // comparison after loading pass.
    for (Qt::CheckState state : snapshot())
        ASSERT_EQ(state, Qt::Unchecked);
    // Reset so that the check below proves that loading itself sets the flag.
    model().m_bModified = false;

    ASSERT_TRUE(model().loadSelection(path));
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(model().m_bModified);
    EXPECT_TRUE(application.entries().isEmpty());
}

TEST_F(SelectionFile, OneNamedTestCaseBringsInitAndCleanupAlong)
{
    // Has neither a ProjectInfo element nor schema attributes: loading needs only the groups and
    // the names inside them.
    write("<UaTestCaseSelection><ConformanceGroups>"
          "<ConformanceGroup name=\"G\"><ConformanceUnit name=\"U\"><TestCases><TestCase name=\"T1.js\"/></TestCases></ConformanceUnit></ConformanceGroup>"
          "<ConformanceGroup name=\"I\"><ConformanceUnit name=\"Only\"><TestCases><TestCase name=\"Solo.js\"/></TestCases></ConformanceUnit></ConformanceGroup>"
          "</ConformanceGroups></UaTestCaseSelection>");
    ASSERT_TRUE(model().loadSelection(path));
    EXPECT_EQ(state("G/U/Test Cases/initialize.js"), Qt::Checked);
    EXPECT_EQ(state("G/U/Test Cases/T1.js"), Qt::Checked);
    EXPECT_EQ(state("G/U/Test Cases/T2.js"), Qt::Unchecked);
    EXPECT_EQ(state("G/U/Test Cases/cleanup.js"), Qt::Checked);
    // Three of the four rows below U are checked and T2.js is not, so U is partial, and G with it.
    EXPECT_EQ(state("G/U"), Qt::PartiallyChecked);
    EXPECT_EQ(state("G"), Qt::PartiallyChecked);
    // Solo.js is the only test case besides init and cleanup, so naming it checks all rows of the
    // unit, and the group follows because it has no other unit.
    EXPECT_EQ(state("I/Only"), Qt::Checked);
    EXPECT_EQ(state("I"), Qt::Checked);
}

TEST_F(SelectionFile, UnknownNamesAreLoggedOnceEachAndTheRestApplies)
{
    // Mixes names that exist with unknown ones at each level. Two of them, "t1.js" and "h", differ
    // from existing names only in case, so they show that matching is case-sensitive. The other
    // project type and the unrelated elements must pass without a message.
    write("<UaTestCaseSelection xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:noNamespaceSchemaLocation=\"x.xsd\">"
          "<ProjectInfo ProjectType=\"ClientProject\"/><Other/>"
          "<ConformanceGroups>"
          "<ConformanceGroup name=\"Nowhere\"><ConformanceUnit name=\"U\"><TestCases><TestCase name=\"T1.js\"/></TestCases></ConformanceUnit></ConformanceGroup>"
          "<ConformanceGroup name=\"G\">"
          "<ConformanceUnit name=\"Missing\"><TestCases><TestCase name=\"T1.js\"/></TestCases></ConformanceUnit>"
          "<ConformanceUnit name=\"U\"><TestCases><TestCase name=\"t1.js\"/><TestCase name=\"T2.js\"/></TestCases></ConformanceUnit>"
          "<ConformanceUnit name=\"V\"><Unrelated/></ConformanceUnit>"
          "</ConformanceGroup>"
          "<ConformanceGroup name=\"h\"/>"
          "<ConformanceGroup name=\"H\"><ConformanceUnit name=\"W\"><TestCases/></ConformanceUnit></ConformanceGroup>"
          "</ConformanceGroups></UaTestCaseSelection>");
    // Unknown names do not make loading fail; they are logged and collected instead.
    ASSERT_TRUE(model().loadSelection(path));

    const QString source = QStringLiteral("QvoConformanceModel::loadSelection");
    const QVector<RecordingApplication::Entry> entries = application.entries();
    // Messages come in document order. What lies below an unknown group or unit is skipped without
    // a message of its own: unit U under Nowhere and T1.js under Missing are not reported.
    const QStringList expected = {"Cannot find conformance group Nowhere", "Cannot find conformance unit Missing",
                                  "Cannot find test case t1.js", "Cannot find conformance group h"};
    EXPECT_EQ(application.messages(), expected);
    for (const RecordingApplication::Entry& entry : entries) {
        EXPECT_EQ(entry.level, Error);
        EXPECT_EQ(entry.source, source);
    }
    EXPECT_EQ(state("G/U/Test Cases/T2.js"), Qt::Checked);
    EXPECT_EQ(state("G/U/Test Cases/T1.js"), Qt::Unchecked);
    // A unit named without test cases chooses nothing of it, by a file
    // without "TestCases" and by one with none in it alike, and is no
    // mistake to report.
    EXPECT_EQ(state("G/V"), Qt::Unchecked);
    EXPECT_EQ(state("H"), Qt::Unchecked);
    // Each entry is the path down to the name that was not found, so "G/U/t1.js" stands for a test
    // case whose group and unit were found.
    EXPECT_EQ(model().unmatchedSelection(), QStringList({"Nowhere", "G/Missing", "G/U/t1.js", "h"}));
}

TEST_F(SelectionFile, UnreadableFilesLeaveTheTreeAlone)
{
    // Gives the tree a selection that a failed load could wipe, so that an unchanged snapshot
    // means something.
    ASSERT_TRUE(click("G/U/Test Cases/T1.js", Qt::Checked));
    const QMap<QString, Qt::CheckState> before = snapshot();
    // A level of -1 stands for a load that logs nothing, and %1 in a message is replaced by the
    // file path. Column 40 in the XML error is where the text ends: the two opening tags are 21
    // and 19 characters long.
    const struct
    {
        const char* what;
        QByteArray content; // empty: no file at all
        bool result;
        int level;
        QString message;
    } cases[] = {
        {"no file", {}, false, Warning,
         QStringLiteral("Cannot open file %1.\nThe tool is fully operational but no test cases are preselected now.")},
        {"not XML", "<UaTestCaseSelection><ConformanceGroups>", false, Error,
         QStringLiteral("The selection file \"%1\" cannot be read: line 1, column 40: Premature end of document.")},
        {"another root", "<UaProfiles><ConformanceGroups><ConformanceGroup name=\"I\"/></ConformanceGroups></UaProfiles>", true, -1, {}},
        {"no groups", "<UaTestCaseSelection><ProjectInfo/></UaTestCaseSelection>", true, -1, {}},
    };
    for (const auto& c : cases) {
        // Messages and file of the previous case are dropped, so the count below covers this case
        // alone and the case without content really finds no file.
        application.clear();
        QFile::remove(path);
        if (!c.content.isEmpty())
            write(c.content);
        EXPECT_EQ(model().loadSelection(path), c.result) << c.what;
        EXPECT_EQ(snapshot(), before) << c.what;
        if (c.level < 0) {
            EXPECT_TRUE(application.entries().isEmpty()) << c.what;
            continue;
        }
        // Has to be an ASSERT, since the lines below index the first entry and would read past the
        // end of an empty list.
        ASSERT_EQ(application.entries().size(), 1) << c.what;
        EXPECT_EQ(application.entries()[0].level, c.level) << c.what;
        // Only the start is compared, which leaves the message free to go on with further text.
        EXPECT_TRUE(application.entries()[0].message.startsWith(c.message.arg(path)))
            << c.what << ": " << application.entries()[0].message.toStdString();
    }
}

TEST_F(SelectionFile, AFileThatCannotBeWrittenIsReported)
{
    // The folders in this path do not exist and saving does not create them, so the file cannot be
    // opened for writing.
    const QString missing = dir.filePath(QStringLiteral("no/such/folder/selection.xml"));
    EXPECT_FALSE(model().saveSelection(missing));
    EXPECT_FALSE(QFile::exists(missing));
    ASSERT_EQ(application.entries().size(), 1);
    EXPECT_EQ(application.entries()[0].level, Error);
    // The reason after the colon is left out of the comparison, so the test does not depend on its
    // wording.
    EXPECT_TRUE(application.entries()[0].message.startsWith(QStringLiteral("Cannot write \"%1\": ").arg(missing)))
        << application.entries()[0].message.toStdString();
    EXPECT_EQ(application.entries()[0].source, QStringLiteral("QvoConformanceModel::saveSelection"));
}
