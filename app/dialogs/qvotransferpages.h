#ifndef QVOTRANSFERPAGES_H
#define QVOTRANSFERPAGES_H

#include <QWizardPage>

class QComboBox;
class QLineEdit;
class QRadioButton;

// The pages the export and the import wizard share; they differ only in
// their texts and in the direction of the file dialog they open.
struct QvoTransferTexts
{
    const char* context; // translation context
    bool isExport;
    const char* startSubTitle;
    const char* csvChoice;
    const char* xmlChoice;
    const char* csvTitle;
    const char* csvSubTitle;
    const char* csvBrowseCaption;
    const char* xmlTitle;
    const char* xmlSubTitle;
    const char* xmlBrowseCaption;

    QString text(const char* source) const;
    static const QvoTransferTexts& exportTexts();
    static const QvoTransferTexts& importTexts();
};

// Format choice: fields "select.csv" and "select.xml".
class QvoTransferStartPage : public QWizardPage
{
    Q_OBJECT

public:
    static constexpr int Id = 0;
    QvoTransferStartPage(const QvoTransferTexts& texts, QWidget* parent);
    int nextId() const override;

private:
    QRadioButton* m_pCsv = nullptr;
};

// A folder of separated-value files: fields "csv.filepath" (mandatory),
// "csv.separator" and "csv.encoding".
class QvoTransferCsvPage : public QWizardPage
{
    Q_OBJECT

public:
    static constexpr int Id = 1;
    QvoTransferCsvPage(const QvoTransferTexts& texts, QWidget* parent);
    int nextId() const override { return -1; }

private slots:
    void sltBrowseClicked();

private:
    // Every available encoding's name in capitals, sorted, "UTF-8" chosen.
    void findCodecs();

    const QvoTransferTexts& m_texts;
    QLineEdit* m_pPath = nullptr;
    QComboBox* m_pSeparator = nullptr;
    QComboBox* m_pEncoding = nullptr;
};

// One XML file: field "xml.filepath" (mandatory).
class QvoTransferXmlPage : public QWizardPage
{
    Q_OBJECT

public:
    static constexpr int Id = 2;
    QvoTransferXmlPage(const QvoTransferTexts& texts, QWidget* parent);
    int nextId() const override { return -1; }

private slots:
    void sltBrowseClicked();

private:
    const QvoTransferTexts& m_texts;
    QLineEdit* m_pPath = nullptr;
};

#endif // QVOTRANSFERPAGES_H
