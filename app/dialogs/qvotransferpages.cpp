/*
 * Supplies the pages from which both transfer wizards are built: a format choice, a CSV page and
 * an XML page. Their direction-dependent wording comes from one of two constant tables, passed in
 * by the constructor. The start page's nextId() leads to one of the other two, and either of those
 * ends the wizard. Results leave the pages as registered fields, which a wizard reads by name. The
 * CSV and XML pages keep a reference to their table for the browse button, so a table must outlive
 * its pages; the two here are static.
 */
#include "qvotransferpages.h"

#include "qvodialogs.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCodec>
#include <QVBoxLayout>

namespace
{
// The values are matched to the members of QvoTransferTexts by position, so a member added or
// moved there needs the same change in both tables. QT_TRANSLATE_NOOP only marks a string for
// translation; text() looks it up later, under the context in the first entry, which therefore has
// to equal the one in the marks.
const QvoTransferTexts s_exportTexts = {
    "QvoExportWizard",
    true,
    QT_TRANSLATE_NOOP("QvoExportWizard", "This wizard will help you export your project to any supported format."),
    QT_TRANSLATE_NOOP("QvoExportWizard", "Csv - Export to a set of comma separated value files."),
    QT_TRANSLATE_NOOP("QvoExportWizard", "Xml - Export to a single Xml file."),
    QT_TRANSLATE_NOOP("QvoExportWizard", "Export Project to Csv"),
    QT_TRANSLATE_NOOP("QvoExportWizard", "Please choose a path where to save the csv files."),
    QT_TRANSLATE_NOOP("QvoExportWizard", "Path for saving the *.csv files"),
    QT_TRANSLATE_NOOP("QvoExportWizard", "Export Project to Xml"),
    QT_TRANSLATE_NOOP("QvoExportWizard", "Please choose a file where to save the xml file."),
    QT_TRANSLATE_NOOP("QvoExportWizard", "Path for saving the xml file"),
};

// The false entry makes the XML page's browse button ask for a file to open instead of one to
// save.
const QvoTransferTexts s_importTexts = {
    "QvoImportWizard",
    false,
    QT_TRANSLATE_NOOP("QvoImportWizard", "This wizard will help you import your project from any supported format."),
    QT_TRANSLATE_NOOP("QvoImportWizard", "Csv - Import from a list of comma separated value files."),
    QT_TRANSLATE_NOOP("QvoImportWizard", "Xml - Import from a single Xml file."),
    QT_TRANSLATE_NOOP("QvoImportWizard", "Import Project from Csv"),
    QT_TRANSLATE_NOOP("QvoImportWizard", "Please choose the path where the csv files are located."),
    QT_TRANSLATE_NOOP("QvoImportWizard", "Path for loading the *.csv files"),
    QT_TRANSLATE_NOOP("QvoImportWizard", "Import Project to Xml"),
    QT_TRANSLATE_NOOP("QvoImportWizard", "Please choose an xml file to load."),
    QT_TRANSLATE_NOOP("QvoImportWizard", "Path for loading the xml file"),
};

// A row of a label, a line edit for a path and a "..." button.
QLineEdit* addPathRow(QGridLayout* layout, const QString& label, QWizardPage* page, QPushButton** browse)
{
    // The row takes grid row 0, so a caller places its further rows from 1 on. The button goes
    // back through the pointer because each page connects it to its own slot.
    auto* edit = new QLineEdit(page);
    *browse = new QPushButton(QStringLiteral("..."), page);
    layout->addWidget(new QLabel(label, page), 0, 0);
    layout->addWidget(edit, 0, 1);
    layout->addWidget(*browse, 0, 2);
    return edit;
}
} // namespace

QString QvoTransferTexts::text(const char* source) const
{
    // A string without a translation comes back as it is, so the English text is shown.
    return QCoreApplication::translate(context, source);
}

const QvoTransferTexts& QvoTransferTexts::exportTexts()
{
    return s_exportTexts;
}

const QvoTransferTexts& QvoTransferTexts::importTexts()
{
    return s_importTexts;
}

QvoTransferStartPage::QvoTransferStartPage(const QvoTransferTexts& texts, QWidget* parent)
    : QWizardPage(parent)
    , m_pCsv(new QRadioButton(texts.text(texts.csvChoice), this))
{
    setTitle(tr("Select Format"));
    setSubTitle(texts.text(texts.startSubTitle));
    auto* xml = new QRadioButton(texts.text(texts.xmlChoice), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pCsv);
    layout->addWidget(xml);
    // CSV is the default, so nextId() has a valid answer before the user clicks.
    m_pCsv->setChecked(true);
    registerField(QStringLiteral("select.csv"), m_pCsv);
    registerField(QStringLiteral("select.xml"), xml);
}

int QvoTransferStartPage::nextId() const
{
    // There are only two buttons, so CSV unchecked means XML. The mandatory path on the page
    // passed over does not block Finish, since QWizard checks the fields of the page it shows.
    return m_pCsv->isChecked() ? QvoTransferCsvPage::Id : QvoTransferXmlPage::Id;
}

QvoTransferCsvPage::QvoTransferCsvPage(const QvoTransferTexts& texts, QWidget* parent)
    : QWizardPage(parent)
    , m_texts(texts)
    , m_pSeparator(new QComboBox(this))
    , m_pEncoding(new QComboBox(this))
{
    setTitle(texts.text(texts.csvTitle));
    setSubTitle(texts.text(texts.csvSubTitle));
    auto* layout = new QGridLayout(this);
    QPushButton* browse = nullptr;
    m_pPath = addPathRow(layout, tr("Path:"), this, &browse);
    layout->addWidget(new QLabel(tr("Separator"), this), 1, 0);
    layout->addWidget(m_pSeparator, 1, 1);
    layout->addWidget(new QLabel(tr("Encoding"), this), 2, 0);
    layout->addWidget(m_pEncoding, 2, 1);
    // The first entry added to an empty combo box becomes the current one, so the comma is the
    // default.
    m_pSeparator->addItems({QStringLiteral(","), QStringLiteral(";")});
    findCodecs();

    // The asterisk marks the field as mandatory and is not part of its name: Finish stays disabled
    // while the path is empty, and the field is read as "csv.filepath".
    registerField(QStringLiteral("csv.filepath*"), m_pPath);
    // By default QWizard reads a combo box through its currentIndex, so this field and the next
    // hold a number and not the text: a chosen ";" arrives as 1.
    registerField(QStringLiteral("csv.encoding"), m_pEncoding);
    registerField(QStringLiteral("csv.separator"), m_pSeparator);
    connect(browse, &QPushButton::clicked, this, &QvoTransferCsvPage::sltBrowseClicked);
}

void QvoTransferCsvPage::findCodecs()
{
    QStringList names;
    // A codec may be missing for a listed number, hence the null test. Names are put in capitals
    // before sorting, so case does not affect their order and "UTF-8" can be found by exact match.
    for (int mib : QTextCodec::availableMibs()) {
        if (const QTextCodec* codec = QTextCodec::codecForMib(mib))
            names << QString::fromLatin1(codec->name()).toUpper();
    }
    names.sort();
    m_pEncoding->addItems(names);
    const int utf8 = m_pEncoding->findText(QStringLiteral("UTF-8"), Qt::MatchExactly);
    // Without a match findText() returns -1, and the first name in the sorted list stays selected.
    if (utf8 >= 0)
        m_pEncoding->setCurrentIndex(utf8);
}

void QvoTransferCsvPage::sltBrowseClicked()
{
    const QString folder = QvoDialogs::getExistingDirectory(this, m_texts.text(m_texts.csvBrowseCaption));
    // An empty result, as after a cancelled dialog, keeps the path entered before.
    if (!folder.isEmpty())
        m_pPath->setText(folder);
}

QvoTransferXmlPage::QvoTransferXmlPage(const QvoTransferTexts& texts, QWidget* parent)
    : QWizardPage(parent)
    , m_texts(texts)
{
    setTitle(texts.text(texts.xmlTitle));
    setSubTitle(texts.text(texts.xmlSubTitle));
    auto* layout = new QGridLayout(this);
    QPushButton* browse = nullptr;
    m_pPath = addPathRow(layout, tr("FileName:"), this, &browse);
    // Mandatory like the CSV path; the wizard reads it without the asterisk.
    registerField(QStringLiteral("xml.filepath*"), m_pPath);
    connect(browse, &QPushButton::clicked, this, &QvoTransferXmlPage::sltBrowseClicked);
}

void QvoTransferXmlPage::sltBrowseClicked()
{
    const QString caption = m_texts.text(m_texts.xmlBrowseCaption);
    const QString filter = tr("Xml File (*.xml)");
    // The same page serves both directions: an export names a file to write, an import picks one
    // to read.
    const QString file = m_texts.isExport ? QvoDialogs::getSaveFileName(this, caption, QString(), filter)
                                          : QvoDialogs::getOpenFileName(this, caption, QString(), filter);
    if (!file.isEmpty())
        m_pPath->setText(file);
}
