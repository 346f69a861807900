#ifndef FILTERDIALOG_H
#define FILTERDIALOG_H

#include "clienttracefilterdialogform.h"

#include <QDialog>
#include <QSet>

// The client trace filter: which services the trace shows, by request type
// id. The choice lives only in the check states; every change by the user,
// "Select All" and "Deselect All" emit the set of the services whose check
// box and group box are both checked. "Close" only hides the dialog.
class FilterDialog : public QDialog, public Ui::ClientTraceFilterDialog
{
    Q_OBJECT

public:
    explicit FilterDialog(QWidget* parent);
    ~FilterDialog() override;

    // The request type ids of every service the dialog offers.
    static QSet<int> allServices();

signals:
    void sigFilterChanged(const QSet<int>& filter);

private slots:
    void sltClose();
    void sltSelectAll();
    void sltDeselectAll();
    void sltCheckStateChanged();

private:
    void setupConnections();
    // Checks every group box and sets every check box to checked.
    void setAllChecks(bool checked);
};

#endif // FILTERDIALOG_H
