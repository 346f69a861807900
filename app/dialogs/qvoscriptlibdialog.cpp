/*
 * Asks for the name and description of a script or folder and writes them into the caller's data.
 * setupGui() has to run before fillFields(), which puts the proposed values into the widgets. An
 * edit of the name goes through sltNameEdited(), which removes spaces, adds a script's extension
 * and stores the result at once. sltAccepted() then checks that stored name, not the text in the
 * field, and a refused name leaves the dialog open for another try.
 */
#include "qvoscriptlibdialog.h"

#include "qvodialogs.h"
#include "qvoprojectnames.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

QvoScriptLibDialog::QvoScriptLibDialog(QvoScriptLibDialogData& data, QWidget* parent)
    : QDialog(parent)
    , m_data(data)
{
    setupGui();
    fillFields();
}

void QvoScriptLibDialog::setupGui()
{
    auto* labels = new QVBoxLayout;
    labels->addWidget(new QLabel(m_data.isFolder ? tr("Foldername") : tr("Scriptname"), this));
    labels->addWidget(new QLabel(tr("Description"), this));
    labels->addWidget(new QLabel(m_data.isFolder ? tr("Location") : tr("File Location"), this));

    m_pNameEdit = new QLineEdit(this);
    m_pNameEdit->setObjectName(QStringLiteral("nameEdit"));
    m_pDescriptionEdit = new QPlainTextEdit(this);
    m_pDescriptionEdit->setObjectName(QStringLiteral("descriptionEdit"));
    m_pLocationEdit = new QLineEdit(this);
    m_pLocationEdit->setObjectName(QStringLiteral("locationEdit"));
    m_pLocationEdit->setEnabled(false);
    auto* fields = new QVBoxLayout;
    fields->addWidget(m_pNameEdit);
    fields->addWidget(m_pDescriptionEdit);
    fields->addWidget(m_pLocationEdit);

    auto* row = new QHBoxLayout;
    row->addLayout(labels);
    row->addLayout(fields);

    m_pButtonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_pButtonBox->setObjectName(QStringLiteral("buttonBox"));
    m_pButtonBox->button(QDialogButtonBox::Ok)->setEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addStretch();
    layout->addWidget(m_pButtonBox);
    resize(380, 132);

    connect(m_pButtonBox, &QDialogButtonBox::accepted, this, &QvoScriptLibDialog::sltAccepted);
    connect(m_pButtonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // textEdited reports typing but not setText(), so the slot can rewrite the field without being
    // called again.
    connect(m_pNameEdit, &QLineEdit::textEdited, this, &QvoScriptLibDialog::sltNameEdited);
}

void QvoScriptLibDialog::fillFields()
{
    if (!m_data.name.isEmpty()) {
        m_pNameEdit->setText(m_data.name);
        // setText() does not emit textEdited, so the slot is called directly; otherwise a proposed
        // name would leave OK disabled and the location blank.
        sltNameEdited(m_data.name);
    }
    if (!m_data.description.isEmpty())
        m_pDescriptionEdit->setPlainText(m_data.description);
}

// Typing "my test" for a script leaves "mytest" in the field and stores "mytest.js"; for a folder
// "mytest" is stored. The parameter is a copy, so the extension never reaches the field.
void QvoScriptLibDialog::sltNameEdited(QString text)
{
    if (text.contains(QLatin1Char(' '))) {
        text.remove(QLatin1Char(' '));
        m_pNameEdit->setText(text);
    }
    // The field keeps what was typed; the name carries the extension.
    if (!m_data.isFolder && !text.isEmpty() && !text.endsWith(QLatin1String(".js")))
        text += QLatin1String(".js");
    QPushButton* ok = m_pButtonBox->button(QDialogButtonBox::Ok);
    // An empty field keeps the previous name and location; the disabled OK button stops that old
    // name from being accepted.
    if (text.isEmpty()) {
        ok->setEnabled(false);
        return;
    }
    ok->setEnabled(true);
    m_pLocationEdit->setText(m_data.location + QLatin1Char('/') + text);
    // The name is stored while the user types, before any check, so the caller can rely on it only
    // after the dialog was accepted.
    m_data.name = text;
}

void QvoScriptLibDialog::sltAccepted()
{
    // A script's stored name ends in ".js", so the list must hold script names with their
    // extension. An unchanged name is refused too if the caller left it in the list.
    if (m_data.namesInUse.contains(m_data.name, Qt::CaseInsensitive)) {
        if (m_data.isFolder)
            QvoDialogs::warning(this, tr("Folder already exists"),
                                tr("A folder with the name \"%1\" already exists.\nChoose another name.").arg(m_data.name));
        else
            QvoDialogs::warning(this, tr("File already exists"),
                                tr("A script with the name \"%1\" already exists.\nChoose another name.").arg(m_data.name));
        return;
    }
    // A separator or ".." would put the file or folder somewhere else than
    // the location shown.
    if (!qvoIsPlainName(m_data.name)) {
        QvoDialogs::warning(this, tr("Invalid name"),
                            tr("\"%1\" cannot be used as a file or folder name.\nChoose another name.").arg(m_data.name));
        return;
    }
    // Unlike the name, the description reaches the caller's data only here, so cancelling leaves
    // it as it was.
    m_data.description = m_pDescriptionEdit->toPlainText();
    accept();
}
