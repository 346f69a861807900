/*
 * Builds the widgets of a filter dialog from two tables: each service set becomes a checkable
 * group box, and each service of the set a check box inside it, all checked at first. setupUi
 * creates and lays out the widgets, then calls retranslateUi, which sets the visible texts and can
 * be called again later. The lists filled on the way tie widgets to the tables: a group box by its
 * position, a check box by a pointer to its service.
 */
#include "clienttracefilterdialogform.h"

#include "qvoclienttraceservices.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace
{
const char* const Context = "ClientTraceFilterDialog";

QString translated(const char* text)
{
    // Returns the text itself when no translation is found, so the English texts double as the
    // fallback.
    return QCoreApplication::translate(Context, text);
}

void addVerticalSpacer(QVBoxLayout* column)
{
    column->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

QSpacerItem* horizontalSpacer()
{
    return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}
} // namespace

void Ui_ClientTraceFilterDialog::setupUi(QDialog* dialog)
{
    dialog->setObjectName(QStringLiteral("ClientTraceFilterDialog"));
    dialog->resize(559, 462);
    auto* layout = new QHBoxLayout(dialog);
    QVBoxLayout* columns[3];
    for (QVBoxLayout*& column : columns) {
        column = new QVBoxLayout;
        layout->addLayout(column);
    }
    layout->addItem(new QSpacerItem(3, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    for (int s = 0; s < qvoTraceServiceSetCount; ++s) {
        const QvoTraceServiceSet& set = qvoTraceServiceSets[s];
        auto* groupBox = new QGroupBox(dialog);
        groupBox->setObjectName(QLatin1String("m_pGroupBox_") + QLatin1String(set.key));
        groupBox->setCheckable(true);
        groupBox->setChecked(true);
        auto* groupLayout = new QVBoxLayout(groupBox);
        for (int i = 0; i < qvoTraceServiceCount; ++i) {
            const QvoTraceService& service = qvoTraceServices[i];
            // The whole table is searched for each set, so the services of a set need not lie side
            // by side.
            if (qstrcmp(service.setKey, set.key) != 0)
                continue;
            auto* checkBox = new QCheckBox(groupBox);
            checkBox->setObjectName(QLatin1String("m_pCheckBox_") + QLatin1String(service.name));
            checkBox->setChecked(true);
            groupLayout->addWidget(checkBox);
            m_serviceChecks.append({groupBox, checkBox, &service});
        }
        // Columns count from 1 in the table, and a value out of range goes to the nearest end: 0
        // gives columns[0], 5 gives columns[2].
        columns[qBound(1, set.column, 3) - 1]->addWidget(groupBox);
        m_groupBoxes.append(groupBox);
    }

    auto makeButton = [dialog](const char* name) {
        auto* button = new QPushButton(dialog);
        button->setObjectName(QLatin1String(name));
        return button;
    };
    m_pButtonSelectAll = makeButton("m_pButtonSelectAll");
    m_pButtonDeselectAll = makeButton("m_pButtonDeselectAll");
    m_pButtonClose = makeButton("m_pButtonClose");

    // Spacers go in after the group boxes and before the button rows, so spare height falls
    // between them and the buttons stay at the bottom.
    addVerticalSpacer(columns[0]);
    auto* selectRow = new QHBoxLayout;
    selectRow->addWidget(m_pButtonSelectAll);
    selectRow->addWidget(m_pButtonDeselectAll);
    selectRow->addItem(horizontalSpacer());
    columns[0]->addLayout(selectRow);
    addVerticalSpacer(columns[1]);
    addVerticalSpacer(columns[2]);
    auto* closeRow = new QHBoxLayout;
    closeRow->addItem(horizontalSpacer());
    closeRow->addWidget(m_pButtonClose);
    columns[2]->addLayout(closeRow);

    retranslateUi(dialog);
}

void Ui_ClientTraceFilterDialog::retranslateUi(QDialog* dialog)
{
    dialog->setWindowTitle(translated("Change client trace filter"));
    // setupUi appended one box per set in table order, so one index serves both.
    for (int s = 0; s < m_groupBoxes.size(); ++s)
        m_groupBoxes[s]->setTitle(translated(qvoTraceServiceSets[s].title));
    for (const ServiceCheck& check : qAsConst(m_serviceChecks))
        check.checkBox->setText(translated(check.service->checkBoxText));
    m_pButtonSelectAll->setText(translated("Select All"));
    m_pButtonDeselectAll->setText(translated("Deselect All"));
    m_pButtonClose->setText(translated("Close"));
}
