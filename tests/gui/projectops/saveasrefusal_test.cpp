// Every Save as... onto every file of the open project and of its run:
// refused with one message that says what the file is, and nothing written.
#include "folderfiles.h"
#include "projectopswindow.h"

#include "qvoclienttracemodel.h"
#include "qvologmodel.h"
#include "qvowexproject.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
// The installed client project opened with its results sent elsewhere
// (-r) and a script of the run beside them, its own results file holding
// earlier runs and its trace an earlier file.
class SaveAsRefusal : public ::testing::Test
{
protected:
    // The project copy and the folder for the run's files are filled first, then the project is
    // loaded. A failed ASSERT here ends SetUp() and GoogleTest then skips the test body, so the
    // tests can use m_window and its project without checking them again.
    void SetUp() override
    {
        writeFile(m_copy.path(QStringLiteral("copy.results.xml")), "<UaZelResults>earlier runs</UaZelResults>\n");
        // The first test lists this very name as "an earlier file of its client trace": change it
        // in both places.
        writeFile(m_copy.path(QStringLiteral("trace.dat.earlier-000001-20261201T080000Z")), "calls kept aside");
        writeFile(m_elsewhere.filePath(QStringLiteral("run.results.xml")), "<UaZelResults>the last run</UaZelResults>\n");
        writeFile(m_elsewhere.filePath(QStringLiteral("run.js")), "print('run');\n");
        ProjectInfo info = m_copy.info();
        // The open project now has two results files, its own in the copy and this one. The table
        // below expects the same role, "its results file", for both.
        info.resultFile = m_elsewhere.filePath(QStringLiteral("run.results.xml"));
        info.scriptFiles = QStringList(m_elsewhere.filePath(QStringLiteral("run.js")));
        m_window = makeProjectWindow();
        ASSERT_TRUE(m_window->loadProject(info, true));
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        // Every snapshot of the folders is taken after this save, so what it writes never counts
        // as a change made by a command.
        ASSERT_TRUE(m_window->project()->saveClientTraceFile());
        m_responder.messageAnswer = QMessageBox::Ok;
    }

    ProgramDirectory m_programDirectory;
    InstalledCopy m_copy{QStringLiteral("ClientProjects")};
    QTemporaryDir m_elsewhere;
    ScriptedResponder m_responder;
    // Declared last and so destroyed first: the folders, the installed copy and the responder are
    // still there while the window goes down.
    std::unique_ptr<QvoMainWindow> m_window;
};
} // namespace

// Tries each command on each file of the table, except where the command is the file's writer.
// Each try must give exactly one message and leave both folders as they were.
TEST_F(SaveAsRefusal, EveryCommandRefusesEveryFileOfTheProject)
{
    const QString settings = m_copy.path(QStringLiteral("copy.zel.xml"));
    const struct
    {
        QString file;
        // The words the message must use after "it is": for run.js it has to say "it is a script
        // this run reads".
        QString role;
        // The one command that writes it as the project does.
        const char* writer;
    } files[] = {
        {settings, QStringLiteral("its settings file"), nullptr},
        {m_copy.path(QStringLiteral("uaprofiles.xml")), QStringLiteral("its catalogue"), nullptr},
        {m_copy.path(QStringLiteral("libmodel.xml")), QStringLiteral("its library tree"), nullptr},
        {m_copy.path(QStringLiteral("trace.dat")), QStringLiteral("its client trace"), "Save client trace as..."},
        {m_copy.path(QStringLiteral("trace.dat.earlier-000001-20261201T080000Z")),
         QStringLiteral("an earlier file of its client trace"), nullptr},
        {m_copy.path(QStringLiteral("library/Base/clientSettings.js")), QStringLiteral("a file of its library folder"),
         nullptr},
        {m_copy.path(QStringLiteral("maintree/Session Services/Client Session Base/Test Cases/001.js")),
         QStringLiteral("a file of its test script folder"), nullptr},
        {m_copy.path(QStringLiteral("PKI/own/certs/new.der")), QStringLiteral("a file of its PKI folder"), nullptr},
        {m_copy.path(QStringLiteral("copy.selection.xml")), QStringLiteral("its selection file"),
         "Save Selection State..."},
        {m_copy.path(QStringLiteral("copy.results.xml")), QStringLiteral("its results file"), nullptr},
        {m_elsewhere.filePath(QStringLiteral("run.results.xml")), QStringLiteral("its results file"), nullptr},
        {m_elsewhere.filePath(QStringLiteral("run.js")), QStringLiteral("a script this run reads"), nullptr},
    };
    for (const SaveAsCommand& command : saveAsCommands()) {
        for (const auto& f : files) {
            // A file with a null writer is refused by every command. Names are compared as text,
            // since equal literals need not share an address.
            if (f.writer && QLatin1String(f.writer) == QLatin1String(command.name))
                continue;
            SCOPED_TRACE(std::string(command.name) + " onto " + f.file.toStdString());
            // Taken anew for each pair, so that a changed file is reported under the command and
            // target that changed it and not under all that follow.
            const QMap<QString, QByteArray> project = kelvo::folderFiles(m_copy.path());
            const QMap<QString, QByteArray> elsewhere = kelvo::folderFiles(m_elsewhere.path());
            // The responder lives as long as the fixture and collects messages. Left in place, an
            // earlier refusal would make the comparison with a list of one fail.
            m_responder.messages.clear();
            m_responder.fileAnswer = f.file;
            command.give(*m_window);
            // Comparing the whole list also catches a question about replacing the file, asked
            // before or after the refusal. The project is named by its settings file even when the
            // target lies in the other folder. The three texts go in with one arg() call, so a
            // percent sign in a path is not taken for a place marker.
            EXPECT_EQ(m_responder.messages,
                      QStringList(QStringLiteral("Save failed|These files could not be written:\n\"%1\": it belongs to "
                                                 "the project \"%2\": it is %3. Nothing was written; choose a file of "
                                                 "its own.")
                                      .arg(f.file, settings, f.role)));
            EXPECT_EQ(kelvo::changedFiles(project, kelvo::folderFiles(m_copy.path())), QStringList());
            EXPECT_EQ(kelvo::changedFiles(elsewhere, kelvo::folderFiles(m_elsewhere.path())), QStringList());
        }
    }
    // A refused Save Selection State... must not make its target the project's selection file
    // either.
    EXPECT_EQ(m_window->project()->selectionFile(), m_copy.path(QStringLiteral("copy.selection.xml")));

    // Nor is anything written among the installed projects.
    const QString installed = QStringLiteral(KELVO_BIN_DIR "/ClientProjects/default/saved.xml");
    // No command is exempt here, because the rule goes by where the file lies. The message
    // therefore names no project and no role.
    for (const SaveAsCommand& command : saveAsCommands()) {
        SCOPED_TRACE(command.name);
        m_responder.messages.clear();
        m_responder.fileAnswer = installed;
        command.give(*m_window);
        EXPECT_EQ(m_responder.messages,
                  QStringList(QStringLiteral("Save failed|These files could not be written:\n\"%1\": it lies in the "
                                             "installed projects, which are never written. Nothing was written; "
                                             "choose a file of your own.")
                                  .arg(installed)));
        EXPECT_FALSE(QFileInfo::exists(installed));
        // What a failure wrote would stand in every later copy.
        QFile::remove(installed);
    }
}

// What each command writes as the project does, and a file of the user's,
// it writes.
TEST_F(SaveAsRefusal, EachCommandWritesItsOwnFileAndTheUsers)
{
    // Shown now, not with the next batch: Save trace as writes what is shown.
    m_window->log(Warning, QStringLiteral("a line of the trace"), QStringLiteral("test"));
    m_window->logModel()->flushPending();
    for (const SaveAsCommand& command : saveAsCommands()) {
        SCOPED_TRACE(command.name);
        // Each command gets a file of its own, so that one command's output cannot pass for the
        // next one's. The dots go before the extension is added: "Save client trace as..." gives
        // "Save client trace as.xml".
        const QString file = m_elsewhere.filePath(QString::fromLatin1(command.name).remove(QLatin1Char('.')) + ".xml");
        m_responder.messages.clear();
        m_responder.fileAnswer = file;
        command.give(*m_window);
        // An empty list means that no box of any kind came up, neither a refusal nor a question.
        EXPECT_EQ(m_responder.messages, QStringList());
        EXPECT_FALSE(readFile(file).isEmpty());
    }
    const QString selection = m_copy.path(QStringLiteral("copy.selection.xml"));
    // Removed first, so that the content read below can only come from this save. This is a pair
    // the first test leaves out: the selection command onto the project's selection file.
    QFile::remove(selection);
    m_responder.fileAnswer = selection;
    m_window->m_pActSaveSelection->trigger();
    EXPECT_TRUE(readFile(selection).contains("UaTestCaseSelection")) << readFile(selection).toStdString();
    EXPECT_EQ(m_responder.messages, QStringList());
}
