#ifndef QVOREADERWAITDIALOG_H
#define QVOREADERWAITDIALOG_H

#include "qvoreaderwait.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;

// Shown while a close waits for the programs reading what the window still
// writes: which file, how much is left, and a button that gives the writes
// up. Accepted by itself once nothing is left; rejected when given up, and
// only then: Escape or closing the box keeps waiting. After a termination
// signal it gives up by itself as a wait that no event loop turns does
// (see QvoSignalWatch): a close the user decided goes ahead.
class QvoReaderWaitDialog : public QDialog
{
    Q_OBJECT

public:
    using Waits = std::function<QList<QvoReaderWaitInfo>()>;
    QvoReaderWaitDialog(Waits waits, std::function<void()> giveUp, QWidget* parent);

    QString text() const;
    QPushButton* giveUpButton() const { return m_pGiveUp; }

public slots:
    // Keeps waiting: what is left is lost only at the user's Give up.
    void reject() override;

private slots:
    // Gives the writes up: what is left is not written.
    void sltGiveUp();
    void sltLookAgain();

private:
    Waits m_waits;
    std::function<void()> m_giveUp;
    QLabel* m_pText;
    QPushButton* m_pGiveUp;
    QTimer* m_pTimer;
    QvoSignalWatch m_signal;
    qint64 m_left = -1;
};

#endif // QVOREADERWAITDIALOG_H
