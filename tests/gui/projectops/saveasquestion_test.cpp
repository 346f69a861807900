// Save ... as with the real file dialog and message boxes, answered as a
// person would: a file of the open project is refused before anything asks
// whether to replace it; another file that is there is replaced only after
// the question.
#include "projectopswindow.h"
#include "waituntil.h"

#include "qvodialogs.h"
#include "qvologmodel.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{
// Answers what the window shows modally while it is there: the file dialog
// with path, every message box with Yes, or OK where it has no Yes. The
// boxes' texts in turn.
class Person
{
public:
    explicit Person(const QString& path)
        : m_previous(QvoDialogs::setResponder(nullptr))
        , m_strPath(path)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answer(); });
        m_timer.start(20);
    }
    ~Person() { QvoDialogs::setResponder(m_previous); }
    QStringList boxes;
    int fileDialogs = 0;

private:
    void answer()
    {
        // A dialog still there at the next look is answered again, and
        // counted once.
        QWidget* modal = QApplication::activeModalWidget();
        const bool seen = modal && m_last == modal;
        m_last = modal;
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            fileDialogs += seen ? 0 : 1;
            // Typed into the name field: selectFile() leaves the field as it
            // is while it has the focus, as it has once the dialog is shown.
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(m_strPath);
            else
                dialog->selectFile(m_strPath);
            static_cast<QDialog*>(dialog)->accept();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (!seen)
                boxes << box->text();
            QAbstractButton* yes = box->button(QMessageBox::Yes);
            (yes ? yes : box->button(QMessageBox::Ok))->click();
        }
    }

    QvoDialogResponder* m_previous;
    QString m_strPath;
    // The dialog answered last, while it is there.
    QPointer<QWidget> m_last;
    QTimer m_timer;
};
} // namespace

TEST(SaveAsQuestion, AProjectFileIsRefusedBeforeTheReplaceQuestion)
{
    InstalledCopy project;
    ProgramDirectory programDirectory;
    auto window = makeProjectWindow();
    ASSERT_TRUE(window->loadProject(project.info(), true));
    window->log(Warning, QStringLiteral("a line of the trace"), QStringLiteral("test"));
    // Shown now, not with the next batch: Save trace as writes what is shown.
    window->logModel()->flushPending();
    const QByteArray settings = readFile(project.path("copy.zel.xml"));
    const QString other = project.path("other.log");
    writeFile(other, "earlier log\n");

    const struct
    {
        const char* name;
        QString path;
        const char* firstBox;
    } cases[] = {
        {"the project's settings file", project.path("copy.zel.xml"), "These files could not be written"},
        {"a file of the user's", other, "already exists"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Person person(c.path);
        window->m_pActTraceSaveAs->trigger();
        EXPECT_EQ(person.fileDialogs, 1);
        ASSERT_EQ(person.boxes.size(), 1) << person.boxes.join("\n---\n").toStdString();
        EXPECT_TRUE(person.boxes.at(0).contains(QLatin1String(c.firstBox))) << person.boxes.at(0).toStdString();
    }
    EXPECT_EQ(readFile(project.path("copy.zel.xml")), settings);
    EXPECT_TRUE(readFile(other).contains("a line of the trace")) << readFile(other).toStdString();
}

// The project's own results file, with the results of this run sent
// elsewhere (-r): every Save as... refuses it before the file dialog could
// ask whether to replace it, and it stays as it was, byte for byte.
TEST(SaveAsQuestion, TheProjectsResultsFileIsRefusedWhateverTheRunWritesTo)
{
    InstalledCopy project(QStringLiteral("ClientProjects"));
    ProgramDirectory programDirectory;
    QTemporaryDir elsewhere;
    const QString results = project.path("copy.results.xml");
    const QByteArray earlierRuns = "<UaZelResults>\n <ResultNode name=\"Run1\" testresult=\"5\"/>\n</UaZelResults>\n";
    writeFile(results, earlierRuns);
    ProjectInfo info = project.info();
    info.resultFile = elsewhere.filePath("run.results.xml");
    auto window = makeProjectWindow();
    ASSERT_TRUE(window->loadProject(info, true));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    for (const SaveAsCommand& command : saveAsCommands()) {
        SCOPED_TRACE(command.name);
        Person person(results);
        command.give(*window);
        EXPECT_EQ(person.fileDialogs, 1);
        ASSERT_EQ(person.boxes.size(), 1) << person.boxes.join("\n---\n").toStdString();
        EXPECT_TRUE(person.boxes.at(0).contains(QStringLiteral("\"%1\": it belongs to the project").arg(results)))
            << person.boxes.at(0).toStdString();
        EXPECT_EQ(readFile(results), earlierRuns);
    }
}
