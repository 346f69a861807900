#ifndef QVOSWITCHWIDGET_H
#define QVOSWITCHWIDGET_H

#include <QDialog>
#include <QList>

class QListWidget;
class QvoTabWidget;

// The document switcher: a small list of the editor tabs, most recently
// used first. Ctrl+Tab and Ctrl+Shift+Tab move through it; releasing Ctrl
// (or any key without Ctrl, or leaving it) switches to the chosen tab.
class QvoSwitchWidget : public QDialog
{
    Q_OBJECT

public:
    enum SwitchState
    {
        Forward = 0,
        Backward = 1
    };

    QvoSwitchWidget(SwitchState state, QList<int> history, QvoTabWidget* tabWidget);

    QListWidget* listWidget() const { return m_pListWidget; }
    SwitchState state() const { return m_state; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void switchToCurrentRow();

    QvoTabWidget* m_pTabWidget;
    SwitchState m_state;
    QList<int> m_history;
    QListWidget* m_pListWidget;
};

#endif // QVOSWITCHWIDGET_H
