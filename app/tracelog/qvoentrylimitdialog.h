#ifndef QVOENTRYLIMITDIALOG_H
#define QVOENTRYLIMITDIALOG_H

#include "qvologlevel.h"

#include <QDialog>

class QComboBox;
class QGridLayout;
class QSpinBox;

// The small settings dialog of the Trace and Script Output docks: the maximum
// number of entries to keep and, for the Trace, the level below which entries
// are dropped. Rows: 0 level, 1 maximum, 3 OK and Cancel.
class QvoEntryLimitDialog : public QDialog
{
    Q_OBJECT

public:
    QvoEntryLimitDialog(const QString& title, const QString& maxLabel, const QString& maxHelp, int maxLimit,
                        int maxEntries);

    // Adds the level choice, Error first and All last, at the given level.
    void addLevelChoice(QvoLogLevel level);

    int maxEntries() const;
    QvoLogLevel level() const;

    QSpinBox* maxSpinBox() const { return m_pMaxSpinBox; }
    QComboBox* levelComboBox() const { return m_pLevelComboBox; }

private:
    QGridLayout* m_pLayout;
    QSpinBox* m_pMaxSpinBox;
    QComboBox* m_pLevelComboBox = nullptr;
};

#endif // QVOENTRYLIMITDIALOG_H
