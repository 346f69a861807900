#ifndef FINDTEXTDIALOG_H
#define FINDTEXTDIALOG_H

#include <QDialog>
#include <QTextDocument>

#include <memory>

class QCheckBox;
class QLineEdit;
class QPushButton;
class Ui_FindTextDialog;

// The find dialog of the script editor: it collects the search text and
// options and asks for a search; it is only ever hidden, never closed, so
// it keeps its texts for the next use.
class FindTextDialog : public QDialog
{
    Q_OBJECT

public:
    explicit FindTextDialog(QWidget* parent = nullptr);
    ~FindTextDialog() override;

    // The same connections the constructor makes.
    void setupConnections();
    QString lastSearchString() const;
    QTextDocument::FindFlags lastFindOptions() const;

    // The form's widgets.
    QLineEdit* lineEdit() const;
    QPushButton* findButton() const;
    QPushButton* cancelButton() const;
    QCheckBox* matchCaseBox() const;
    QCheckBox* wholeWordBox() const;
    QCheckBox* backwardBox() const;

signals:
    void find(const QString& exp, QTextDocument::FindFlags options);
    void aboutToHide();

public slots:
    void sltFindNextClicked();
    void sltTextChanged(const QString& text);
    void sltCancelClicked();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Ui_FindTextDialog> m_pUi;
};

#endif // FINDTEXTDIALOG_H
