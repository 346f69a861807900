// Opening, closing and saving projects in the window.
#include "scripthosttest.h"

#include "qvoconformancegroup.h"
#include "qvoconformancemodel.h"
#include "qvoresultmodel.h"
#include "qvoresultnode.h"
#include "qvoresultview.h"
#include "qvowexproject.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QTreeView>

#include <gtest/gtest.h>

namespace
{
void addRun(QvoWexProject& project)
{
    project.resultModel()->add(new QvoResultNode("a run", QString(), true, QvoResultNode::NoStatusCode), nullptr);
}
} // namespace

TEST(ProjectLifecycle, ALoadedProjectFillsTheDocksAndTheDescriptor)
{
    ProjectCopy project;
    auto window = makeHostWindow();
    ASSERT_TRUE(window->loadProject(project.info(), true));
    QvoWexProject* open = window->project();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(window->guiState(), QvoMainWindow::GuiServerTest);
    EXPECT_EQ(window->windowTitle(),
              QStringLiteral("OPC Unified Architecture Kelvo - \"%1\"").arg(project.projectFile()));
    EXPECT_EQ(window->projectInfo().projectDir, project.path());
    EXPECT_TRUE(window->projectInfo().isServer);
    EXPECT_EQ(window->recentProjects().list().first().projectFile, project.projectFile());
    EXPECT_EQ(window->findChild<QvoResultView*>()->model(), open->resultModel());
    // The selection is read, and reading it is no change.
    EXPECT_TRUE(open->conformanceGroups().value("A Group")->activeState());
    EXPECT_FALSE(open->conformanceModel()->m_bModified);
    EXPECT_FALSE(open->isModified());
}

TEST(ProjectLifecycle, AFailedLoadLeavesNoProjectOpen)
{
    ProjectCopy project;
    QFile::remove(project.path("libmodel.xml"));
    const struct
    {
        const char* name;
        QString projectFile;
        QString message;
        bool descriptorKept; // else a default descriptor
    } cases[] = {
        {"a missing project file", project.path("missing.zel.xml"),
         "QvoMainWindow::loadProject(): Project file does not exist: \"" + project.path("missing.zel.xml") + "\"",
         true},
        {"a project without its library tree", project.projectFile(),
         "QvoMainWindow::loadProject(): Could not load project: \"" + project.projectFile() + "\"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectCopy good;
        auto window = makeHostWindow();
        ASSERT_TRUE(window->loadProject(good.info(), true));
        ProjectInfo info = project.info();
        info.projectFile = c.projectFile;
        EXPECT_FALSE(window->loadProject(info, true));
        EXPECT_EQ(window->project(), nullptr) << "the project that was open is closed, the failed one is gone";
        EXPECT_EQ(window->guiState(), QvoMainWindow::GuiNoProject);
        EXPECT_EQ(window->projectInfo().projectFile, c.descriptorKept ? good.projectFile() : QString());
        EXPECT_TRUE(traceMessages(*window).contains(c.message)) << traceMessages(*window).join('\n').toStdString();
        // The run commands do nothing without a project.
        invokeSlot(*window, "sltStartDebugRun");
        EXPECT_EQ(window->scriptEngine(), nullptr);
    }
}

TEST(ProjectLifecycle, OpeningAskedForByTheUser)
{
    ProjectCopy project;
    ScriptedResponder responder;
    auto window = makeHostWindow();

    // Inside the folder of the installed projects (here the program's own
    // folder stands in), in any letter case: refused.
    responder.fileAnswer = QCoreApplication::applicationDirPath().toUpper() + QStringLiteral("/x.zel.xml");
    window->m_pActOpen->trigger();
    EXPECT_EQ(responder.messages, QStringList{"Invalid Path|It is not allowed to open the default project. Please select "
                                              "an existing project you created before or create a new project."});
    EXPECT_EQ(window->project(), nullptr);

    responder.fileAnswer = project.projectFile();
    window->m_pActOpen->trigger();
    ASSERT_NE(window->project(), nullptr);
    EXPECT_EQ(window->project()->selectionFile(), project.selectionFile());
    EXPECT_EQ(window->project()->resultsFile(), project.resultsFile());
    EXPECT_EQ(responder.fileRequests.last().at(1), QStringLiteral("Open Project"));
}

TEST(ProjectLifecycle, AModifiedProjectIsSavedOnlyWhenTheUserSaysSo)
{
    const struct
    {
        QMessageBox::StandardButton answer;
        bool stillOpen;
        bool saved;
    } cases[] = {
        {QMessageBox::Cancel, true, false},
        {QMessageBox::Discard, false, false},
        {QMessageBox::Save, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        ProjectCopy project;
        ScriptedResponder responder;
        responder.messageAnswer = c.answer;
        auto window = makeHostWindow();
        ASSERT_TRUE(window->loadProject(project.info(), true));
        addRun(*window->project());
        EXPECT_EQ(window->closeFile(), !c.stillOpen);
        EXPECT_EQ(responder.messages, QStringList{"Project is modified|The project has been changed.\nSave changes?"});
        EXPECT_EQ(window->project() != nullptr, c.stillOpen);
        EXPECT_EQ(project.readFile("run.results.xml").contains("a run"), c.saved);
    }
}

TEST(ProjectLifecycle, AHiddenWindowAsksNothingWhenItCloses)
{
    ProjectCopy project;
    ScriptedResponder responder;
    ProjectInfo info = project.info();
    info.hidden = true;
    auto window = makeHostWindow();
    ASSERT_TRUE(window->loadProject(info, true));
    addRun(*window->project());
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(responder.messages.isEmpty());
    EXPECT_EQ(QvoMainWindow::m_pMainWindow, nullptr);
}

TEST(ProjectLifecycle, SelectionFilesOfTheUsersChoice)
{
    ProjectCopy project;
    auto window = makeHostWindow();
    ASSERT_TRUE(window->loadProject(project.info(), true));
    const QString copy = project.path("copy.selection.xml");
    window->saveSelection(copy);
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_EQ(window->project()->selectionFile(), project.selectionFile()) << "the project keeps its own file";

    project.selectNothing();
    window->loadSelection(project.selectionFile());
    EXPECT_FALSE(window->project()->conformanceGroups().value("A Group")->activeState());
    window->loadSelection(copy);
    EXPECT_TRUE(window->project()->conformanceGroups().value("A Group")->activeState());
    EXPECT_EQ(window->project()->selectionFile(), copy) << "later saves go to the loaded file";
}
