/*
 * Opens file dialogs, message boxes and modal dialogs, or lets an installed responder answer in
 * their place. Each function checks the shared responder pointer first and, when it is set,
 * returns without showing anything; the four message box functions do so through showMessage().
 * The responder sees neither the parent widget nor the file dialog options.
 */
#include "qvodialogs.h"

#include <QDialog>
#include <QFileInfo>

namespace
{
// Not owned and not locked: whoever installs a responder keeps it alive until another one, or
// null, has replaced it.
QvoDialogResponder* s_responder = nullptr;

QMessageBox::StandardButton showMessage(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                        const QString& text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton)
{
    if (s_responder)
        return s_responder->message(icon, title, text, buttons, defaultButton);
    QMessageBox box(icon, title, text, buttons, parent);
    box.setDefaultButton(defaultButton);
    // With -1 there is no clicked button to translate. Cancel is then returned even if the box did
    // not offer it, so callers should not expect only the buttons they passed.
    if (box.exec() == -1)
        return QMessageBox::Cancel;
    return box.standardButton(box.clickedButton());
}
} // namespace

QvoDialogResponder::~QvoDialogResponder() = default;

QString QvoDialogs::getOpenFileName(QWidget* parent, const QString& caption, const QString& directory,
                                    const QString& filter, QFileDialog::Options options)
{
    if (s_responder)
        return s_responder->fileName(QvoDialogResponder::OpenFile, caption, directory, filter);
    return QFileDialog::getOpenFileName(parent, caption, directory, filter, nullptr, options);
}

QString QvoDialogs::getSaveFileName(QWidget* parent, const QString& caption, const QString& directory,
                                    const QString& filter, QFileDialog::Options options)
{
    if (s_responder)
        return s_responder->fileName(QvoDialogResponder::SaveFile, caption, directory, filter);
    return QFileDialog::getSaveFileName(parent, caption, directory, filter, nullptr, options);
}

// The caller has to check the returned path with its own refusal test again, because a refused
// path comes back looking just like an accepted one. The function passed in must not be empty, as
// calling an empty std::function throws.
QString QvoDialogs::getSaveFileName(QWidget* parent, const QString& caption, const QString& directory,
                                    const QString& filter, const std::function<bool(const QString&)>& refused)
{
    // The responder's path is returned as it is: neither the refusal test nor the question about
    // replacing runs.
    if (s_responder)
        return s_responder->fileName(QvoDialogResponder::SaveFile, caption, directory, filter);
    QString path = directory;
    for (;;) {
        // The dialog's own overwrite question is off, as it would come before the refusal test.
        // The last choice is passed in again, so after a No the dialog opens at that path.
        path = QFileDialog::getSaveFileName(parent, caption, path, filter, nullptr, QFileDialog::DontConfirmOverwrite);
        // The order matters: a cancelled dialog gives an empty path, which must not reach the
        // refusal test, and a refused path must return before the question below.
        if (path.isEmpty() || refused(path) || !QFileInfo::exists(path))
            return path;
        // The file dialog's own question; No goes back to the dialog.
        QMessageBox box(QMessageBox::Warning, caption,
                        QFileDialog::tr("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(path).fileName()),
                        QMessageBox::Yes | QMessageBox::No, parent);
        // Pressing Enter at once does not replace the file; any answer but Yes goes round the loop
        // again.
        box.setDefaultButton(QMessageBox::No);
        if (box.exec() == QMessageBox::Yes)
            return path;
    }
}

QString QvoDialogs::getExistingDirectory(QWidget* parent, const QString& caption, const QString& directory,
                                         QFileDialog::Options options)
{
    // A folder request has no name filter, so the responder gets an empty one.
    if (s_responder)
        return s_responder->fileName(QvoDialogResponder::ExistingDirectory, caption, directory, QString());
    return QFileDialog::getExistingDirectory(parent, caption, directory, options);
}

QMessageBox::StandardButton QvoDialogs::information(QWidget* parent, const QString& title, const QString& text,
                                                    QMessageBox::StandardButtons buttons,
                                                    QMessageBox::StandardButton defaultButton)
{
    return showMessage(QMessageBox::Information, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton QvoDialogs::warning(QWidget* parent, const QString& title, const QString& text,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton)
{
    return showMessage(QMessageBox::Warning, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton QvoDialogs::question(QWidget* parent, const QString& title, const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton)
{
    return showMessage(QMessageBox::Question, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton QvoDialogs::critical(QWidget* parent, const QString& title, const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton)
{
    return showMessage(QMessageBox::Critical, parent, title, text, buttons, defaultButton);
}

void QvoDialogs::aboutQt(QWidget* parent, const QString& title)
{
    // The responder's answer is dropped, since nothing is returned here.
    if (s_responder)
        s_responder->message(QMessageBox::Information, title, QStringLiteral("About Qt"), QMessageBox::Ok, QMessageBox::NoButton);
    else
        QMessageBox::aboutQt(parent, title);
}

int QvoDialogs::exec(QDialog* dialog)
{
    // The dialog is not deleted on either path; it stays with the caller.
    if (s_responder)
        return s_responder->exec(dialog);
    return dialog->exec();
}

QvoDialogResponder* QvoDialogs::setResponder(QvoDialogResponder* responder)
{
    // Handing back the previous responder lets a caller restore it afterwards, so installations
    // can be nested.
    QvoDialogResponder* previous = s_responder;
    s_responder = responder;
    return previous;
}

QvoDialogResponder* QvoDialogs::responder()
{
    return s_responder;
}
