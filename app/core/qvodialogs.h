#ifndef QVODIALOGS_H
#define QVODIALOGS_H

#include <QFileDialog>
#include <QMessageBox>
#include <QString>

#include <functional>

class QDialog;
class QWidget;

// Answers the program's questions in place of a person. Tests install one so
// that a file dialog, a message box or a modal dialog returns at once with a
// chosen answer instead of waiting for input.
class QvoDialogResponder
{
public:
    enum FileRequest
    {
        OpenFile,
        SaveFile,
        ExistingDirectory
    };

    virtual ~QvoDialogResponder();

    // The chosen path, or an empty string for a cancelled dialog.
    virtual QString fileName(FileRequest request, const QString& caption, const QString& directory,
                             const QString& filter) = 0;
    // The button pressed.
    virtual QMessageBox::StandardButton message(QMessageBox::Icon icon, const QString& title, const QString& text,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton) = 0;
    // The dialog's result; the responder may fill the dialog's widgets first.
    virtual int exec(QDialog* dialog) = 0;
};

// The one way the program opens dialogs and message boxes: each call shows the
// real thing, or asks the installed responder.
class QvoDialogs
{
public:
    static QString getOpenFileName(QWidget* parent, const QString& caption, const QString& directory = QString(),
                                   const QString& filter = QString(), QFileDialog::Options options = {});
    static QString getSaveFileName(QWidget* parent, const QString& caption, const QString& directory = QString(),
                                   const QString& filter = QString(), QFileDialog::Options options = {});
    // As above, for a path the caller refuses to write when refused(path)
    // is true (a file of the open project): that path is returned at once,
    // for the caller to say why, and only a path it would write is asked
    // about when it is there already.
    static QString getSaveFileName(QWidget* parent, const QString& caption, const QString& directory,
                                   const QString& filter, const std::function<bool(const QString&)>& refused);
    static QString getExistingDirectory(QWidget* parent, const QString& caption,
                                        const QString& directory = QString(),
                                        QFileDialog::Options options = QFileDialog::ShowDirsOnly);

    static QMessageBox::StandardButton information(QWidget* parent, const QString& title, const QString& text,
                                                   QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                   QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                               QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                               QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton critical(QWidget* parent, const QString& title, const QString& text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    // Qt's own About box; a responder is asked as for an information box
    // with the text "About Qt".
    static void aboutQt(QWidget* parent, const QString& title);

    // Runs a modal dialog and returns its result code.
    static int exec(QDialog* dialog);

    // Installs a responder (null: real dialogs again); returns the previous one.
    static QvoDialogResponder* setResponder(QvoDialogResponder* responder);
    static QvoDialogResponder* responder();
};

#endif // QVODIALOGS_H
