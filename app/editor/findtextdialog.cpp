/*
 * Collects a search text with its options and emits them in find(); the search itself is left to
 * the receiver. The find button follows the line edit and is enabled only while there is text.
 * Cancel and the window's close both emit aboutToHide() before hiding.
 */
#include "findtextdialog.h"

#include "ui_findtextdialog.h"

#include <QCloseEvent>

FindTextDialog::FindTextDialog(QWidget* parent)
    : QDialog(parent)
    , m_pUi(std::make_unique<Ui_FindTextDialog>())
{
    // The options travel as a signal argument, also queued.
    qRegisterMetaType<QTextDocument::FindFlags>("QTextDocument::FindFlags");
    m_pUi->setupUi(this);
    // Set before the connections exist; from then on sltTextChanged() keeps the button in step
    // with the text.
    m_pUi->btnFind->setEnabled(false);
    setupConnections();
}

// Defined here because unique_ptr needs the complete form type to delete it, and the header only
// declares that type.
FindTextDialog::~FindTextDialog() = default;

QLineEdit* FindTextDialog::lineEdit() const
{
    return m_pUi->lineEdit;
}

QPushButton* FindTextDialog::findButton() const
{
    return m_pUi->btnFind;
}

QPushButton* FindTextDialog::cancelButton() const
{
    return m_pUi->btnCancel;
}

QCheckBox* FindTextDialog::matchCaseBox() const
{
    return m_pUi->checkBoxMatchCase;
}

QCheckBox* FindTextDialog::wholeWordBox() const
{
    return m_pUi->checkBoxWholeWord;
}

QCheckBox* FindTextDialog::backwardBox() const
{
    return m_pUi->checkBoxBackward;
}

void FindTextDialog::setupConnections()
{
    // The method is public and may run again: a unique connection is refused the second time, so
    // one click does not search twice.
    connect(m_pUi->btnFind, &QPushButton::clicked, this, &FindTextDialog::sltFindNextClicked, Qt::UniqueConnection);
    connect(m_pUi->btnCancel, &QPushButton::clicked, this, &FindTextDialog::sltCancelClicked, Qt::UniqueConnection);
    connect(m_pUi->lineEdit, &QLineEdit::textChanged, this, &FindTextDialog::sltTextChanged, Qt::UniqueConnection);
}

QString FindTextDialog::lastSearchString() const
{
    return m_pUi->lineEdit->text();
}

QTextDocument::FindFlags FindTextDialog::lastFindOptions() const
{
    QTextDocument::FindFlags flags;
    if (m_pUi->checkBoxBackward->isChecked())
        flags |= QTextDocument::FindBackward;
    if (m_pUi->checkBoxMatchCase->isChecked())
        flags |= QTextDocument::FindCaseSensitively;
    if (m_pUi->checkBoxWholeWord->isChecked())
        flags |= QTextDocument::FindWholeWords;
    return flags;
}

void FindTextDialog::sltFindNextClicked()
{
    // With the text selected, the next typed character replaces the old search.
    m_pUi->lineEdit->selectAll();
    m_pUi->lineEdit->setFocus(Qt::OtherFocusReason);
    emit find(m_pUi->lineEdit->text(), lastFindOptions());
}

void FindTextDialog::sltTextChanged(const QString& text)
{
    m_pUi->btnFind->setEnabled(!text.isEmpty());
}

void FindTextDialog::sltCancelClicked()
{
    emit aboutToHide();
    hide();
}

void FindTextDialog::closeEvent(QCloseEvent* event)
{
    emit aboutToHide();
    hide();
    // An accepted close event would let Qt go on to close the dialog.
    event->ignore();
}
