#ifndef CLIENTTRACEFILTERDIALOGFORM_H
#define CLIENTTRACEFILTERDIALOGFORM_H

#include <QVector>

class QCheckBox;
class QDialog;
class QGroupBox;
class QPushButton;
struct QvoTraceService;

// The form of the client trace filter: one checkable group box per service
// set ("m_pGroupBox_Discovery"), one check box per service inside it
// ("m_pCheckBox_FindServers"), in three columns, with "Select All",
// "Deselect All" and "Close". Built from the generated service tables, so
// the dialog, the trace's names and the proxy agree on every id.
class Ui_ClientTraceFilterDialog
{
public:
    struct ServiceCheck
    {
        QGroupBox* groupBox;
        QCheckBox* checkBox;
        const QvoTraceService* service;
    };

    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);

    QVector<QGroupBox*> m_groupBoxes;
    // In the order of the service table.
    QVector<ServiceCheck> m_serviceChecks;
    QPushButton* m_pButtonSelectAll = nullptr;
    QPushButton* m_pButtonDeselectAll = nullptr;
    QPushButton* m_pButtonClose = nullptr;
};

namespace Ui
{
class ClientTraceFilterDialog : public Ui_ClientTraceFilterDialog
{
};
} // namespace Ui

#endif // CLIENTTRACEFILTERDIALOGFORM_H
