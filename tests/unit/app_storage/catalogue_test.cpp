#include "storagetest.h"

#include "qvoconformancegroup.h"
#include "qvoconformancemodel.h"
#include "qvoconformanceunit.h"
#include "qvoprofile.h"
#include "qvoprofilemodel.h"
#include "qvotestcasenode.h"
#include "qvowexproject.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Input that differs from what the writer makes of it: groups stand in the order b, A, a, the
// profile "Standard UA Server" comes before the "Nano" it includes, and ProjectProfile is empty.
// Unit b1 has init, cleanup and one checked test case, A1 has a single test case, and group a has
// no units, so each of these forms passes through reader and writer.
const char* const s_catalogue = R"(<UaProfiles>
 <ProjectInfo ProjectType="ServerProject" ProjectProfile="" Version="1.2.336.273" ScriptVersion="5"/>
 <Categories>
  <Category name="Server" description="Server facets"/>
  <Category name="Security" description="Security facets"/>
 </Categories>
 <ConformanceGroups>
  <ConformanceGroup name="b" description="group b">
   <ConformanceUnits>
    <ConformanceUnit name="b1" description="unit b1" category="Server" used="true">
     <InitTestCase name="initialize.js" description="init" filename="b/b1/Test Cases/initialize.js" checkedState="0"/>
     <TestCases>
      <TestCase name="001.js" description="first" filename="b/b1/Test Cases/001.js" checkedState="1"/>
      <TestCase name="002.js" description="second" filename="b/b1/Test Cases/002.js" checkedState="0"/>
     </TestCases>
     <CleanupTestCase name="cleanup.js" description="cleanup" filename="b/b1/Test Cases/cleanup.js" checkedState="0"/>
    </ConformanceUnit>
   </ConformanceUnits>
  </ConformanceGroup>
  <ConformanceGroup name="A" description="group A" editable="true">
   <ConformanceUnits>
    <ConformanceUnit name="A1" description="unit A1" category="Security" used="true" editable="true">
     <TestCases>
      <TestCase name="001.js" description="only" filename="A/A1/Test Cases/001.js" checkedState="0"/>
     </TestCases>
    </ConformanceUnit>
   </ConformanceUnits>
  </ConformanceGroup>
  <ConformanceGroup name="a" description="group a">
   <ConformanceUnits/>
  </ConformanceGroup>
 </ConformanceGroups>
 <Profiles>
  <Profile name="Standard UA Server" description="standard" category="Server" uri="urn:standard">
   <IncludeConformanceUnits>
    <IncludeConformanceUnit name="b1" optional="false" group="b"/>
   </IncludeConformanceUnits>
   <IncludeProfiles>
    <IncludeProfile name="Nano"/>
   </IncludeProfiles>
  </Profile>
  <Profile name="Nano" description="nano" category="Security" uri="urn:nano">
   <IncludeConformanceUnits>
    <IncludeConformanceUnit name="A1" optional="false" group="A"/>
   </IncludeConformanceUnits>
   <IncludeProfiles/>
  </Profile>
 </Profiles>
</UaProfiles>
)";

// What the writer makes of it: groups and profiles by name, the profile
// "Standard", every unit used, the first test case checked.
const char* const s_written = R"(<UaProfiles xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:noNamespaceSchemaLocation="uaprofiles.xsd">
 <ProjectInfo ProjectType="ServerProject" ProjectProfile="Standard" Version="1.2.336.273" ScriptVersion="5"/>
 <Categories>
  <Category name="Security" description="Security facets"/>
  <Category name="Server" description="Server facets"/>
 </Categories>
 <ConformanceGroups>
  <ConformanceGroup name="A" description="group A" editable="true">
   <ConformanceUnits>
    <ConformanceUnit name="A1" description="unit A1" category="Security" used="true" editable="true">
     <TestCases>
      <TestCase name="001.js" description="only" filename="A/A1/Test Cases/001.js" checkedState="0"/>
     </TestCases>
    </ConformanceUnit>
   </ConformanceUnits>
  </ConformanceGroup>
  <ConformanceGroup name="a" description="group a">
   <ConformanceUnits/>
  </ConformanceGroup>
  <ConformanceGroup name="b" description="group b">
   <ConformanceUnits>
    <ConformanceUnit name="b1" description="unit b1" category="Server" used="true">
     <InitTestCase name="initialize.js" description="init" filename="b/b1/Test Cases/initialize.js" checkedState="0"/>
     <TestCases>
      <TestCase name="001.js" description="first" filename="b/b1/Test Cases/001.js" checkedState="1"/>
      <TestCase name="002.js" description="second" filename="b/b1/Test Cases/002.js" checkedState="0"/>
     </TestCases>
     <CleanupTestCase name="cleanup.js" description="cleanup" filename="b/b1/Test Cases/cleanup.js" checkedState="0"/>
    </ConformanceUnit>
   </ConformanceUnits>
  </ConformanceGroup>
 </ConformanceGroups>
 <Profiles>
  <Profile name="Nano" description="nano" category="Security" uri="urn:nano">
   <IncludeConformanceUnits>
    <IncludeConformanceUnit name="A1" optional="false" group="A"/>
   </IncludeConformanceUnits>
   <IncludeProfiles/>
  </Profile>
  <Profile name="Standard UA Server" description="standard" category="Server" uri="urn:standard">
   <IncludeConformanceUnits>
    <IncludeConformanceUnit name="b1" optional="false" group="b"/>
   </IncludeConformanceUnits>
   <IncludeProfiles>
    <IncludeProfile name="Nano"/>
   </IncludeProfiles>
  </Profile>
 </Profiles>
</UaProfiles>
)";

// Gives every test its own temporary folder and project. Members are destroyed in reverse order,
// so the project goes first, while the folder and the application object still exist.
class CatalogueFile : public ::testing::Test
{
protected:
    CatalogueFile() { m_project = std::make_unique<QvoWexProject>(); }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Writes the text and loads it into a fresh project.
    bool loadText(const QString& text)
    {
        // A fresh project matters because load() keeps the version numbers of an earlier load when
        // the new file has none that can be read. Node pointers taken from the old project are
        // dead after this line.
        m_project = std::make_unique<QvoWexProject>();
        writeFile(path(QStringLiteral("uaprofiles.xml")), text.toUtf8());
        return m_project->load(QStringLiteral("xml://") + path(QStringLiteral("uaprofiles.xml")));
    }
    // Gives nullptr for an unknown name. Units are found by bare name without their group, so of
    // two units with one name the one read last is returned.
    QvoConformanceUnit* unit(const QString& name) const { return m_project->conformanceUnits().value(name); }

    EngineApplication m_application;
    QTemporaryDir m_dir;
    std::unique_ptr<QvoWexProject> m_project;
};

// A catalogue of one unit whose test case carries its file name both ways
// (attribute and old-style parameter) and both "editable" attributes, so
// that what is read tells which reader ran.
QString versionProbe(const QString& projectInfo)
{
    // The attribute says new/t.js and the parameter old/t.js, so the file name alone shows the
    // reader; derived and used are expected from both.
    return QStringLiteral(R"(<UaProfiles>%1
 <ConformanceGroups>
  <ConformanceGroup name="G" editable="true"><ConformanceUnits>
   <ConformanceUnit name="U" editable="true" used="true" derived="Base Unit"><TestCases>
    <TestCase name="t.js" filename="new/t.js"><TestCaseParameters>
     <TestCaseParameter key="FileName"><Value type="10" data="old/t.js" typename="QString"/></TestCaseParameter>
    </TestCaseParameters></TestCase>
   </TestCases></ConformanceUnit>
  </ConformanceUnits></ConformanceGroup>
 </ConformanceGroups>
</UaProfiles>)")
        .arg(projectInfo);
}
} // namespace

TEST_F(CatalogueFile, WritesGroupsAndProfilesInNameOrderAndReadsThemBack)
{
    ASSERT_TRUE(loadText(QString::fromUtf8(s_catalogue)));
    const QString read = catalogueDump(*m_project);
    // The order is by character code, which puts the capital A before a and keeps the two as
    // separate groups.
    EXPECT_EQ(m_project->conformanceGroups().keys(), QStringList({"A", "a", "b"}));
    EXPECT_EQ(rowNames(*m_project->conformanceModel()), QStringList({"A", "a", "b"}));
    // The file has an empty ProjectProfile, yet the loaded project reports "Standard", and this is
    // also what gets written.
    EXPECT_EQ(m_project->projectProfile(), QStringLiteral("Standard"));
    EXPECT_EQ(m_project->scriptVersion(), 5);
    EXPECT_FALSE(unit(QStringLiteral("b1"))->testCaseList().first()->activeState()) << "checks come from the selection file";

    // Loading ignored checkedState="1", so the check is set by hand to have the writer put it out
    // as s_written expects.
    unit(QStringLiteral("b1"))->testCaseList().first()->setActiveState(true);
    ASSERT_TRUE(m_project->save(QStringLiteral("xml://") + path(QStringLiteral("written.xml"))));
    const QByteArray written = readFile(path(QStringLiteral("written.xml")));
    // canonicalXml() puts attributes in alphabetical order, as the searches in later tests show,
    // so their order in the file does not matter here.
    EXPECT_EQ(canonicalXml(written), canonicalXml(s_written));
    EXPECT_FALSE(written.startsWith("<?xml"));

    ASSERT_TRUE(loadText(QString::fromUtf8(written)));
    EXPECT_EQ(catalogueDump(*m_project), read);
    // The rows of the profile model are the categories, with " Category" added to the name.
    EXPECT_EQ(rowNames(*m_project->profileModel()), QStringList({"Security Category", "Server Category"}));
}

TEST_F(CatalogueFile, VersionChoosesTheReader)
{
    struct Case
    {
        const char* projectInfo;
        QList<int> versions; // major, minor, revision, build, script
        bool currentReader;
    };
    const QList<Case> cases = {
        {R"(<ProjectInfo ProjectType="ServerProject" Version="1.2.336.273" ScriptVersion="7"/>)", {2, 3, 6, 273, 7}, true},
        {R"(<ProjectInfo ProjectType="ServerProject" Version="1.0.12.140" ScriptVersion="7"/>)", {1, 0, 12, 140, 0}, false},
        {R"(<ProjectInfo ProjectType="ServerProject" Version="1.1.3.148" ScriptVersion="7"/>)", {1, 1, 3, 148, 0}, true},
        {R"(<ProjectInfo ProjectType="ServerProject" Version="1.1.3.147"/>)", {1, 1, 3, 147, 0}, false},
        {R"(<ProjectInfo ProjectType="ServerProject" Version="v1x2y10z999" ScriptVersion="seven"/>)", {1, 2, 10, 999, 0}, true},
        {R"(<ProjectInfo ProjectType="ServerProject" ScriptVersion="7"/>)", {0, 0, 0, 0, 0}, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.projectInfo);
        ASSERT_TRUE(loadText(versionProbe(QString::fromUtf8(test.projectInfo))));
        EXPECT_EQ(QList<int>({m_project->majorVersion(), m_project->minorVersion(), m_project->revision(),
                              m_project->buildNumber(), m_project->scriptVersion()}),
                  test.versions);
        const QvoConformanceUnit* read = unit(QStringLiteral("U"));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->testCaseList().first()->fileName(), test.currentReader ? QStringLiteral("new/t.js") : QStringLiteral("old/t.js"));
        // With the old reader the "editable" attributes have no effect, so neither deleting the
        // unit nor adding units is allowed.
        EXPECT_EQ(read->allowDeleting(), test.currentReader);
        EXPECT_EQ(m_project->conformanceGroups().value(QStringLiteral("G"))->allowAddUnits(), test.currentReader);
        EXPECT_EQ(read->derived(), QStringLiteral("Base Unit"));
        EXPECT_TRUE(read->used());
    }
}

// load() empties the catalogue but not the version numbers: a catalogue
// without a readable version keeps those of the one before.
TEST_F(CatalogueFile, AnUnreadableVersionKeepsTheNumbersRead)
{
    const QString location = QStringLiteral("xml://") + path(QStringLiteral("uaprofiles.xml"));
    writeFile(path(QStringLiteral("uaprofiles.xml")), versionProbe(R"(<ProjectInfo ProjectType="ClientProject" Version="1.0.12.140"/>)").toUtf8());
    // Loaded on the same project and not with loadText(), which would start a new one and lose the
    // numbers this test is about.
    ASSERT_TRUE(m_project->load(location));
    writeFile(path(QStringLiteral("uaprofiles.xml")), versionProbe(R"(<ProjectInfo ProjectType="ServerProject" Version="none"/>)").toUtf8());
    ASSERT_TRUE(m_project->load(location));
    // 140 comes from the first file, while the project type is already that of the second.
    EXPECT_EQ(m_project->buildNumber(), 140);
    EXPECT_EQ(m_project->projectType(), int(QvoWexProject::ServerProject));
    EXPECT_EQ(m_project->conformanceUnits().size(), 1) << "the first catalogue's nodes are gone";
}

TEST_F(CatalogueFile, OldFormatValuesThatDoNotReadLeaveNoFileName)
{
    const QString probe = QStringLiteral(R"(<UaProfiles><ProjectInfo ProjectType="ServerProject" Version="1.0.12.140"/>
 <ConformanceGroups><ConformanceGroup name="G"><ConformanceUnits><ConformanceUnit name="U"><TestCases>
  <TestCase name="a.js"><TestCaseParameters><TestCaseParameter key="FileName"><Value type="x" data="a.js"/></TestCaseParameter>
  </TestCaseParameters></TestCase>
  <TestCase name="b.js"><TestCaseParameters><TestCaseParameter key="FileName"><Value type="2" data="b.js" typename="int"/>
  </TestCaseParameter></TestCaseParameters></TestCase>
  <TestCase name="c.js"><TestCaseParameters><TestCaseParameter key="Other"><Value type="10" data="other.js"/></TestCaseParameter>
   <TestCaseParameter key="FileName"><Value type="10" data="first.js"/></TestCaseParameter>
   <TestCaseParameter key="FileName"><Value type="10" data="last.js"/></TestCaseParameter></TestCaseParameters></TestCase>
 </TestCases></ConformanceUnit></ConformanceUnits></ConformanceGroup></ConformanceGroups></UaProfiles>)");
    DebugCapture debug;
    ASSERT_TRUE(loadText(probe));
    const QList<QvoTestCaseNode*> testCases = unit(QStringLiteral("U"))->testCaseList();
    ASSERT_EQ(testCases.size(), 3);
    EXPECT_EQ(testCases.at(0)->fileName(), QString());
    EXPECT_EQ(testCases.at(1)->fileName(), QString());
    EXPECT_EQ(testCases.at(2)->fileName(), QStringLiteral("last.js"));
    EXPECT_EQ(debug.count(QStringLiteral("Error in loadValue - could not get int value from string \"x\"")), 1);
    EXPECT_EQ(debug.count(QStringLiteral("Error in loadValue - could not convert value \"b.js\" to type \"int\"")), 1);
}

// The run loops run a test case's script below "maintree": a file name
// from the catalogue that leads out of it is not taken.
TEST_F(CatalogueFile, FileNamesLeadingOutOfTheMainTreeAreRefused)
{
    // The names climb out in different ways: at the start, as an absolute path, from the middle,
    // where two folders down and three up end one above, and with backslashes, which count as
    // separators too.
    const QStringList refused = {QStringLiteral("../../etc/passwd"), QStringLiteral("/etc/passwd"),
                                 QStringLiteral("G/U/../../../outside.js"), QStringLiteral("G\\..\\..\\outside.js")};
    QString testCases;
    for (const QString& name : refused)
        testCases += QStringLiteral("<TestCase name=\"t.js\" filename=\"%1\"/>").arg(name);
    // Two dots inside a name are not a parent step, so ok..js must be accepted: the check goes by
    // whole path parts.
    testCases += QStringLiteral("<TestCase name=\"ok.js\" filename=\"G/U/Test Cases/ok..js\"/>");
    DebugCapture debug;
    ASSERT_TRUE(loadText(QStringLiteral("<UaProfiles><ProjectInfo ProjectType=\"ServerProject\" Version=\"1.2.336.273\"/>"
                                        "<ConformanceGroups><ConformanceGroup name=\"G\"><ConformanceUnits><ConformanceUnit name=\"U\">"
                                        "<TestCases>%1</TestCases></ConformanceUnit></ConformanceUnits></ConformanceGroup>"
                                        "</ConformanceGroups></UaProfiles>")
                             .arg(testCases)));
    const QList<QvoTestCaseNode*> read = unit(QStringLiteral("U"))->testCaseList();
    // A refused name does not remove its test case; the node stays with an empty file name. This
    // keeps the list in line with refused, so that index i means the same entry in both.
    ASSERT_EQ(read.size(), refused.size() + 1);
    for (int i = 0; i < refused.size(); ++i)
        EXPECT_EQ(read.at(i)->fileName(), QString()) << refused.at(i).toStdString();
    EXPECT_EQ(read.last()->fileName(), QStringLiteral("G/U/Test Cases/ok..js"));
    EXPECT_EQ(debug.count(QStringLiteral("test case file name leaves the maintree folder")), refused.size());
}

TEST_F(CatalogueFile, ExcludedCategoriesLeaveOutWhatBelongsToThemButNotTheIncludes)
{
    ASSERT_TRUE(loadText(QString::fromUtf8(s_catalogue)));
    // Gives the Server profile an include of a Security unit, so that the file written next keeps
    // a reference to something it leaves out.
    m_project->profiles().value(QStringLiteral("Standard UA Server"))->addConformanceUnit(unit(QStringLiteral("A1")));
    // saveXml() takes a plain path without scheme, and the categories to leave out. Unit A1 and
    // profile Nano are of category Security, b1 and the Standard profile of category Server.
    ASSERT_TRUE(m_project->saveXml(path(QStringLiteral("excluded.xml")), {QStringLiteral("Security")}));
    const QByteArray excluded = readFile(path(QStringLiteral("excluded.xml")));
    const QString written = canonicalXml(excluded);
    // These searches rely on canonicalXml() writing attributes alphabetically, which puts
    // description right behind the element name. The empty group a is written by a plain save, as
    // s_written shows, and left out here.
    EXPECT_FALSE(written.contains(QStringLiteral("ConformanceGroup description=\"group A\""))) << "group A has only Security units";
    EXPECT_FALSE(written.contains(QStringLiteral("ConformanceGroup description=\"group a\""))) << "nor has the empty group";
    EXPECT_TRUE(written.contains(QStringLiteral("ConformanceGroup description=\"group b\"")));
    EXPECT_FALSE(written.contains(QStringLiteral("Security facets")));
    EXPECT_FALSE(written.contains(QStringLiteral("description=\"nano\"")));
    EXPECT_TRUE(written.contains(QStringLiteral("IncludeConformanceUnit group=\"A\" name=\"A1\" optional=\"false\"")));
    EXPECT_TRUE(written.contains(QStringLiteral("IncludeProfile name=\"Nano\"")));

    DebugCapture debug;
    ASSERT_TRUE(loadText(QString::fromUtf8(excluded)));
    EXPECT_EQ(m_project->conformanceGroups().keys(), QStringList(QStringLiteral("b")));
    // When the reduced file is read back, the kept includes point to nothing and are reported once
    // each, but the load still succeeds.
    EXPECT_EQ(debug.count(QStringLiteral(":error: could not find conformance unit \"A1\"")), 1);
    EXPECT_EQ(debug.count(QStringLiteral(":error: could not find profile \"Nano\"")), 1);
}

TEST_F(CatalogueFile, ProfileIncludesThatNameNothingAreReported)
{
    DebugCapture debug;
    // Line breaks in this text count: the missing unit stands on its third line, and the messages
    // below name that line.
    ASSERT_TRUE(loadText(QStringLiteral(R"(<UaProfiles><ProjectInfo ProjectType="ServerProject" Version="1.2.336.273"/>
 <Profiles><Profile name="P"><IncludeConformanceUnits>
  <IncludeConformanceUnit name="Missing" group="Nowhere"/>
 </IncludeConformanceUnits><IncludeProfiles><IncludeProfile name="Q"/></IncludeProfiles></Profile></Profiles>
</UaProfiles>)")));
    EXPECT_EQ(debug.count(QStringLiteral("uaprofiles.xml: 3 :error: could not find conformance unit \"Missing\"")), 1);
    // One include with both names missing gives two messages, one for the unit and one for its
    // group.
    EXPECT_EQ(debug.count(QStringLiteral("uaprofiles.xml: 3 :error: could not find conformance group \"Nowhere\"")), 1);
    EXPECT_EQ(debug.count(QStringLiteral(":error: could not find profile \"Q\"")), 1);
    // An unresolved include adds no entry to the profile, not even a null one.
    EXPECT_TRUE(m_project->profiles().value(QStringLiteral("P"))->conformanceUnits().isEmpty());
}

TEST_F(CatalogueFile, AClientCatalogueHasNoInitOrCleanupTestCases)
{
    QString client = QString::fromUtf8(s_catalogue);
    // Just the project type changes; the InitTestCase and CleanupTestCase elements are still in
    // the text and must be skipped by the reader.
    client.replace(QStringLiteral("ProjectType=\"ServerProject\""), QStringLiteral("ProjectType=\"ClientProject\""));
    ASSERT_TRUE(loadText(client));
    EXPECT_EQ(m_project->projectType(), int(QvoWexProject::ClientProject));
    const QvoConformanceUnit* read = unit(QStringLiteral("b1"));
    EXPECT_EQ(read->initTestCase(), nullptr);
    EXPECT_EQ(read->cleanupTestCase(), nullptr);
    EXPECT_EQ(read->testCaseList().size(), 2);

    // An empty list excludes nothing, so a missing InitTestCase comes from the client type.
    ASSERT_TRUE(m_project->saveXml(path(QStringLiteral("client.xml")), {}));
    const QString written = canonicalXml(readFile(path(QStringLiteral("client.xml"))));
    EXPECT_TRUE(written.contains(QStringLiteral("ProjectType=\"ClientProject\"")));
    EXPECT_FALSE(written.contains(QStringLiteral("InitTestCase")));
}

// Two units of one name in two groups: both stay in their groups, and a
// profile's include resolves to the one read last.
TEST_F(CatalogueFile, UnitsOfTheSameNameStayInTheirGroups)
{
    ASSERT_TRUE(loadText(QStringLiteral(R"(<UaProfiles><ProjectInfo ProjectType="ServerProject" Version="1.2.336.273"/>
 <ConformanceGroups>
  <ConformanceGroup name="G1"><ConformanceUnits><ConformanceUnit name="U" description="first"/></ConformanceUnits></ConformanceGroup>
  <ConformanceGroup name="G2"><ConformanceUnits><ConformanceUnit name="U" description="second"/></ConformanceUnits></ConformanceGroup>
  <ConformanceGroup name="G2"><ConformanceUnits><ConformanceUnit name="V"/></ConformanceUnits></ConformanceGroup>
 </ConformanceGroups>
 <Profiles><Profile name="P"><IncludeConformanceUnits><IncludeConformanceUnit name="U"/></IncludeConformanceUnits></Profile>
  <Profile name="P" description="again"/></Profiles>
</UaProfiles>)")));
    const QMap<QString, QvoConformanceGroup*>& groups = m_project->conformanceGroups();
    ASSERT_EQ(groups.keys(), QStringList({"G1", "G2"}));
    EXPECT_EQ(groups.value(QStringLiteral("G1"))->conformanceUnits().first()->description(), QStringLiteral("first"));
    EXPECT_EQ(groups.value(QStringLiteral("G2"))->conformanceUnits().first()->name(), QStringLiteral("V")) << "the later group of a name wins";
    // This is the unit of the first G2 element. Its group was displaced by the second G2, yet the
    // unit itself is still found by name.
    EXPECT_EQ(unit(QStringLiteral("U"))->description(), QStringLiteral("second"));
    // The later P wins too. It includes nothing, so the one profile counted for U below is the
    // displaced first P.
    EXPECT_EQ(m_project->profiles().value(QStringLiteral("P"))->m_strDescription, QStringLiteral("again"));
    // The displaced nodes are still referred to, and deleted once with the project.
    EXPECT_EQ(unit(QStringLiteral("U"))->profiles().size(), 1);
    // Called here so that a node deleted twice would fail inside this test and not in the
    // fixture's destructor.
    m_project->clear();
    EXPECT_TRUE(m_project->conformanceUnits().isEmpty());
}

TEST_F(CatalogueFile, FilesThatCannotBeReadLeaveTheCatalogueEmpty)
{
    struct Case
    {
        const char* name;
        QByteArray content;
        bool result;
    };
    // ProjectInfo under the root UaProfiles is the least a catalogue needs: it loads even without
    // attributes and sections, and yields no groups.
    const QList<Case> cases = {
        {"not well-formed", "<UaProfiles><ProjectInfo>", false},
        {"no project information", "<UaProfiles><Categories/></UaProfiles>", false},
        {"another root", "<Profiles><ProjectInfo/></Profiles>", false},
        {"no sections", "<UaProfiles><ProjectInfo/></UaProfiles>", true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        m_application.clear();
        EXPECT_EQ(loadText(QString::fromUtf8(test.content)), test.result);
        EXPECT_TRUE(m_project->conformanceGroups().isEmpty());
        EXPECT_TRUE(m_application.entries().isEmpty()) << "nothing logged";
    }

    m_application.clear();
    const QString missing = path(QStringLiteral("missing.xml"));
    // A file that cannot be opened is logged as one error, unlike the unreadable contents above,
    // which end in a false result without an entry.
    EXPECT_FALSE(m_project->loadXml(missing));
    ASSERT_EQ(m_application.entries().size(), 1);
    EXPECT_EQ(m_application.entries().first().level, Error);
    EXPECT_EQ(m_application.entries().first().message, QStringLiteral("Cannot open file %1").arg(missing));
    EXPECT_EQ(m_application.entries().first().source, QStringLiteral("QvoWexProject::loadXml"));
    // The folder does not exist and saving does not create it.
    EXPECT_FALSE(m_project->saveXml(path(QStringLiteral("no/folder/uaprofiles.xml")), {}));
}

TEST_F(CatalogueFile, OnlyTheXmlSchemeIsServedAndLoadAlwaysEmptiesFirst)
{
    const QString file = path(QStringLiteral("uaprofiles.xml"));
    writeFile(file, s_catalogue);
    struct Case
    {
        QString location;
        bool result;
    };
    const QList<Case> cases = {
        {QStringLiteral("xml://") + file, true},   {QStringLiteral("xml://"), false},
        {QStringLiteral("XML://") + file, false},  {QStringLiteral("csv://") + file, false},
        {QStringLiteral("mysql://") + file, false}, {file, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.location.toStdString());
        // Fills the project before each case. Otherwise 0 groups after a refused load would not
        // show that load() had emptied it.
        ASSERT_TRUE(m_project->load(QStringLiteral("xml://") + file));
        EXPECT_EQ(m_project->load(test.location), test.result);
        EXPECT_EQ(m_project->conformanceGroups().size(), test.result ? 3 : 0);
        EXPECT_EQ(m_project->save(QString(test.location).replace(QStringLiteral("uaprofiles.xml"), QStringLiteral("out.xml"))),
                  test.result);
    }
    EXPECT_FALSE(m_project->loadCsv(file));
    EXPECT_FALSE(m_project->saveCsv(file));
    EXPECT_FALSE(m_project->loadSql(QString(), QString(), QString(), QString(), QString()));
    EXPECT_FALSE(m_project->saveSql(QString(), QString(), QString(), QString(), QString()));
}

TEST_F(CatalogueFile, ConformanceUnitListOfTheSupportedProfiles)
{
    // The includes form a cycle: Standard UA Server leads to B, B to A, and A back to both.
    // Collecting must stop at profiles it already has. "Other" is included by none, so its unit U4
    // must not be listed.
    ASSERT_TRUE(loadText(QStringLiteral(R"(<UaProfiles><ProjectInfo ProjectType="ServerProject" Version="1.2.336.273"/>
 <ConformanceGroups><ConformanceGroup name="G"><ConformanceUnits>
  <ConformanceUnit name="U1"/><ConformanceUnit name="U2"/><ConformanceUnit name="U3"/><ConformanceUnit name="U4"/>
 </ConformanceUnits></ConformanceGroup></ConformanceGroups>
 <Profiles>
  <Profile name="Standard UA Server"><IncludeConformanceUnits><IncludeConformanceUnit name="U3"/></IncludeConformanceUnits>
   <IncludeProfiles><IncludeProfile name="B"/></IncludeProfiles></Profile>
  <Profile name="B"><IncludeConformanceUnits><IncludeConformanceUnit name="U2"/><IncludeConformanceUnit name="U3"/>
   </IncludeConformanceUnits><IncludeProfiles><IncludeProfile name="A"/></IncludeProfiles></Profile>
  <Profile name="A"><IncludeConformanceUnits><IncludeConformanceUnit name="U1"/></IncludeConformanceUnits>
   <IncludeProfiles><IncludeProfile name="B"/><IncludeProfile name="Standard UA Server"/></IncludeProfiles></Profile>
  <Profile name="Other"><IncludeConformanceUnits><IncludeConformanceUnit name="U4"/></IncludeConformanceUnits></Profile>
 </Profiles></UaProfiles>)")));
    // A gives U1, B gives U2 and U3, and the U3 of Standard UA Server is already listed by then.
    QStringList names;
    for (const QvoConformanceUnit* listed : m_project->buildConformanceUnitList())
        names << listed->name();
    // Profiles in name order (A, B, Standard UA Server), each unit once.
    EXPECT_EQ(names, QStringList({"U1", "U2", "U3"}));
    QMap<QString, QvoProfile*> collected;
    m_project->recursiveAddSubProfiles(m_project->getSupportedProfiles(), collected);
    EXPECT_EQ(collected.keys(), QStringList({"A", "B", "Standard UA Server"}));

    // Without a profile named "Standard UA Server" there is no supported profile to start from,
    // although Nano, its unit and the renamed profile are still loaded.
    ASSERT_TRUE(loadText(QString::fromUtf8(s_catalogue).replace(QStringLiteral("Standard UA Server"), QStringLiteral("Embedded"))));
    EXPECT_TRUE(m_project->getSupportedProfiles().isEmpty());
    EXPECT_TRUE(m_project->buildConformanceUnitList().isEmpty());
}
