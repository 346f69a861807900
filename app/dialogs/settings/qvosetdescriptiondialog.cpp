/*
 * Copies the editor's plain text to a preview label on each change and gives it back through
 * description(), whichever button closed the dialog.
 */
#include "qvosetdescriptiondialog.h"

QvoSetDescriptionDialog::QvoSetDescriptionDialog(const QString& title, const QString& text, QWidget* parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    setWindowTitle(title);
    connect(ui.txtDescription, &QTextEdit::textChanged, this, &QvoSetDescriptionDialog::sltTextChanged);
    connect(ui.buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui.buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Filled after the connection above, so that the starting text reaches the preview too.
    ui.txtDescription->setPlainText(text);
}

QString QvoSetDescriptionDialog::description() const
{
    return ui.txtDescription->toPlainText();
}

void QvoSetDescriptionDialog::sltTextChanged()
{
    ui.lblPreview->setText(ui.txtDescription->toPlainText());
}
