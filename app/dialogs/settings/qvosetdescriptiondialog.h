#ifndef QVOSETDESCRIPTIONDIALOG_H
#define QVOSETDESCRIPTIONDIALOG_H

#include "ui_setdescriptiondialog.h"

#include <QDialog>

// Edits a setting's description, with a preview shown the way the settings
// dialog's description line will show it.
class QvoSetDescriptionDialog : public QDialog
{
    Q_OBJECT

public:
    QvoSetDescriptionDialog(const QString& title, const QString& text, QWidget* parent = nullptr);

    QString description() const;

private slots:
    void sltTextChanged();

private:
    Ui_SetDescriptionDialog ui;
};

#endif // QVOSETDESCRIPTIONDIALOG_H
