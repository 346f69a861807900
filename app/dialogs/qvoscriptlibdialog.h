#ifndef QVOSCRIPTLIBDIALOG_H
#define QVOSCRIPTLIBDIALOG_H

#include <QDialog>
#include <QString>
#include <QStringList>

class QDialogButtonBox;
class QLineEdit;
class QPlainTextEdit;

// What the caller fills before it opens the dialog and reads afterwards.
struct QvoScriptLibDialogData
{
    // In: the proposed name; out: the accepted one (a script's with ".js").
    QString name;
    QString description;
    // The absolute path of the folder that will hold the script or folder; shown only.
    QString location;
    // Names the new name must not take, compared without regard to case.
    QStringList namesInUse;
    // A folder (or conformance unit) is named, else a script.
    bool isFolder = false;
};

// Names a new or edited library script or folder, test case or conformance
// unit. The accepted name is one plain file or folder name: it becomes a
// file or folder below the project directory.
class QvoScriptLibDialog : public QDialog
{
    Q_OBJECT

public:
    QvoScriptLibDialog(QvoScriptLibDialogData& data, QWidget* parent = nullptr);

private slots:
    void sltNameEdited(QString text);
    void sltAccepted();

private:
    void setupGui();
    void fillFields();

    QvoScriptLibDialogData& m_data;
    QLineEdit* m_pNameEdit = nullptr;
    QPlainTextEdit* m_pDescriptionEdit = nullptr;
    QLineEdit* m_pLocationEdit = nullptr;
    QDialogButtonBox* m_pButtonBox = nullptr;
};

#endif // QVOSCRIPTLIBDIALOG_H
