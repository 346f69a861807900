// The export files "UaScriptExport" and "UaConformaceGroupExport": what
// they hold, and what importing them does to the project folder and tree.
#include "folderfiles.h"
#include "projectopstest.h"
#include "xmlcarried.h"

#include "qvoconformancegroup.h"
#include "qvoconformancemodel.h"
#include "qvoconformanceunit.h"
#include "qvotestcasenode.h"
#include "qvotreenode.h"
#include "qvowexproject.h"

#include <QDir>
#include <QDirIterator>
#include <QDomDocument>
#include <QFileInfo>
#include <QMap>

#include <gtest/gtest.h>

namespace
{
// Tree rows are addressed by the names from the top level down; the project helpers turn such a
// list into a model index.
const QStringList s_u1 = {"User Defined", "U1"};
const QStringList s_u1TestCases = {"User Defined", "U1", "Test Cases"};
const QStringList s_userDefined = {"User Defined"};

// Goes from the row's index to the tree node and from there to the data node behind it. Callers
// use the result without a null check, so the names must lead to an existing test case.
QvoTestCaseNode* testCaseAt(TestProject& project, const QStringList& names)
{
    return QvoCheckTreeModel::nodeFromIndex(project.row(names))->dataNodeAs<QvoTestCaseNode>();
}

// Every file below a folder, relative to it, sorted.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    // Hidden files are listed too, so that a stray one left by an import shows up. QDirIterator
    // promises no order, hence the sort before lists are compared.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// Builds a group export by hand around the given unit elements, for content that exporting the
// test project would not produce.
QString groupExport(const QByteArray& units)
{
    return QStringLiteral("<UaConformaceGroupExport>\n <ConformanceUnits>\n%1 </ConformanceUnits>\n</UaConformaceGroupExport>\n")
        .arg(QString::fromUtf8(units));
}

class ExportFiles : public ::testing::Test
{
protected:
    // A failed assertion in SetUp keeps the test body from running on a project that could not be
    // set up.
    void SetUp() override { ASSERT_TRUE(m_project.isValid()); }

    TestProject m_project;
    RecordingApplication m_application;
    // Plays the user: it answers file dialogs, name dialogs and message boxes with the values a
    // test sets, and keeps what was asked in fileRequests, messages and dialogs.
    ScriptedResponder m_responder;
};
} // namespace

TEST_F(ExportFiles, TestScriptExportCarriesTheScriptLineByLine)
{
    // The script holds what an XML attribute cannot carry as it is: double quotes, angle brackets,
    // an ampersand, a tab and line feeds.
    const QByteArray script = "var a = \"<x & y>\";\n\tprint(a);\naddLog('three');\n";
    m_project.writeFile("maintree/User Defined/U1/Test Cases/t1.js", script);
    testCaseAt(m_project, s_u1TestCases + QStringList{"t1.js"})->setDescription("first\ntest");
    m_responder.fileAnswer = m_project.path("t1.xml");
    m_project.project().exportTestScript(m_project.row(s_u1TestCases + QStringList{"t1.js"}));

    ASSERT_EQ(m_responder.fileRequests.size(), 1);
    EXPECT_EQ(m_responder.fileRequests[0],
              (QStringList{QString::number(QvoDialogResponder::SaveFile), "Path for saving the xml file", "", "Xml File (*.xml)"}));
    const QByteArray written = m_project.readFile("t1.xml");
    EXPECT_TRUE(written.startsWith("<UaScriptExport xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                   "xsi:noNamespaceSchemaLocation=\"uascriptexport.xsd\">\n <TestScriptInfo "))
        << written.toStdString();
    // Line feeds and tabs must be written as &#xa; and &#x9;. A parser turns bare ones in an
    // attribute value into blanks, and the script would come back as a single line.
    EXPECT_TRUE(written.contains("name=\"t1.js\" description=\"first&#xa;test\" "
                                 "scriptsource=\"var a = &quot;&lt;x &amp; y&gt;&quot;;&#xa;&#x9;print(a);&#xa;addLog('three');&#xa;\""))
        << written.toStdString();

    // Imported into another unit under a name with spaces.
    m_responder.fileRequests.clear();
    m_responder.fileAnswer = m_project.path("t1.xml");
    QStringList proposed;
    // The handler runs while the import has its name dialog open. It captures "proposed" by
    // reference, so that list must outlive the import call. Answering with an empty string keeps
    // the proposed name.
    m_responder.dialogAnswer = [&](QDialog* dialog) {
        proposed = nameDialogFields(dialog);
        return answerNameDialog(dialog, QString());
    };
    const QStringList u2TestCases = {"User Defined", "U2", "Test Cases"};
    m_project.project().importTestScript(m_project.row(u2TestCases));
    EXPECT_EQ(m_responder.fileRequests[0],
              (QStringList{QString::number(QvoDialogResponder::OpenFile), "Xml File to import", "", "Xml File (*.xml)"}));
    // The dialog offers the name and description from the file, and a target path already in the
    // folder of the unit imported into, U2, not in that of U1.
    EXPECT_EQ(proposed, (QStringList{"t1.js", "first\ntest", m_project.mainTree("User Defined/U2/Test Cases/t1.js")}));
    // The bytes equal the original script, so nothing was lost by escaping and reading back.
    EXPECT_EQ(m_project.readFile("maintree/User Defined/U2/Test Cases/t1.js"), script);
    // In a server project the new script goes before cleanup.js, which stays last.
    EXPECT_EQ(m_project.childNames(u2TestCases), (QStringList{"initialize.js", "t1.js", "cleanup.js"}));
    EXPECT_EQ(testCaseAt(m_project, u2TestCases + QStringList{"t1.js"})->fileName(), "User Defined/U2/Test Cases/t1.js");
    EXPECT_TRUE(m_project.project().conformanceModel()->m_bModified);
}

TEST_F(ExportFiles, ImportedNameIsCleanedAndMayNotRepeatAName)
{
    // The file has two scripts, and the name dialog is filled from the first one.
    m_project.writeFile("in.xml", "<UaScriptExport><TestScriptInfo name=\"my test\" description=\"d\" scriptsource=\"x\"/>"
                                  "<TestScriptInfo name=\"second\"/></UaScriptExport>");
    m_responder.fileAnswer = m_project.path("in.xml");
    QStringList proposed;
    m_responder.dialogAnswer = [&](QDialog* dialog) {
        proposed = nameDialogFields(dialog);
        // T1.js is taken by t1.js in another letter case.
        return answerNameDialog(dialog, "T1");
    };
    m_project.project().importTestScript(m_project.row(s_u1TestCases));
    EXPECT_EQ(proposed[0], "mytest") << "spaces go at once";
    // "T1" is completed to "T1.js" before the check. The check ignores letter case, since on some
    // file systems both names would be the same file.
    EXPECT_EQ(m_responder.messages,
              QStringList{"File already exists|A script with the name \"T1.js\" already exists.\nChoose another name."});
    EXPECT_EQ(m_project.childNames(s_u1TestCases), (QStringList{"initialize.js", "t1.js", "t2.js", "cleanup.js"}));
    EXPECT_FALSE(m_project.exists("maintree/User Defined/U1/Test Cases/T1.js"));
}

TEST_F(ExportFiles, ClientProjectsAppendImportedScripts)
{
    TestProject client(TestProject::Client);
    client.writeFile("in.xml", "<UaScriptExport><TestScriptInfo name=\"new\" scriptsource=\"x\"/></UaScriptExport>");
    m_responder.fileAnswer = client.path("in.xml");
    m_responder.dialogAnswer = [](QDialog* dialog) { return answerNameDialog(dialog, QString()); };
    client.project().importTestScript(client.row(s_u1TestCases));
    // This unit has no cleanup.js to stay in front of, so the script lands at the end, and "new"
    // has become "new.js".
    EXPECT_EQ(client.childNames(s_u1TestCases), (QStringList{"t1.js", "t2.js", "new.js"}));
}

TEST_F(ExportFiles, TestScriptExportAndImportFailures)
{
    // A test case whose script is missing writes nothing.
    QFile::remove(m_project.mainTree("User Defined/U1/Test Cases/t2.js"));
    m_responder.fileAnswer = m_project.path("t2.xml");
    // The tree still has the row t2.js although its file is gone, so the failure comes from
    // reading the script.
    m_project.project().exportTestScript(m_project.row(s_u1TestCases + QStringList{"t2.js"}));
    EXPECT_FALSE(m_project.exists("t2.xml"));

    // Imports that end before the dialog, saying why.
    const QString unreadable = "Import refused|The file \"" + m_project.path("in.xml")
        + "\" cannot be read as an XML file; nothing was imported.";
    const QString noExport = "Import refused|The file \"" + m_project.path("in.xml") + "\" is no script export; nothing was imported.";
    // Both texts name in.xml: "unreadable" is for a file that does not open or parse, "noExport"
    // for proper XML without the expected root element or without a TestScriptInfo in it. Only the
    // file that does not open is logged as well. The last case opens 100000 nested elements and
    // has to end in a message too, not in an exhausted stack.
    const struct
    {
        const char* name;
        QByteArray file; // null: no file
        QStringList logged;
        QString told;
    } cases[] = {
        {"a missing file", QByteArray(), {"Cannot open file " + m_project.path("in.xml")}, unreadable},
        {"no XML", "<UaScriptExport><TestScriptInfo", {}, unreadable},
        {"another document", "<UaConformaceGroupExport><TestScriptInfo name=\"a\"/></UaConformaceGroupExport>", {}, noExport},
        {"no script in it", "<UaScriptExport><Other/></UaScriptExport>", {}, noExport},
        {"nested too deep", QByteArray("<UaScriptExport>") + QByteArray(100000, 'x').replace("x", "<a>") + "</UaScriptExport>", {},
         unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file of the case before has to go, or the case with null bytes would find one.
        QFile::remove(m_project.path("in.xml"));
        if (!c.file.isNull())
            m_project.writeFile("in.xml", c.file);
        // The application and the responder collect over the whole test, so they are emptied to
        // compare only what this case adds.
        m_application.clear();
        m_responder.dialogs = 0;
        m_responder.messages.clear();
        m_responder.fileAnswer = m_project.path("in.xml");
        m_project.project().importTestScript(m_project.row(s_u1TestCases));
        // Each of these files is refused before the user is asked for a name.
        EXPECT_EQ(m_responder.dialogs, 0);
        EXPECT_EQ(m_application.messages(), c.logged);
        EXPECT_EQ(m_responder.messages, QStringList{c.told});
        EXPECT_EQ(m_project.childNames(s_u1TestCases), (QStringList{"initialize.js", "t1.js", "t2.js", "cleanup.js"}));
    }

    // No row: an internal error; a cancelled file dialog: nothing at all.
    m_responder.messages.clear();
    m_responder.fileAnswer = m_project.path("t1.xml");
    // The file is asked for before the row is checked: with a file chosen the invalid row is
    // reported, while below, with the same row and no file, the import ends quietly.
    m_project.project().importTestScript(QModelIndex());
    EXPECT_EQ(m_responder.messages, QStringList{"Internal error.|importTestScript() pParentNode==0"});
    m_responder.fileAnswer.clear();
    m_project.project().importTestScript(QModelIndex());
    // Still the one message from the call before.
    EXPECT_EQ(m_responder.messages.size(), 1);
}

TEST_F(ExportFiles, ImportLogsAFileThatDoesNotOpenWithItsSource)
{
    m_responder.fileAnswer = m_project.path("missing.xml");
    m_project.project().importTestScript(m_project.row(s_u1TestCases));
    // An assertion, because entries()[0] is read next and would be out of range if nothing had
    // been logged.
    ASSERT_EQ(m_application.entries().size(), 1);
    EXPECT_EQ(m_application.entries()[0].level, Error);
    EXPECT_EQ(m_application.entries()[0].source, "QvoWexProject::importTestScript");
}

TEST_F(ExportFiles, GroupExportOfServerAndClientProjects)
{
    TestProject client(TestProject::Client);
    for (TestProject* project : {&m_project, &client}) {
        const bool server = project == &m_project;
        SCOPED_TRACE(server ? "server" : "client");
        // Unlike the export of a single script, a group export goes on when a script is missing:
        // t2.js is written with an empty scriptsource, which gives "t2.js:0:" below.
        QFile::remove(project->mainTree("User Defined/U1/Test Cases/t2.js"));
        // Ticks t1.js the way a view would, through the check state role, so that the export has
        // one ticked and one unticked test case.
        project->project().conformanceModel()->setData(project->row(s_u1TestCases + QStringList{"t1.js"}), Qt::Checked,
                                                       Qt::CheckStateRole);
        project->project().exportConformanceGroup(project->row(s_userDefined), project->path("group.xml"));
        const QByteArray written = project->readFile("group.xml");
        EXPECT_TRUE(written.startsWith("<UaConformaceGroupExport xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                       "xsi:noNamespaceSchemaLocation=\"uaconformacegroupexport.xsd\">\n <ConformanceUnits>\n"))
            << written.toStdString();

        // The document is parsed and flattened into text lines, one for each unit and an indented
        // one for each of its parts, so that a difference shows as a readable line.
        QDomDocument document;
        ASSERT_TRUE(document.setContent(written));
        QStringList lines;
        const QDomElement units = document.documentElement().firstChildElement("ConformanceUnits");
        for (QDomElement unit = units.firstChildElement(); !unit.isNull(); unit = unit.nextSiblingElement()) {
            // A missing "editable" would print as "-", which tells it apart from an empty one.
            lines << QStringLiteral("%1 %2 used=%3 editable=%4 category=%5")
                         .arg(unit.tagName(), unit.attribute("name"), unit.attribute("used"),
                              unit.attribute("editable", "-"), unit.attribute("category"));
            for (QDomElement part = unit.firstChildElement(); !part.isNull(); part = part.nextSiblingElement()) {
                QStringList testCases;
                for (QDomElement testCase = part.firstChildElement(); !testCase.isNull(); testCase = testCase.nextSiblingElement())
                    testCases << testCase.attribute("name") + ":" + testCase.attribute("checkedState") + ":"
                            + testCase.attribute("scriptsource").trimmed();
                // The init and cleanup parts have a name and print their file. TestCases is a mere
                // container without a name and prints its children instead.
                lines << " " + part.tagName() + (part.hasAttribute("name") ? " " + part.attribute("filename") : QString())
                        + (testCases.isEmpty() ? QString() : " " + testCases.join(' '));
            }
        }
        // The expected lines follow the order in the file: init script, test cases, cleanup
        // script. The client project has the same units without the first and the last.
        QStringList expected = {"ConformanceUnit U1 used=true editable=true category=Cat"};
        if (server)
            expected << " InitTestCase User Defined/U1/Test Cases/initialize.js";
        // Only the test case checked is: a unit without init and cleanup
        // test cases takes no other along.
        expected << QStringLiteral(" TestCases t1.js:1:// User Defined/U1/Test Cases/t1.js t2.js:0:");
        if (server)
            expected << " CleanupTestCase User Defined/U1/Test Cases/cleanup.js";
        expected << "ConformanceUnit U2 used=true editable=true category=Cat";
        if (server)
            expected << " InitTestCase User Defined/U2/Test Cases/initialize.js";
        // U2 has no test cases of its own, yet its TestCases element is written, empty.
        expected << " TestCases";
        if (server)
            expected << " CleanupTestCase User Defined/U2/Test Cases/cleanup.js";
        EXPECT_EQ(lines, expected);

        // A unit that may not be deleted has no "editable".
        project->project().exportConformanceGroup(project->row({"Base"}), project->path("base.xml"));
        // The whole start tag is compared up to its closing bracket, so an "editable" after "used"
        // would make this fail.
        EXPECT_TRUE(project->readFile("base.xml").contains("<ConformanceUnit name=\"B1\" description=\"Unit B1\" category=\"Cat\" used=\"true\">"));
    }
}

TEST_F(ExportFiles, GroupImportReplacesTheUnitsAndWritesTheirScripts)
{
    // The export comes before the two writes below, so the file holds the original t1.js and the
    // import has something to restore.
    m_project.project().exportConformanceGroup(m_project.row(s_userDefined), m_project.path("group.xml"));
    m_project.writeFile("maintree/User Defined/U1/Test Cases/t1.js", "changed after the export\n");
    m_project.writeFile("maintree/User Defined/U1/Test Cases/stray.txt", "not a script\n");

    // The second pass imports over the result of the first: the units must be replaced again, not
    // added a second time.
    for (int import = 0; import < 2; ++import) {
        SCOPED_TRACE(import);
        m_project.project().importUserDefinedConformanceGroup(m_project.path("group.xml"));
        EXPECT_TRUE(m_responder.messages.isEmpty()) << "silent";
        EXPECT_EQ(m_project.childNames(s_userDefined), (QStringList{"U1", "U2"}));
        EXPECT_EQ(m_project.childNames(s_u1TestCases), (QStringList{"initialize.js", "t1.js", "t2.js", "cleanup.js"}));
        // The tree and the project's own list of units are checked separately, as both have to
        // follow the import.
        EXPECT_EQ(m_project.project().conformanceGroups().value("User Defined")->conformanceUnits().size(), 2);
    }
    EXPECT_EQ(m_project.readFile("maintree/User Defined/U1/Test Cases/t1.js"), "// User Defined/U1/Test Cases/t1.js\n");
    EXPECT_FALSE(m_project.exists("maintree/User Defined/U1/Test Cases/stray.txt")) << "the unit's folder went first";
    // The complete listing also catches files that the import might leave in places not asked for
    // by name.
    EXPECT_EQ(filesBelow(m_project.mainTree("User Defined")),
              (QStringList{"U1/Test Cases/cleanup.js", "U1/Test Cases/initialize.js", "U1/Test Cases/t1.js",
                           "U1/Test Cases/t2.js", "U2/Test Cases/cleanup.js", "U2/Test Cases/initialize.js"}));
    EXPECT_TRUE(m_project.project().conformanceModel()->m_bModified);
}

// A client project's export has no init and cleanup scripts: in a server
// project each imported unit gets the two a unit added by hand gets, and a
// unit without a category is exported without the attribute.
TEST_F(ExportFiles, AClientExportInAServerProject)
{
    TestProject client(TestProject::Client);
    client.project().exportConformanceGroup(client.row(s_userDefined), client.path("client.xml"));
    // With init scripts in the file the test would say nothing about the default ones.
    ASSERT_FALSE(client.readFile("client.xml").contains("InitTestCase"));
    EXPECT_TRUE(m_project.project().importUserDefinedConformanceGroup(client.path("client.xml")));
    for (const char* unit : {"U1", "U2"}) {
        SCOPED_TRACE(unit);
        const QString folder = QStringLiteral("maintree/User Defined/%1/Test Cases/").arg(QLatin1String(unit));
        // This text is in neither project's own scripts, whose content is their path, so it shows
        // that the files were newly made.
        EXPECT_EQ(m_project.readFile(folder + "initialize.js"), "// Runs before the test cases of this conformance unit.\n");
        EXPECT_EQ(m_project.readFile(folder + "cleanup.js"), "// Runs after the test cases of this conformance unit.\n");
    }

    m_project.project().exportConformanceGroup(m_project.row(s_userDefined), m_project.path("again.xml"));
    const QByteArray again = m_project.readFile("again.xml");
    // The imported units have no category at this point, and "used" follows the description
    // directly. They are editable, as a unit in this group is.
    EXPECT_TRUE(again.contains("<ConformanceUnit name=\"U1\" description=\"Unit U1\" used=\"true\" editable=\"true\">"))
        << again.toStdString();
    EXPECT_FALSE(again.contains("category=")) << again.toStdString();
}

TEST_F(ExportFiles, GroupImportAsksFirstAndChangesNothingWhenTheFileFails)
{
    m_responder.messageAnswer = QMessageBox::Cancel;
    m_responder.fileAnswer = m_project.path("missing.xml");
    // The false asks for the confirmation, and the empty path for a file dialog. The imports that
    // name their file in the other tests show neither.
    m_project.project().importConformanceGroup(m_project.row(s_userDefined), QString(), false);
    EXPECT_EQ(m_responder.messages,
              QStringList{"About to import ConformanceUnits|This will delete all the ConformanceUnits in this location "
                          "before importing. Do you want to continue?"});
    // Cancelling ends the import before a file is asked for.
    EXPECT_TRUE(m_responder.fileRequests.isEmpty());
    EXPECT_EQ(m_project.childNames(s_userDefined), (QStringList{"U1", "U2"}));

    m_responder.messages.clear();
    m_responder.messageAnswer = QMessageBox::Yes;
    // Taken before the import, to show that a confirmed but failed import has not deleted anything
    // on disk either.
    const QStringList files = filesBelow(m_project.path());
    EXPECT_FALSE(m_project.project().importConformanceGroup(m_project.row(s_userDefined), QString(), false));
    EXPECT_EQ(m_responder.fileRequests.size(), 1);
    EXPECT_EQ(m_project.childNames(s_userDefined), (QStringList{"U1", "U2"}));
    EXPECT_EQ(filesBelow(m_project.path()), files);
    const QString refusal = "The file \"" + m_project.path("missing.xml")
        + "\" was not imported; nothing was changed.\nIt cannot be read as an XML file.";
    // Message 0 is the confirmation again, so the refusal is message 1. value() gives an empty
    // string if it is missing, where an index would be out of range.
    EXPECT_EQ(m_responder.messages.value(1), "Import refused|" + refusal);
    // The log gets the technical reason first and then the same refusal the user sees.
    EXPECT_EQ(m_application.messages(), (QStringList{"Cannot open file " + m_project.path("missing.xml"), refusal}));
    EXPECT_EQ(m_application.entries()[0].source, "QvoWexProject::importConformanceGroup");
    EXPECT_FALSE(m_project.project().conformanceModel()->m_bModified);
}

// A file whose entries would write outside the imported unit's folder, or
// into another unit's script, is refused whole: nothing is written, the
// group keeps its units, and the message names the entry.
TEST_F(ExportFiles, GroupImportRefusesEntriesThatWouldWriteElsewhere)
{
    // This valid unit comes first in each file. An import that wrote while reading would already
    // have created its folder when it reached the bad entry, so the whole file must be checked
    // before the first write.
    const QByteArray good = "  <ConformanceUnit name=\"Good\"><TestCases>\n"
                            "   <TestCase name=\"ok.js\" filename=\"User Defined/Good/Test Cases/ok.js\" scriptsource=\"fine\"/>\n"
                            "  </TestCases></ConformanceUnit>\n";
    const auto unit = [](const QByteArray& name, const QByteArray& testCases) {
        return "  <ConformanceUnit name=\"" + name + "\"><TestCases>\n" + testCases + "  </TestCases></ConformanceUnit>\n";
    };
    // The script text is found nowhere in the project, so a file overwritten through one of these
    // entries would differ from the snapshot.
    const auto testCase = [](const QByteArray& name, const QByteArray& fileName) {
        return "   <TestCase name=\"" + name + "\" filename=\"" + fileName + "\" scriptsource=\"// OVERWRITTEN BY IMPORT\"/>\n";
    };
    // An absolute path inside the project folder, so that a file written there would show in the
    // comparison of the folder.
    const QByteArray absolute = m_project.path("abs.js").toUtf8();
    const struct
    {
        const char* name;
        QByteArray units;
        // Only the end of the message, which names the entry; the common beginning is added in the
        // loop.
        QString refused;
    } cases[] = {
        {"a unit name that climbs", unit("../../../escape", ""), "Conformance unit \"../../../escape\": its name is no folder name."},
        {"a unit name with a separator", unit("a/b", ""), "Conformance unit \"a/b\": its name is no folder name."},
        {"a unit twice", unit("Good", ""), "Conformance unit \"Good\" appears more than once."},
        {"a file that climbs", unit("Bad", testCase("up.js", "../../up.js")),
         "Test case \"up.js\" of conformance unit \"Bad\": its file \"../../up.js\" would leave the unit's folder."},
        {"an absolute file", unit("Bad", testCase("abs.js", absolute)),
         "Test case \"abs.js\" of conformance unit \"Bad\": its file \"" + QString(absolute) + "\" would leave the unit's folder."},
        {"a test case name with a separator", unit("Bad", testCase("../n.js", "User Defined/Bad/Test Cases/n.js")),
         "Test case \"../n.js\" of conformance unit \"Bad\": its file \"User Defined/Bad/Test Cases/n.js\" would leave the "
         "unit's folder."},
        {"no file", unit("Bad", testCase("empty.js", "")),
         "Test case \"empty.js\" of conformance unit \"Bad\": its file \"\" would leave the unit's folder."},
        {"another unit's script", unit("Bad", testCase("x.js", "Base/B1/Test Cases/b1.js")),
         "Test case \"x.js\" of conformance unit \"Bad\": its file \"Base/B1/Test Cases/b1.js\" belongs to conformance unit "
         "\"B1\"."},
        {"two test cases of one file", unit("Bad", testCase("a.js", "A/x.js") + testCase("b.js", "B/x.js")),
         "Test case \"b.js\" of conformance unit \"Bad\": another test case of the unit has the file \"User Defined/Bad/Test "
         "Cases/x.js\"."},
        {"a test case on the init script", unit("Bad", testCase("i.js", "Elsewhere/initialize.js")),
         "Test case \"i.js\" of conformance unit \"Bad\": another test case of the unit has the file \"User Defined/Bad/Test "
         "Cases/initialize.js\"."},
    };
    // Maps file names to contents, so changed files are noticed as well as new and missing ones.
    const QMap<QString, QByteArray> before = kelvo::folderFiles(m_project.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_project.writeFile("evil.xml", groupExport(good + c.units).toUtf8());
        QString error;
        EXPECT_FALSE(m_project.project().importUserDefinedConformanceGroup(m_project.path("evil.xml"), &error));
        EXPECT_EQ(error, "The file \"" + m_project.path("evil.xml") + "\" was not imported; nothing was changed.\n" + c.refused);
        EXPECT_EQ(m_project.childNames(s_userDefined), (QStringList{"U1", "U2"}));
        // The import file was not there when the snapshot was taken and must go before the
        // comparison.
        QFile::remove(m_project.path("evil.xml"));
        EXPECT_EQ(kelvo::folderFiles(m_project.path()), before);
    }
    EXPECT_FALSE(m_project.project().conformanceModel()->m_bModified);
}

// An export of one group imported into another lands in that group's
// folder; the test cases keep their ticks, and come ticked without them.
TEST_F(ExportFiles, GroupImportIntoAnotherGroupWritesIntoItsFolderWithTheTicks)
{
    // Has to happen before the export, as the ticks are written into the file. B1 is left unticked
    // to make a restored state differ from the default.
    m_project.project().conformanceModel()->setActiveState(QvoCheckTreeModel::nodeFromIndex(m_project.row({"Base", "B1"})),
                                                           Qt::Unchecked);
    ASSERT_TRUE(m_project.project().exportConformanceGroup(m_project.row({"Base"}), m_project.path("base.xml")));
    const QByteArray b1 = m_project.readFile("maintree/Base/B1/Test Cases/b1.js");
    // This test case has no checkedState, and its folder does not exist in the project.
    m_project.writeFile("plain.xml", groupExport("  <ConformanceUnit name=\"Plain\"><TestCases>\n"
                                                 "   <TestCase name=\"p.js\" filename=\"Anywhere/p.js\" scriptsource=\"p\"/>\n"
                                                 "  </TestCases></ConformanceUnit>\n")
                                         .toUtf8());
    // Each import replaces the units of the one before, so after both only Plain is left.
    for (const char* file : {"base.xml", "plain.xml"}) {
        SCOPED_TRACE(file);
        m_project.project().importUserDefinedConformanceGroup(m_project.path(file));
    }
    EXPECT_EQ(m_project.childNames(s_userDefined), QStringList{"Plain"});
    // The folder in the file is dropped and the name kept: Anywhere/p.js becomes User
    // Defined/Plain/Test Cases/p.js.
    EXPECT_EQ(testCaseAt(m_project, {"User Defined", "Plain", "Test Cases", "p.js"})->fileName(), "User Defined/Plain/Test Cases/p.js");
    EXPECT_EQ(QvoCheckTreeModel::nodeFromIndex(m_project.row({"User Defined", "Plain", "Test Cases", "p.js"}))->checkedState(),
              Qt::Checked);

    // The unit now exists in two groups under one name. Its script must be placed by the group
    // imported into, or it would land on the one in Base.
    m_project.project().importUserDefinedConformanceGroup(m_project.path("base.xml"));
    EXPECT_EQ(m_project.childNames(s_userDefined), QStringList{"B1"});
    const QStringList b1Row = {"User Defined", "B1", "Test Cases", "b1.js"};
    EXPECT_EQ(testCaseAt(m_project, b1Row)->fileName(), "User Defined/B1/Test Cases/b1.js");
    EXPECT_EQ(QvoCheckTreeModel::nodeFromIndex(m_project.row(b1Row))->checkedState(), Qt::Unchecked);
    EXPECT_EQ(m_project.readFile("maintree/User Defined/B1/Test Cases/b1.js"), b1);
    // The source group's script is compared too, since writing to the path given in the file would
    // have hit it.
    EXPECT_EQ(m_project.readFile("maintree/Base/B1/Test Cases/b1.js"), b1);
    EXPECT_EQ(filesBelow(m_project.mainTree("User Defined")),
              (QStringList{"B1/Test Cases/b1.js", "B1/Test Cases/cleanup.js", "B1/Test Cases/initialize.js"}));
}

TEST_F(ExportFiles, ClientGroupImportIgnoresInitAndCleanup)
{
    TestProject client(TestProject::Client);
    // The file offers an init script, but a client project has no place for one: neither a row nor
    // a file may come of it.
    client.writeFile("group.xml", groupExport("  <ConformanceUnit name=\"C\">\n"
                                              "   <InitTestCase name=\"initialize.js\" filename=\"User Defined/C/Test Cases/initialize.js\" scriptsource=\"i\"/>\n"
                                              "   <TestCases>\n"
                                              "    <TestCase name=\"a.js\" filename=\"User Defined/C/Test Cases/a.js\" scriptsource=\"a\"/>\n"
                                              "    <TestCase name=\"b.js\" filename=\"User Defined/C/Test Cases/b.js\" scriptsource=\"b\"/>\n"
                                              "   </TestCases>\n"
                                              "  </ConformanceUnit>\n")
                                      .toUtf8());
    client.project().importUserDefinedConformanceGroup(client.path("group.xml"));
    EXPECT_EQ(client.childNames({"User Defined", "C", "Test Cases"}), (QStringList{"a.js", "b.js"}));
    EXPECT_EQ(filesBelow(client.mainTree("User Defined")), (QStringList{"C/Test Cases/a.js", "C/Test Cases/b.js"}));
}

TEST_F(ExportFiles, UserDefinedGroupIsTheFirstThatAcceptsUnits)
{
    m_project.project().exportUserDefinedConformanceGroup(m_project.path("user.xml"));
    EXPECT_TRUE(m_project.readFile("user.xml").contains("name=\"U1\"")) << "Base, the first group, is passed over";

    // Without an editable group nothing happens.
    m_project.writeFile("uaprofiles.xml", QString::fromUtf8(m_project.readFile("uaprofiles.xml"))
                                              .remove(" editable=\"true\"")
                                              .toUtf8());
    // A second project has to load the changed file, because m_project keeps the groups it has
    // already read.
    QvoWexProject other;
    other.setSettingsFile(m_project.path("p.zel.xml"));
    other.load("xml://" + m_project.path("uaprofiles.xml"));
    other.exportUserDefinedConformanceGroup(m_project.path("none.xml"));
    other.importUserDefinedConformanceGroup(m_project.path("user.xml"));
    // The two calls end quietly: no export file is written, and the import leaves the model
    // unmodified.
    EXPECT_FALSE(m_project.exists("none.xml"));
    EXPECT_FALSE(other.conformanceModel()->m_bModified);
}

// Text XML cannot carry keeps the export file readable: every code unit
// inside a unit's description, lone surrogate halves as test case
// descriptions; a proper pair stays.
TEST_F(ExportFiles, GroupExportCarriesEveryCodeUnitItCan)
{
    QString everyCodeUnit;
    // The counter is an int, because a 16-bit one would wrap from 0xFFFF to 0 and never end the
    // loop. The letters around each code unit keep surrogate halves apart; without them 0xDBFF and
    // 0xDC00 would meet and form a valid pair.
    for (int u = 0; u <= 0xFFFF; ++u)
        everyCodeUnit += QStringLiteral("a") + QChar(static_cast<ushort>(u)) + QStringLiteral("b");
    everyCodeUnit += QStringLiteral("\U0001F600");
    m_project.project().conformanceGroups().value("User Defined")->conformanceUnits().first()->setDescription(everyCodeUnit);
    // One half is the whole text, the other stands before a letter, so both the end of the string
    // and a following character are covered.
    const QString lone[] = {QString(QChar(0xD800)), QString(QChar(0xDFFF)) + QStringLiteral("x")};
    testCaseAt(m_project, s_u1TestCases + QStringList{"t1.js"})->setDescription(lone[0]);
    testCaseAt(m_project, s_u1TestCases + QStringList{"t2.js"})->setDescription(lone[1]);
    ASSERT_TRUE(m_project.project().exportConformanceGroup(m_project.row(s_userDefined), m_project.path("group.xml")));

    m_project.project().importUserDefinedConformanceGroup(m_project.path("group.xml"));
    // The import replaced the units, so pointers from before it must not be used; the unit is
    // looked up again.
    const QList<QvoConformanceUnit*> units = m_project.project().conformanceGroups().value("User Defined")->conformanceUnits();
    ASSERT_FALSE(units.isEmpty());
    // Compared with == inside EXPECT_TRUE, since EXPECT_EQ would print both texts of nearly 200000
    // code units on a failure.
    EXPECT_TRUE(units.first()->description() == kelvo::xmlCarried(everyCodeUnit)) << "the unit's description";
    // The expected value is what xmlCarried() makes of the original, not the original itself, as a
    // lone half cannot pass through XML unchanged.
    EXPECT_EQ(testCaseAt(m_project, s_u1TestCases + QStringList{"t1.js"})->description(), kelvo::xmlCarried(lone[0]));
    EXPECT_EQ(testCaseAt(m_project, s_u1TestCases + QStringList{"t2.js"})->description(), kelvo::xmlCarried(lone[1]));
}
