#ifndef QVOTABWIDGET_H
#define QVOTABWIDGET_H

#include <QList>
#include <QTabWidget>

// The main window's editor tabs. It keeps the order in which tabs were
// used; Ctrl+Tab and Ctrl+Shift+Tab open a switcher over that order, and a
// middle click on a tab asks to close it.
class QvoTabWidget : public QTabWidget
{
    Q_OBJECT

public:
    explicit QvoTabWidget(QWidget* parent = nullptr);

    // Tab indexes in order of use, the current tab last.
    const QList<int>& history() const { return m_history; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void tabInserted(int index) override;
    void tabRemoved(int index) override;

private slots:
    void sltCurrentChanged(int index);
    void sltTabMoved(int from, int to);

private:
    QList<int> m_history;
};

#endif // QVOTABWIDGET_H
