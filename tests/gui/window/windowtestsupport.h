/*
 * Lets a test build a main window, answer its dialogs from preset values and read back what it
 * reported. A ScriptedResponder has to exist before the action that asks something, with its
 * answers set by then. Trace entries are read from the window's log model, while StandardErrorFile
 * catches what goes to the process's standard error.
 */
#ifndef WINDOWTESTSUPPORT_H
#define WINDOWTESTSUPPORT_H

#include "qvodialogs.h"
#include "qvologmodel.h"
#include "qvomainwindow.h"

#include <QDialog>
#include <QFile>
#include <QStringList>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <ostream>

// Readable strings in test failures.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// Answers the window's dialogs for a test and remembers what was asked.
class ScriptedResponder : public QvoDialogResponder
{
public:
    // The responder replaced here is put back by the destructor, so nested ones must end in
    // reverse order.
    ScriptedResponder() { m_previous = QvoDialogs::setResponder(this); }
    ~ScriptedResponder() override { QvoDialogs::setResponder(m_previous); }

    QString fileName(FileRequest request, const QString& caption, const QString& directory,
                     const QString& filter) override
    {
        // Each request becomes one list: the request's number as text, then caption, directory and
        // filter, at indexes 0 to 3.
        fileRequests << QStringList{QString::number(request), caption, directory, filter};
        return fileAnswer;
    }
    QMessageBox::StandardButton message(QMessageBox::Icon, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        messages << title + QLatin1Char('|') + text;
        // With answers holding Yes and No, the first two messages consume them and a third gets
        // messageAnswer.
        return answers.isEmpty() ? messageAnswer : answers.takeFirst();
    }
    int exec(QDialog* dialog) override
    {
        ++dialogs;
        // The dialog is not run here: dialogAnswer may act on it and choose the result, and
        // without one it counts as rejected.
        return dialogAnswer ? dialogAnswer(dialog) : QDialog::Rejected;
    }

    QString fileAnswer;
    // The answers to the next messages in turn, then messageAnswer.
    QList<QMessageBox::StandardButton> answers;
    QMessageBox::StandardButton messageAnswer = QMessageBox::Cancel;
    std::function<int(QDialog*)> dialogAnswer;
    QList<QStringList> fileRequests;
    QStringList messages;
    int dialogs = 0;

private:
    QvoDialogResponder* m_previous = nullptr;
};

inline std::unique_ptr<QvoMainWindow> makeWindow(const ProjectInfo& info = ProjectInfo(),
                                                 const ApplicationCfg& cfg = ApplicationCfg())
{
    return std::make_unique<QvoMainWindow>(cfg, info, nullptr);
}

// The Trace messages shown so far, after moving what is pending.
inline QStringList traceMessages(QvoMainWindow& window)
{
    QvoLogModel* model = window.logModel();
    model->flushPending();
    QStringList result;
    for (int row = 0; row < model->rowCount(); ++row)
        result << model->index(row, 2).data().toString();
    return result;
}

// Standard error taken into a file while it lives, for what the window
// says there.
class StandardErrorFile
{
public:
    explicit StandardErrorFile(const QString& path)
        : m_strPath(path)
    {
        // Text still buffered belongs to the old destination, so it goes out before the descriptor
        // changes.
        std::fflush(stderr);
        m_iSaved = ::dup(STDERR_FILENO);
        // Descriptor 2 itself is replaced, which also catches writes that bypass stdio. The copy
        // dup2 makes does not inherit O_CLOEXEC, so child processes keep their standard error.
        const int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(file, STDERR_FILENO);
        ::close(file);
    }
    ~StandardErrorFile()
    {
        // Flushed first, so that buffered text still ends up in the file.
        std::fflush(stderr);
        ::dup2(m_iSaved, STDERR_FILENO);
        ::close(m_iSaved);
    }
    QString text() const
    {
        // A separate handle reads from the start at each call and leaves the writing position
        // alone.
        QFile file(m_strPath);
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

private:
    QString m_strPath;
    int m_iSaved;
};

#endif // WINDOWTESTSUPPORT_H
