// A project file that cannot be written: every save names it with the
// reason, and closing the project or the window is cancelled, so that
// nothing unsaved is lost without the user knowing.
#include "folderfiles.h"
#include "projectopswindow.h"

#include "qvologmodel.h"
#include "qvoresultmodel.h"
#include "qvowexproject.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
class SaveFailures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_project.isValid());
        m_responder.messageAnswer = QMessageBox::Ok;
        m_window = makeProjectWindow();
        const ProjectInfo info = openableProject(m_project);
        m_results = info.resultFile;
        ASSERT_TRUE(m_window->loadProject(info, true));
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        // A run's results wait to be saved; a folder stands where their
        // file goes, which no one can write over, root neither.
        m_window->project()->resultModel()->setModified(true);
        ASSERT_TRUE(QDir().mkpath(m_results));
    }

    // The failure message names the file (the results file unless told
    // otherwise) and a reason.
    void expectFailureMessage(const QString& message, QString file = QString()) const
    {
        if (file.isEmpty())
            file = m_results;
        const QString start = QStringLiteral("Save failed|These files could not be written:\n\"") + file + "\": ";
        EXPECT_TRUE(message.startsWith(start)) << message.toStdString();
        EXPECT_GT(message.size(), start.size()) << "no reason given";
    }

    ProgramDirectory m_programDirectory;
    ScriptedResponder m_responder;
    TestProject m_project;
    std::unique_ptr<QvoMainWindow> m_window;
    QString m_results;
};
} // namespace

TEST_F(SaveFailures, SaveAllNamesTheFileAndItsReason)
{
    m_window->m_pActSaveAll->trigger();
    ASSERT_EQ(m_responder.messages.size(), 1) << m_responder.messages.join('\n').toStdString();
    expectFailureMessage(m_responder.messages.at(0));
    const QStringList trace = traceMessages(*m_window);
    EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [&](const QString& line) {
        return line.contains(QStringLiteral("Cannot write \"") + m_results + "\": ");
    })) << trace.join('\n').toStdString();
    // The results are still unsaved; the rest of the project was written.
    EXPECT_TRUE(m_window->project()->isModified());
    EXPECT_TRUE(QFileInfo(m_results).isDir());
    EXPECT_TRUE(QFileInfo::exists(m_project.path("p.selection.xml")));
}

TEST_F(SaveFailures, QuitAndCloseProjectStayWhenTheSaveFails)
{
    // Quit > Save: the window stays open with its project.
    m_responder.answers = {QMessageBox::Save};
    EXPECT_FALSE(m_window->close());
    EXPECT_TRUE(m_window->isVisible());
    ASSERT_NE(m_window->project(), nullptr);
    ASSERT_EQ(m_responder.messages.size(), 2) << m_responder.messages.join('\n').toStdString();
    EXPECT_TRUE(m_responder.messages.at(0).startsWith("Project is modified|"));
    expectFailureMessage(m_responder.messages.at(1));

    // Closing the project (as Open, New and the recent list do) the same.
    m_responder.messages.clear();
    m_responder.answers = {QMessageBox::Save};
    EXPECT_FALSE(m_window->closeFile());
    ASSERT_NE(m_window->project(), nullptr);
    ASSERT_EQ(m_responder.messages.size(), 2);
    expectFailureMessage(m_responder.messages.at(1));

    // Once the file can be written, Save closes the window.
    ASSERT_TRUE(QDir(m_results).removeRecursively());
    m_responder.messages.clear();
    m_responder.answers = {QMessageBox::Save};
    EXPECT_TRUE(m_window->close());
    EXPECT_EQ(m_responder.messages.size(), 1);
    EXPECT_TRUE(QFileInfo(m_results).isFile());
}

TEST_F(SaveFailures, SaveSelectionNamesTheFile)
{
    const QString path = m_project.path("elsewhere.selection.xml");
    ASSERT_TRUE(QDir().mkpath(path));
    m_responder.fileAnswer = path;
    m_window->m_pActSaveSelection->trigger();
    ASSERT_EQ(m_responder.messages.size(), 1) << m_responder.messages.join('\n').toStdString();
    expectFailureMessage(m_responder.messages.at(0), path);
    // The project's own selection file is still the one saved with it.
    EXPECT_EQ(m_window->project()->selectionFile(), m_project.path("p.selection.xml"));
}

// Another file of the project chosen as a selection file is no damaged
// selection: it is neither renamed aside nor written over, and the user
// learns which file it is.
TEST(SelectionFiles, AnotherFileOfTheProjectIsNoSelection)
{
    InstalledCopy project;
    ScriptedResponder responder;
    responder.messageAnswer = QMessageBox::Ok;
    auto window = makeProjectWindow();
    ASSERT_TRUE(window->loadProject(project.info(), true));
    const QMap<QString, QByteArray> before = kelvo::folderFiles(project.path());

    const QString settings = project.path("copy.zel.xml");
    responder.fileAnswer = settings;
    window->m_pActLoadSelection->trigger();
    ASSERT_EQ(responder.messages.size(), 1);
    EXPECT_EQ(responder.messages.at(0), "Project files|\"" + settings + "\" is its settings file, one of the project's "
                                        "own files: it is neither read nor written as the selection file.");
    for (const QString& file : {settings, project.path("libmodel.xml")}) {
        responder.fileAnswer = file;
        window->m_pActSaveSelection->trigger();
    }
    EXPECT_EQ(kelvo::changedFiles(before, kelvo::folderFiles(project.path())), QStringList())
        << "nothing renamed aside or written";
    ASSERT_EQ(responder.messages.size(), 3) << responder.messages.join('\n').toStdString();
    EXPECT_TRUE(responder.messages.at(1).contains("\"" + settings + "\": it belongs to the project"))
        << responder.messages.at(1).toStdString();
    EXPECT_TRUE(responder.messages.at(1).contains("it is its settings file")) << responder.messages.at(1).toStdString();
    EXPECT_TRUE(responder.messages.at(2).contains("it is its library tree")) << responder.messages.at(2).toStdString();
}
