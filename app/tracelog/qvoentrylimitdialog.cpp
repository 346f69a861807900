/*
 * Builds a modal form around a spin box, to which addLevelChoice can add a combo box in the row
 * left free above it. The dialog applies nothing itself: OK and Cancel only set its result, and
 * the chosen values are read through maxEntries() and level(). The widgets are children of the
 * dialog and are deleted with it.
 */
#include "qvoentrylimitdialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

QvoEntryLimitDialog::QvoEntryLimitDialog(const QString& title, const QString& maxLabel, const QString& maxHelp,
                                         int maxLimit, int maxEntries)
    : QDialog(nullptr)
    , m_pLayout(new QGridLayout(this))
    , m_pMaxSpinBox(new QSpinBox(this))
{
    setWindowTitle(title);
    setModal(true);
    m_pMaxSpinBox->setObjectName(QStringLiteral("maxEntries"));
    // The range comes before the value: a spin box starts with 0 to 99 and would clamp a value of
    // 50000 to 99.
    m_pMaxSpinBox->setRange(1, maxLimit);
    m_pMaxSpinBox->setSingleStep(10000);
    m_pMaxSpinBox->setValue(maxEntries);
    m_pMaxSpinBox->setWhatsThis(maxHelp);
    m_pLayout->addWidget(new QLabel(maxLabel, this), 1, 0);
    m_pLayout->addWidget(m_pMaxSpinBox, 1, 1);

    auto* ok = new QPushButton(tr("OK"), this);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    ok->setDefault(true);
    m_pLayout->addWidget(ok, 3, 0);
    m_pLayout->addWidget(cancel, 3, 1);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void QvoEntryLimitDialog::addLevelChoice(QvoLogLevel level)
{
    struct LevelItem
    {
        const char* name;
        QvoLogLevel level;
    };
    // The table is static, so it keeps the source texts; tr() translates them when the combo box
    // is filled.
    static const LevelItem items[] = {
        {QT_TR_NOOP("Error"), Error},     {QT_TR_NOOP("Warning"), Warning}, {QT_TR_NOOP("Info"), Info},
        {QT_TR_NOOP("Function"), Function}, {QT_TR_NOOP("Data"), Data},     {QT_TR_NOOP("Paranoid"), Paranoid},
        {QT_TR_NOOP("All"), All},
    };
    m_pLevelComboBox = new QComboBox(this);
    m_pLevelComboBox->setObjectName(QStringLiteral("level"));
    for (const LevelItem& item : items)
        m_pLevelComboBox->addItem(tr(item.name), static_cast<int>(item.level));
    // Found by value and not by position, so the items can be reordered; a level not in the table
    // leaves nothing selected.
    m_pLevelComboBox->setCurrentIndex(m_pLevelComboBox->findData(static_cast<int>(level)));
    m_pLevelComboBox->setWhatsThis(tr("The desired trace level."));
    m_pLayout->addWidget(new QLabel(tr("Trace Level: "), this), 0, 0);
    m_pLayout->addWidget(m_pLevelComboBox, 0, 1);
}

int QvoEntryLimitDialog::maxEntries() const
{
    return m_pMaxSpinBox->value();
}

QvoLogLevel QvoEntryLimitDialog::level() const
{
    // A dialog without the level choice answers All.
    return m_pLevelComboBox ? static_cast<QvoLogLevel>(m_pLevelComboBox->currentData().toInt()) : All;
}
