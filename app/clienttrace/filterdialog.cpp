/*
 * Turns clicks on the filter's boxes and buttons into a set of request type ids. The constructor
 * builds the form and then connects it; from then on a click on a box, "Select All" or "Deselect
 * All" ends in sltCheckStateChanged, which works out the whole set afresh from the check states
 * and emits it.
 */
#include "filterdialog.h"

#include "qvoclienttraceservices.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>

FilterDialog::FilterDialog(QWidget* parent)
    : QDialog(parent)
{
    setupUi(this);
    // Must follow setupUi, which creates the buttons and boxes that are connected here.
    setupConnections();
}

FilterDialog::~FilterDialog() = default;

QSet<int> FilterDialog::allServices()
{
    QSet<int> all;
    for (int i = 0; i < qvoTraceServiceCount; ++i)
        all.insert(qvoTraceServices[i].requestTypeId);
    return all;
}

void FilterDialog::setupConnections()
{
    connect(m_pButtonClose, &QPushButton::clicked, this, &FilterDialog::sltClose);
    connect(m_pButtonSelectAll, &QPushButton::clicked, this, &FilterDialog::sltSelectAll);
    connect(m_pButtonDeselectAll, &QPushButton::clicked, this, &FilterDialog::sltDeselectAll);
    for (QGroupBox* groupBox : findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly)) {
        connect(groupBox, &QGroupBox::clicked, this, &FilterDialog::sltCheckStateChanged);
        for (QCheckBox* checkBox : groupBox->findChildren<QCheckBox*>(QString(), Qt::FindDirectChildrenOnly))
            connect(checkBox, &QCheckBox::clicked, this, &FilterDialog::sltCheckStateChanged);
    }
}

void FilterDialog::sltClose()
{
    setVisible(false);
}

void FilterDialog::setAllChecks(bool checked)
{
    // Set programmatically, the checks emit no clicked(): one emission a press.
    for (QGroupBox* groupBox : findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Checked even when the services are being unchecked: a group box that is off disables its
        // children, so the user could not pick a single service next.
        groupBox->setChecked(true);
        for (QCheckBox* checkBox : groupBox->findChildren<QCheckBox*>(QString(), Qt::FindDirectChildrenOnly))
            checkBox->setChecked(checked);
    }
}

void FilterDialog::sltSelectAll()
{
    setAllChecks(true);
    sltCheckStateChanged();
}

void FilterDialog::sltDeselectAll()
{
    setAllChecks(false);
    sltCheckStateChanged();
}

void FilterDialog::sltCheckStateChanged()
{
    // A service checked inside an unchecked group box is left out, though its own mark stays for
    // when the group is checked again.
    QSet<int> filter;
    for (const ServiceCheck& check : qAsConst(m_serviceChecks))
        if (check.groupBox->isChecked() && check.checkBox->isChecked())
            filter.insert(check.service->requestTypeId);
    emit sigFilterChanged(filter);
}
