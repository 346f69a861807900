/*
 * Runs QvoWexProject against real files, mostly copies of a fixture in a temporary folder. A test
 * sets the paths, loads, changes models or files, saves, and then compares models, messages,
 * modified flags and file bytes; a fresh project on the same paths shows what really reached the
 * disk. Paths have to be set before loading, because the project takes its directory from the
 * settings file. Messages gather in the application object, so a test that checks them case by
 * case clears it in between. A trace factory has to be installed before the project is made.
 */
#include "storagetest.h"

#include "qvoclienttraceinterface.h"
#include "qvoconformancegroup.h"
#include "qvoconformancemodel.h"
#include "qvoconformanceunit.h"
#include "qvoglobals.h"
#include "qvolibmodel.h"
#include "qvoprofilemodel.h"
#include "qvoresultmodel.h"
#include "qvoresultnode.h"
#include "qvosettingsmodel.h"
#include "qvotestcasenode.h"
#include "qvowexproject.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sys/stat.h>

namespace
{
// Stands in for the client-trace model behind the interface the project
// holds: a magic word and one text.
class TraceDouble : public QObject, public QvoClientTraceInterface
{
public:
    static constexpr quint32 Magic = 0x54524143;

    explicit TraceDouble(QObject* parent)
        : QObject(parent)
    {
    }
    void clear() override { m_strContent.clear(); }
    // Reads in the order save writes, into locals first, so a refused stream leaves the old
    // content in place. The status test is needed because a stream that ends early raises no error
    // of its own and just leaves the text empty.
    bool load(QDataStream& stream, int version) override
    {
        quint32 magic = 0;
        QString content;
        stream >> magic >> content;
        if (magic != Magic || version != 0 || stream.status() != QDataStream::Ok)
            return false;
        m_strContent = content;
        return true;
    }
    // Writes the magic word and the text in the order load expects, so the two have to change
    // together. It reports success in every case; when a save fails in the tests, the cause is the
    // file and not the double.
    bool save(QDataStream& stream) const override
    {
        stream << Magic << m_strContent;
        return true;
    }
    bool isModified() const override { return m_bModified; }
    void setModified(bool modified) override { m_bModified = modified; }

    QString m_strContent;
    bool m_bModified = false;
};

// Installs the trace double's factory for one test.
class TraceFactory
{
public:
    TraceFactory()
    {
        // The lambda keeps this, so the object has to live while projects are being made. A
        // project that has its trace model no longer needs the factory, which is why the factory
        // may go before the fixture's project does.
        QvoWexProject::setClientTraceFactory([this](int capacity, QObject* parent) -> QvoClientTraceInterface* {
            m_capacity = capacity;
            return new TraceDouble(parent);
        });
    }
    // The factory is static and would reach into later tests, with a pointer to an object that is
    // gone. After the reset a new project gets no trace model.
    ~TraceFactory() { QvoWexProject::setClientTraceFactory(nullptr); }
    // Stays 0 until a project asks for a model, so it also shows that the factory was called.
    int m_capacity = 0;
};

// Gives the nine permission bits, so a regular file of mode 0100600 gives 0600, or -1 when stat
// fails, which no real mode equals.
int fileMode(const QString& path)
{
    struct stat info{};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// Gives a test its temporary folder, an application that collects messages, and a project that is
// made by prepare, by reopen or by the test itself. Until then m_project is null.
class ProjectDirectory : public ::testing::Test
{
protected:
    // A copy of the fixture in a folder of its own, and a new project on it
    // with the paths the main window gives.
    void prepare(const QString& fixture, const QString& name)
    {
        // A failed assertion returns from this function, which therefore has to be void, and no
        // project is made.
        ASSERT_TRUE(copyFixture(fixture, QDir(m_dir.path())));
        reopen(name);
    }
    void reopen(const QString& name)
    {
        // The old project goes before the new one is built; a plain assignment would build the new
        // one first and have both alive for a moment. Whatever was not saved is lost here, which
        // is how the tests read back from disk.
        m_project.reset();
        m_project = std::make_unique<QvoWexProject>();
        m_project->setSettingsFile(path(name + QStringLiteral(".zel.xml")));
        // The endings follow the name without a dot: Server gives Serverselection.xml and
        // Serverresults.xml.
        m_project->setSelectionFile(path(name + QStringLiteral("selection.xml")));
        m_project->setResultsFile(path(name + QStringLiteral("results.xml")));
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Null when the project has no trace model, since dynamic_cast passes null through; otherwise
    // it goes from the interface to the double that implements it.
    TraceDouble* trace() const { return dynamic_cast<TraceDouble*>(m_project->clientTraceModel()); }
    // Raises the flags without changing content, so a following save has a reason to write, and a
    // refusal to write cannot be mistaken for having nothing to do.
    void markEveryPartModified()
    {
        m_project->conformanceModel()->m_bModified = true;
        m_project->libModel()->m_bModified = true;
        m_project->settingsModel()->m_bModified = true;
        m_project->resultModel()->setModified(true);
        if (trace())
            trace()->m_bModified = true;
    }
    // Leaves out the library tree, which clear keeps; a caller that expects it to be empty as well
    // checks libModel itself.
    bool emptied() const
    {
        return m_project->conformanceGroups().isEmpty() && m_project->profiles().isEmpty() && m_project->conformanceUnits().isEmpty()
            && m_project->conformanceModel()->rowCount() == 0 && m_project->profileModel()->rowCount() == 0
            && m_project->settingsModel()->rowCount() == 0 && m_project->resultModel()->rowCount() == 0;
    }

    // Members are destroyed in reverse order: the project first, then its folder, and last the
    // application, which is there for as long as the project may report something.
    EngineApplication m_application;
    QTemporaryDir m_dir;
    std::unique_ptr<QvoWexProject> m_project;
};
} // namespace

TEST_F(ProjectDirectory, OpensACompleteServerProject)
{
    prepare(QStringLiteral("server"), QStringLiteral("Server"));
    ASSERT_TRUE(m_project->loadFromCurrentDir());
    EXPECT_TRUE(m_application.entries().isEmpty()) << m_application.messages().join(QLatin1Char('\n')).toStdString();

    EXPECT_EQ(m_project->projectDirectory().absolutePath(), QDir(m_dir.path()).absolutePath());
    EXPECT_EQ(m_project->projectType(), int(QvoWexProject::ServerProject));
    EXPECT_EQ(m_project->scriptVersion(), 3);
    EXPECT_EQ(rowNames(*m_project->conformanceModel()), QStringList({"Attribute Services", "User Defined", "View Services"}));
    EXPECT_EQ(rowNames(*m_project->profileModel()), QStringList(QStringLiteral("Server Category")));
    EXPECT_EQ(m_project->settingsModel()->readSetting(g_strKeyServerUrl, false), QVariant(QStringLiteral("opc.tcp://localhost:4840")));
    const QVariant timeout = m_project->settingsModel()->readSetting(g_strKeyDefaultTimeoutHint, false);
    // toInt would also turn the text 10000 into a number, so the type is checked apart: the
    // setting has to come back as an Int.
    EXPECT_EQ(timeout.userType(), int(QMetaType::Int));
    EXPECT_EQ(timeout.toInt(), 10000);
    const QvoLibNode* before = m_project->libModel()->getNodeByRelativeFilePath(QStringLiteral("RunOnce/beforeTest.js"));
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->flags(), 7);
    EXPECT_EQ(m_project->resultModel()->rowCount(), 1);
    EXPECT_EQ(m_project->resultModel()->getOverallResult(), QvoTestResult::Warning);
    // Filling the models while loading must not count as an edit.
    EXPECT_FALSE(m_project->isModified());

    // The selection has a call of its own, made once the catalogue with its test cases is loaded.
    ASSERT_TRUE(m_project->loadSelection());
    const QList<QvoTestCaseNode*> testCases = m_project->conformanceUnits().value(QStringLiteral("View Basic"))->testCaseList();
    EXPECT_FALSE(testCases.at(0)->activeState());
    EXPECT_TRUE(testCases.at(1)->activeState());
    EXPECT_EQ(m_project->buildConformanceUnitList().size(), 3);
}

TEST_F(ProjectDirectory, MissingPartsOfTheDirectory)
{
    // The settings file, the catalogue and the library file make the
    // project: without one of them it does not open.
    const struct
    {
        const char* removed;
        bool opens;
    } cases[] = {
        {"uaprofiles.xml", false}, {"libmodel.xml", false},     {"Server.zel.xml", false},
        {"Serverresults.xml", true}, {"Serverselection.xml", true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.removed);
        QTemporaryDir dir;
        ASSERT_TRUE(copyFixture(QStringLiteral("server"), QDir(dir.path())));
        const QString removed = dir.filePath(QString::fromLatin1(test.removed));
        ASSERT_TRUE(QFile::remove(removed));
        // Set up by hand and not by prepare, because each case has its own folder. The selection
        // path is left unset, as loading does not need it.
        m_project.reset();
        m_project = std::make_unique<QvoWexProject>();
        m_project->setSettingsFile(dir.filePath(QStringLiteral("Server.zel.xml")));
        m_project->setResultsFile(dir.filePath(QStringLiteral("Serverresults.xml")));
        // The application is shared by all cases, so messages of the previous one would otherwise
        // count in this one.
        m_application.clear();

        EXPECT_EQ(m_project->loadFromCurrentDir(), test.opens);
        EXPECT_FALSE(m_project->isModified());
        if (test.opens) {
            EXPECT_TRUE(m_application.messages().isEmpty()) << m_application.messages().join('\n').toStdString();
            continue;
        }
        // The last part is the system's own text for a missing file, which lets the whole message
        // be compared.
        const QString expected = QStringLiteral("Cannot read \"%1\": No such file or directory").arg(removed);
        EXPECT_EQ(m_application.messages(), QStringList(expected));
        EXPECT_EQ(m_project->loadError(), expected);
        // Not half-open: nothing of what was read stays.
        EXPECT_TRUE(emptied());
        EXPECT_EQ(m_project->libModel()->rowCount(), 0);
    }
}

// A file that cannot be read whole refuses the project, says which file and
// why, and is never written back: not by the load, not by a later save.
TEST_F(ProjectDirectory, FilesThatCannotBeReadWholeRefuseTheProject)
{
    const QByteArray noise = QByteArray::fromHex("8f00c3ff3c213e0a7f1b9e00ffee41");
    const struct
    {
        const char* name;
        // A std::function, because the lambda for the random bytes captures noise and so cannot
        // become a plain function pointer.
        std::function<QByteArray(const QByteArray&)> damage;
        // Text that the message has to contain: the place where parsing stopped for broken XML,
        // and other words for an empty file or a foreign root element.
        const char* reason;
    } damages[] = {
        {"cut in half", [](const QByteArray& whole) { return whole.left(whole.size() / 2); }, "line "},
        {"empty", [](const QByteArray&) { return QByteArray(); }, "the file is empty"},
        {"random bytes", [&](const QByteArray&) { return noise; }, "line "},
        {"another document", [](const QByteArray&) { return QByteArray("<Other/>\n"); }, "holds no"},
    };
    // Three files with four kinds of damage give twelve cases, each in a new folder.
    for (const char* file : {"Server.zel.xml", "uaprofiles.xml", "libmodel.xml"}) {
        for (const auto& damage : damages) {
            SCOPED_TRACE(std::string(file) + ", " + damage.name);
            QTemporaryDir dir;
            ASSERT_TRUE(copyFixture(QStringLiteral("server"), QDir(dir.path())));
            const QString damaged = dir.filePath(QString::fromLatin1(file));
            ASSERT_TRUE(writeFile(damaged, damage.damage(readFile(damaged))));
            // Taken after the damage is done, so the damaged bytes are what has to survive. QMap
            // sorts its keys, which lets the sorted file list be compared with them further down.
            QMap<QString, QByteArray> before;
            for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
                before.insert(name, readFile(dir.filePath(name)));

            m_project.reset();
            m_project = std::make_unique<QvoWexProject>();
            m_project->setSettingsFile(dir.filePath(QStringLiteral("Server.zel.xml")));
            m_project->setResultsFile(dir.filePath(QStringLiteral("Serverresults.xml")));
            m_application.clear();
            EXPECT_FALSE(m_project->loadFromCurrentDir());
            const QString error = m_project->loadError();
            // The file name is compared in full and the reason by a part of it, as the exact place
            // depends on where the parser stops.
            EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot read \"%1\": ").arg(damaged))) << error.toStdString();
            EXPECT_TRUE(error.contains(QLatin1String(damage.reason))) << error.toStdString();
            EXPECT_EQ(m_application.messages(), QStringList(error));
            EXPECT_TRUE(emptied());

            markEveryPartModified();
            EXPECT_FALSE(m_project->saveToCurrentDir()) << "a refused project writes nothing";
            EXPECT_FALSE(m_project->saveSettingsToCurrentDir());
            for (auto it = before.constBegin(); it != before.constEnd(); ++it)
                EXPECT_EQ(readFile(dir.filePath(it.key())), it.value()) << it.key().toStdString();
            // Comparing the names finds files that were added, such as a leftover temporary file
            // or a renamed copy, which the loop above would miss.
            QStringList files = QDir(dir.path()).entryList(QDir::Files);
            files.sort();
            EXPECT_EQ(files, QStringList(before.keys()));
        }
    }
}

// The installed projects load without a single report from the loader,
// and what the program writes it reads back without one either.
TEST_F(ProjectDirectory, TheInstalledProjectsLoadAndReloadWithoutReports)
{
    // A new project on the settings file "<folder>/<name>.zel.xml" and its results file.
    const auto openAt = [this](const QDir& folder, const QString& name) {
        // The results name has a dot here, as in default.results.xml, unlike the fixtures with
        // Serverresults.xml.
        m_project = std::make_unique<QvoWexProject>();
        m_project->setSettingsFile(folder.filePath(name + QStringLiteral(".zel.xml")));
        m_project->setResultsFile(folder.filePath(name + QStringLiteral(".results.xml")));
        return m_project->loadFromCurrentDir();
    };
    for (const char* installed : {"ServerProjects/default", "ClientProjects/default"}) {
        SCOPED_TRACE(installed);
        const QDir folder(QStringLiteral(KELVO_BIN_DIR "/") + QLatin1String(installed));
        // Stops early when the installed project is not in place, so that a failed load below
        // speaks for the loader.
        ASSERT_TRUE(folder.exists(QStringLiteral("default.zel.xml")));
        m_application.clear();
        {
            // The block ends this capture before the next one starts; the same project is opened
            // under both.
            DebugCapture defaultRules(false);
            ASSERT_TRUE(openAt(folder, QStringLiteral("default")));
            EXPECT_TRUE(defaultRules.lines().isEmpty()) << defaultRules.lines().join('\n').toStdString();
        }
        {
            DebugCapture reports;
            ASSERT_TRUE(openAt(folder, QStringLiteral("default")));
            EXPECT_TRUE(reports.lines().isEmpty()) << reports.lines().join('\n').toStdString();

            QTemporaryDir copy;
            // The project directory follows the settings file, so the save goes to the temporary
            // folder and not to the installed one.
            m_project->setSettingsFile(QDir(copy.path()).filePath(QStringLiteral("Copy.zel.xml")));
            m_project->setResultsFile(QDir(copy.path()).filePath(QStringLiteral("Copy.results.xml")));
            // Nothing was edited, yet the new folder is empty: the save has to write the catalogue
            // and the library as well, or the load that follows would be refused.
            ASSERT_TRUE(m_project->saveToCurrentDir());
            ASSERT_TRUE(openAt(QDir(copy.path()), QStringLiteral("Copy")));
            EXPECT_TRUE(reports.lines().isEmpty()) << reports.lines().join('\n').toStdString();
        }
        EXPECT_TRUE(m_application.entries().isEmpty()) << m_application.messages().join('\n').toStdString();
    }
}

TEST_F(ProjectDirectory, NoDirectoryOrNoEngineOpensNothing)
{
    const QString missing = path(QStringLiteral("missing/Server.zel.xml"));
    m_project = std::make_unique<QvoWexProject>();
    m_project->setSettingsFile(missing);
    // With the parent folder missing, the path of the settings file itself comes back, and the
    // message below quotes it.
    EXPECT_EQ(m_project->projectDirectory().absolutePath(), missing) << "the folder above does not exist";
    EXPECT_FALSE(m_project->loadFromCurrentDir());
    ASSERT_EQ(m_application.entries().size(), 1);
    EXPECT_EQ(m_application.entries().first().level, Error);
    EXPECT_EQ(m_application.entries().first().message, QStringLiteral("Project directory does not exists: \"%1\"").arg(missing));
    EXPECT_EQ(m_application.entries().first().source, QStringLiteral("QvoWexProject::loadFromCurrentDir()"));
    EXPECT_FALSE(m_project->saveToCurrentDir());
    EXPECT_FALSE(m_project->saveSettingsToCurrentDir());
    EXPECT_FALSE(m_project->loadSettingsFromCurrentDir());

    // Without a settings file the project has no directory, not the working one.
    m_project = std::make_unique<QvoWexProject>();
    EXPECT_FALSE(m_project->loadFromCurrentDir());
    EXPECT_FALSE(m_project->saveToCurrentDir());

    prepare(QStringLiteral("server"), QStringLiteral("Server"));
    // Listed before the attempts, to show at the end that no file was added or removed.
    const QStringList files = QDir(m_dir.path()).entryList(QDir::Files);
    // Made while m_application still exists; the message of the next load is looked for in this
    // one. The fixture is complete and opens in other tests, so the missing engine is the reason
    // for the refusal.
    EngineApplication withoutEngines(false);
    EXPECT_FALSE(m_project->loadFromCurrentDir());
    EXPECT_EQ(withoutEngines.messages(), QStringList(QStringLiteral("Can't find QArbelPlugin")));
    markEveryPartModified();
    EXPECT_FALSE(m_project->saveToCurrentDir());
    EXPECT_FALSE(m_project->saveSettingsToCurrentDir());
    // A save that did not happen keeps the flags, so the edits are still known to be unsaved.
    EXPECT_TRUE(m_project->isModified());
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), files);
}

TEST_F(ProjectDirectory, SavesEveryPartAndReadsItBack)
{
    prepare(QStringLiteral("server"), QStringLiteral("Server"));
    ASSERT_TRUE(m_project->loadFromCurrentDir());
    m_project->settingsModel()->writeSetting(g_strKeyServerUrl, QStringLiteral("opc.tcp://elsewhere:4841"), false);
    // Set by hand, so the save does not depend on the edit raising the flag itself.
    m_project->settingsModel()->m_bModified = true;
    m_project->libModel()->addFolder(QModelIndex(), QStringLiteral("Scripts"), QStringLiteral("new folder"));
    // Added with a null parent, which puts it beside the fixture's one run: two rows after
    // reloading.
    auto* run = new QvoResultNode(QStringLiteral("Run 2"), QString(), true, QvoResultNode::NoStatusCode);
    m_project->resultModel()->add(run, nullptr);
    // The unit is part of the catalogue, so its change is flagged on the conformance model and
    // comes back through uaprofiles.xml.
    m_project->conformanceUnits().value(QStringLiteral("View Basic"))->setDescription(QStringLiteral("edited"));
    m_project->conformanceModel()->m_bModified = true;
    ASSERT_TRUE(m_project->isModified());

    ASSERT_TRUE(m_project->saveToCurrentDir());
    EXPECT_FALSE(m_project->isModified());
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("trace.dat")))) << "a server project has no trace";
    // The same save wrote both files, so the umask acts on both alike: with 022 each side gives
    // 0044, with 077 each gives 0.
    EXPECT_EQ(fileMode(path(QStringLiteral("Server.zel.xml"))) & 0044, 0044 & fileMode(path(QStringLiteral("uaprofiles.xml"))))
        << "without a password the settings file is not restricted";

    // A new project has nothing in memory, so the values checked below come from the files alone.
    reopen(QStringLiteral("Server"));
    ASSERT_TRUE(m_project->loadFromCurrentDir());
    EXPECT_EQ(m_project->settingsModel()->readSetting(g_strKeyServerUrl, false), QVariant(QStringLiteral("opc.tcp://elsewhere:4841")));
    EXPECT_EQ(rowNames(*m_project->libModel()), QStringList({"RunOnce", "Helpers", "Scripts"}));
    // Row 2 is the added Scripts folder, whose flags have to survive the round trip.
    EXPECT_EQ(m_project->libModel()->index(2, 0).data(QvoLibModel::FlagsRole).toInt(), 15);
    EXPECT_EQ(m_project->resultModel()->rowCount(), 2);
    EXPECT_EQ(m_project->conformanceUnits().value(QStringLiteral("View Basic"))->description(), QStringLiteral("edited"));
}

// Each file goes through a temporary file; a part that cannot be written
// (here its name is taken by a folder) fails the save and keeps its flag,
// while the other parts are saved.
TEST_F(ProjectDirectory, APartThatFailsKeepsItsModifiedFlag)
{
    struct Case
    {
        const char* blocked;
        // Reads the flag of the part whose file is blocked, so that each row can ask a different
        // model.
        std::function<bool(QvoWexProject&)> stillModified;
    };
    const QList<Case> cases = {
        {"uaprofiles.xml", [](QvoWexProject& p) { return p.conformanceModel()->m_bModified; }},
        {"libmodel.xml", [](QvoWexProject& p) { return p.libModel()->m_bModified; }},
        {"Server.zel.xml", [](QvoWexProject& p) { return p.settingsModel()->m_bModified; }},
        {"Serverresults.xml", [](QvoWexProject& p) { return p.resultModel()->isModified(); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.blocked);
        QTemporaryDir dir;
        ASSERT_TRUE(copyFixture(QStringLiteral("server"), QDir(dir.path())));
        m_project.reset();
        m_project = std::make_unique<QvoWexProject>();
        m_project->setSettingsFile(dir.filePath(QStringLiteral("Server.zel.xml")));
        m_project->setResultsFile(dir.filePath(QStringLiteral("Serverresults.xml")));
        ASSERT_TRUE(m_project->loadFromCurrentDir());
        const QString blocked = dir.filePath(QString::fromLatin1(test.blocked));
        ASSERT_TRUE(QFile::remove(blocked));
        // A file cannot be renamed over a folder, even by root, whom a read-only mode would not
        // stop.
        ASSERT_TRUE(QDir().mkdir(blocked));
        // One of the files that are not blocked: libmodel.xml, or uaprofiles.xml when the library
        // is the blocked one.
        const QString other = dir.filePath(QLatin1String(test.blocked) == QLatin1String("libmodel.xml") ? QStringLiteral("uaprofiles.xml")
                                                                                                          : QStringLiteral("libmodel.xml"));
        // Removed so that its presence afterwards proves that this save wrote it, although another
        // part failed.
        QFile::remove(other);

        markEveryPartModified();
        EXPECT_FALSE(m_project->saveToCurrentDir());
        EXPECT_TRUE(test.stillModified(*m_project));
        EXPECT_TRUE(m_project->isModified());
        // The save did not clear the folder away to make room for its file.
        EXPECT_TRUE(QFileInfo(blocked).isDir());
        EXPECT_TRUE(QFile::exists(other)) << "the other parts are written";
        // Lowering the flags of the four parts is enough to make the project unmodified, so the
        // failed save has left no other mark that counts as a change.
        m_project->resultModel()->setModified(false);
        m_project->conformanceModel()->m_bModified = false;
        m_project->libModel()->m_bModified = false;
        m_project->settingsModel()->m_bModified = false;
        EXPECT_FALSE(m_project->isModified());
    }
}

// A settings file that holds the login password is a credential file.
TEST_F(ProjectDirectory, SettingsWithAPasswordAreReadableByTheOwnerOnly)
{
    prepare(QStringLiteral("server"), QStringLiteral("Server"));
    ASSERT_TRUE(m_project->loadFromCurrentDir());
    const QString settings = path(QStringLiteral("Server.zel.xml"));
    // Guards the test itself: with a fixture already at 0600, the check after saving would prove
    // nothing.
    ASSERT_NE(fileMode(settings), 0600);
    m_project->settingsModel()->writeSetting(g_strKeyLoginPassword, QStringLiteral("secret"), false);
    ASSERT_TRUE(m_project->saveToCurrentDir());
    // The file was there with other rights, so the save has to narrow them and not carry them
    // over.
    EXPECT_EQ(fileMode(settings), 0600);

    // A settings file written for the first time is never wider.
    m_project->setSettingsFile(path(QStringLiteral("Copy.zel.xml")));
    ASSERT_TRUE(m_project->saveSettingsToCurrentDir());
    // An ordinary new file under umask 022 would get 0644, so the narrow mode has to be asked for.
    EXPECT_EQ(fileMode(path(QStringLiteral("Copy.zel.xml"))), 0600);

    // The copy lies beside uaprofiles.xml and libmodel.xml and so opens as a project; there is no
    // Copyresults.xml, which loading allows.
    reopen(QStringLiteral("Copy"));
    ASSERT_TRUE(m_project->loadFromCurrentDir());
    EXPECT_EQ(m_project->settingsModel()->readSetting(g_strKeyLoginPassword, false), QVariant(QStringLiteral("secret")));
}

TEST_F(ProjectDirectory, SettingsAloneAreReloadedAndSaved)
{
    prepare(QStringLiteral("server"), QStringLiteral("Server"));
    ASSERT_TRUE(m_project->loadFromCurrentDir());
    QvoSettingsModel* settings = m_project->settingsModel();
    settings->writeSetting(g_strKeyLoginName, QStringLiteral("guest"), false);
    settings->m_bModified = true;
    // Reloading throws the unsaved edit away: guest becomes the stored operator again and the flag
    // is lowered.
    ASSERT_TRUE(m_project->loadSettingsFromCurrentDir());
    EXPECT_FALSE(settings->m_bModified);
    EXPECT_EQ(settings->readSetting(g_strKeyLoginName, false), QVariant(QStringLiteral("operator")));

    settings->writeSetting(g_strKeyLoginName, QStringLiteral("guest"), false);
    settings->m_bModified = true;
    ASSERT_TRUE(m_project->saveSettingsToCurrentDir());
    EXPECT_FALSE(settings->m_bModified);

    // A settings file that does not read leaves the model and its flag alone.
    writeFile(path(QStringLiteral("Server.zel.xml")), "<AbstractItemModelData>");
    // Raised again because the save above lowered it; otherwise a flag left alone could not be
    // told from one that was cleared.
    settings->m_bModified = true;
    EXPECT_FALSE(m_project->loadSettingsFromCurrentDir());
    EXPECT_TRUE(settings->m_bModified);
    EXPECT_EQ(settings->readSetting(g_strKeyLoginName, false), QVariant(QStringLiteral("guest")));
}

TEST_F(ProjectDirectory, ClientProjectWithoutAClientTraceModel)
{
    prepare(QStringLiteral("client"), QStringLiteral("Client"));
    // Hides the helper of the same name in this test; holds the bytes that must still be there
    // after saving.
    const QByteArray trace = readFile(path(QStringLiteral("trace.dat")));
    // No factory is installed in this test, so the project has no model to read the trace with.
    ASSERT_EQ(m_project->clientTraceModel(), nullptr);
    ASSERT_TRUE(m_project->loadFromCurrentDir());
    EXPECT_EQ(m_project->projectType(), int(QvoWexProject::ClientProject));
    ASSERT_EQ(m_application.entries().size(), 1);
    EXPECT_EQ(m_application.entries().first().level, Warning);
    EXPECT_TRUE(m_application.entries().first().message.contains(path(QStringLiteral("trace.dat"))));

    markEveryPartModified();
    // A trace without a model counts as nothing to save, not as a failure.
    EXPECT_TRUE(m_project->saveToCurrentDir());
    EXPECT_EQ(readFile(path(QStringLiteral("trace.dat"))), trace) << "the recorded trace is left as it is";
}

TEST_F(ProjectDirectory, ClientProjectLoadsAndSavesItsTrace)
{
    // Has to come before prepare, which makes the project: the capacity is already known right
    // after it, before anything is loaded.
    TraceFactory factory;
    prepare(QStringLiteral("client"), QStringLiteral("Client"));
    EXPECT_EQ(factory.m_capacity, 10000);
    ASSERT_TRUE(m_project->loadFromCurrentDir());
    EXPECT_TRUE(m_application.entries().isEmpty());
    EXPECT_EQ(trace()->m_strContent, QStringLiteral("CreateSession request and response"));
    EXPECT_FALSE(m_project->isModified());

    // The double is changed through its fields, so the flag has to be raised here as well for the
    // project to see the edit.
    trace()->m_strContent = QStringLiteral("Read request and response");
    trace()->m_bModified = true;
    EXPECT_TRUE(m_project->isModified());
    ASSERT_TRUE(m_project->saveToCurrentDir());
    EXPECT_FALSE(m_project->isModified());
    reopen(QStringLiteral("Client"));
    ASSERT_TRUE(m_project->loadFromCurrentDir());
    EXPECT_EQ(trace()->m_strContent, QStringLiteral("Read request and response"));

    // A trace that does not read is kept under another name and reported;
    // the project opens all the same and saves a trace in its place.
    writeFile(path(QStringLiteral("trace.dat")), "garbage");
    reopen(QStringLiteral("Client"));
    ASSERT_TRUE(m_project->loadFromCurrentDir());
    // The end of the new name varies, so the file is found by pattern; exactly one match shows
    // that it was set aside once.
    const QStringList kept = QDir(m_dir.path()).entryList({QStringLiteral("trace.dat.damaged-*")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readFile(path(kept.first())), QByteArray("garbage"));
    ASSERT_EQ(m_application.entries().size(), 1);
    EXPECT_EQ(m_application.entries().first().level, Warning);
    EXPECT_EQ(m_application.messages().first(),
              QStringLiteral("\"%1\" cannot be read whole (its records do not load). It is kept as \"%2\"; a new file is "
                             "written in its place.")
                  .arg(path(QStringLiteral("trace.dat")), path(kept.first())));
    // Setting the damaged trace aside is no edit, so the test raises the flag itself to have a new
    // trace written.
    EXPECT_FALSE(m_project->isModified());
    trace()->m_bModified = true;
    ASSERT_TRUE(m_project->saveToCurrentDir());
    // The new trace went to trace.dat and not into the kept copy.
    EXPECT_EQ(readFile(path(kept.first())), QByteArray("garbage"));
    m_application.clear();

    // A trace that cannot be written fails the save and stays modified.
    QFile::remove(path(QStringLiteral("trace.dat")));
    // A folder under the file's name makes writing impossible, as in the test of the other parts.
    QDir().mkdir(path(QStringLiteral("trace.dat")));
    trace()->m_bModified = true;
    EXPECT_FALSE(m_project->saveToCurrentDir());
    EXPECT_TRUE(trace()->isModified());
    // The failure stays with the trace and raises no flag on the catalogue.
    EXPECT_FALSE(m_project->conformanceModel()->m_bModified);
}

TEST_F(ProjectDirectory, AServerProjectNeverTouchesATraceFile)
{
    // With a factory the trace model exists, so it is the project type, not a missing model, that
    // keeps trace.dat out of play.
    TraceFactory factory;
    prepare(QStringLiteral("server"), QStringLiteral("Server"));
    writeFile(path(QStringLiteral("trace.dat")), "not a trace");
    ASSERT_TRUE(m_project->loadFromCurrentDir());
    // Trying to read these bytes would have brought the warning that a damaged trace gives in a
    // client project.
    EXPECT_TRUE(m_application.entries().isEmpty());
    trace()->m_strContent = QStringLiteral("recorded");
    ASSERT_TRUE(m_project->saveToCurrentDir());
    EXPECT_EQ(readFile(path(QStringLiteral("trace.dat"))), QByteArray("not a trace"));
}

TEST_F(ProjectDirectory, ClearKeepsPathsTypeAndVersionsAndTheProjectLoadsAgain)
{
    prepare(QStringLiteral("client"), QStringLiteral("Client"));
    ASSERT_TRUE(m_project->loadFromCurrentDir());
    // A dump of the whole catalogue, so the state after the second load can be compared in one
    // step.
    const QString before = catalogueDump(*m_project);
    m_project->clear();
    EXPECT_TRUE(emptied());
    EXPECT_EQ(m_project->libModel()->rowCount(), 2) << "the library tree is not cleared";
    EXPECT_EQ(m_project->projectType(), int(QvoWexProject::ClientProject));
    EXPECT_EQ(m_project->projectProfile(), QStringLiteral("Standard"));
    EXPECT_EQ(m_project->buildNumber(), 273);
    EXPECT_EQ(m_project->settingsFile(), path(QStringLiteral("Client.zel.xml")));

    // The same object loads a second time, so entries have to replace the old ones and not add to
    // them: the library has 2 rows again and not 4.
    ASSERT_TRUE(m_project->loadFromCurrentDir());
    EXPECT_EQ(catalogueDump(*m_project), before);
    EXPECT_EQ(m_project->libModel()->rowCount(), 2);
}

// A stored library name that would lead out of the library folder is
// refused, and its node leaves the tree with everything below it.
TEST_F(ProjectDirectory, LibraryEntriesWithUnsafeNamesAreLeftOut)
{
    prepare(QStringLiteral("server"), QStringLiteral("Server"));
    QByteArray library = readFile(path(QStringLiteral("libmodel.xml")));
    // Changes the stored name alone; ../Helpers would lead to a folder beside the library folder.
    // If the text were not found, the row check below would still see Helpers and fail.
    library.replace("data=\"Helpers\"", "data=\"../Helpers\"");
    writeFile(path(QStringLiteral("libmodel.xml")), library);
    ASSERT_TRUE(m_project->loadFromCurrentDir());
    EXPECT_EQ(rowNames(*m_project->libModel()), QStringList(QStringLiteral("RunOnce")));
    // The project opens all the same, and the refused entry is reported as a count of 1 together
    // with the file it came from.
    EXPECT_EQ(m_application.messages(), QStringList(QStringLiteral("1 library entries without a valid file name were left out of \"%1\"")
                                                        .arg(path(QStringLiteral("libmodel.xml")))));
    EXPECT_FALSE(m_project->isModified());
}

// A results file that cannot be read whole is never saved over: it is kept
// under another name, or, when it cannot be renamed, left alone.
TEST_F(ProjectDirectory, AResultsFileThatCannotBeReadWholeIsKept)
{
    prepare(QStringLiteral("server"), QStringLiteral("Server"));
    const QString results = path(QStringLiteral("Serverresults.xml"));
    // Two bytes off the end spoil the close of the document and leave the results before it
    // intact, so the empty model below shows that nothing is taken from a file read in part.
    const QByteArray damaged = readFile(results).chopped(2);
    writeFile(results, damaged);
    ASSERT_TRUE(m_project->loadFromCurrentDir());
    EXPECT_EQ(m_project->resultModel()->rowCount(), 0);
    // The file is renamed while loading, before a save could write over it.
    const QStringList kept = QDir(m_dir.path()).entryList({QStringLiteral("Serverresults.xml.damaged-*")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readFile(path(kept.first())), damaged);
    ASSERT_EQ(m_application.entries().size(), 1);
    EXPECT_EQ(m_application.entries().first().level, Warning);
    // The line number depends on the fixture, so the comparison stops just before it.
    EXPECT_TRUE(m_application.messages().first().startsWith(QStringLiteral("\"%1\" cannot be read whole (line ").arg(results)))
        << m_application.messages().first().toStdString();

    // A new run gives the save something to write under the freed name, and a text to look for
    // afterwards.
    m_project->resultModel()->add(new QvoResultNode(QStringLiteral("Debug Run1"), QString(), true, QvoResultNode::NoStatusCode), nullptr);
    ASSERT_TRUE(m_project->saveToCurrentDir());
    EXPECT_TRUE(readFile(results).contains("Debug Run1"));
    EXPECT_EQ(readFile(path(kept.first())), damaged);

    // A file that is no regular file holds nothing read: the save that
    // cannot write there fails and names it.
    QFile::remove(results);
    QDir().mkdir(results);
    m_application.clear();
    reopen(QStringLiteral("Server"));
    ASSERT_TRUE(m_project->loadFromCurrentDir());
    EXPECT_TRUE(m_application.entries().isEmpty());
    markEveryPartModified();
    EXPECT_FALSE(m_project->saveToCurrentDir());
    ASSERT_EQ(m_application.entries().size(), 1);
    EXPECT_EQ(m_application.entries().first().level, Error);
    EXPECT_TRUE(m_application.messages().first().startsWith(QStringLiteral("Cannot write \"%1\": ").arg(results)));
    EXPECT_TRUE(QFileInfo(results).isDir());
}

// A damaged selection is named with its place; nothing is selected, and the
// file is kept before a selection is saved in its place. A selection that
// is input only is never written.
TEST_F(ProjectDirectory, DamagedAndInputSelections)
{
    prepare(QStringLiteral("server"), QStringLiteral("Server"));
    ASSERT_TRUE(m_project->loadFromCurrentDir());
    const QString selection = path(QStringLiteral("Serverselection.xml"));
    const QByteArray whole = readFile(selection);
    // Cut in the middle, so that the parser stops at a line and column which the message has to
    // give.
    const QByteArray damaged = whole.left(whole.size() / 2);
    writeFile(selection, damaged);
    // The project is already open, so a bad selection fails this call alone.
    EXPECT_FALSE(m_project->loadSelection());
    ASSERT_EQ(m_application.entries().size(), 1);
    EXPECT_EQ(m_application.entries().first().level, Error);
    // The path is escaped because its dots would match any character in a pattern; line and column
    // are matched as digits because they depend on the cut.
    EXPECT_TRUE(m_application.messages().first().contains(
        QRegularExpression(QStringLiteral("^The selection file \"%1\" cannot be read: line \\d+, column \\d+: ")
                               .arg(QRegularExpression::escape(selection)))))
        << m_application.messages().first().toStdString();
    EXPECT_EQ(m_project->countSelectedTestCases(), 0);
    // Loading leaves this file where it is, unlike results and trace, which are renamed at load;
    // the selection is set aside by the save below.
    EXPECT_EQ(readFile(selection), damaged);

    ASSERT_TRUE(m_project->saveSelection());
    const QStringList kept = QDir(m_dir.path()).entryList({QStringLiteral("Serverselection.xml.damaged-*")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readFile(path(kept.first())), damaged);
    EXPECT_TRUE(readFile(selection).startsWith("<UaTestCaseSelection"));

    // A saved selection begins with its root element, as checked above, so the leading comment
    // would vanish if the program wrote this file.
    const QByteArray input = "<!-- mine -->\n" + whole;
    const QString inputPath = path(QStringLiteral("input.selection.xml"));
    writeFile(inputPath, input);
    m_project->setSelectionFile(inputPath);
    // Naming the same path as input is what keeps saveSelection from writing to it.
    m_project->setInputSelectionFile(inputPath);
    ASSERT_TRUE(m_project->loadSelection());
    EXPECT_GT(m_project->countSelectedTestCases(), 0);
    // True means here that nothing failed, not that something was written.
    EXPECT_TRUE(m_project->saveSelection());
    EXPECT_EQ(readFile(inputPath), input);
}
