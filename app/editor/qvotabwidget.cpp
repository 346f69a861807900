/*
 * Keeps a usage history of editor tabs in step with the tab bar and hands it to a switcher on a
 * keyboard request. The history holds tab indexes, not widgets, so removals and moves renumber it,
 * while a change of the current tab only reorders it.
 */
#include "qvotabwidget.h"

#include "qvoswitchwidget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTabBar>

QvoTabWidget::QvoTabWidget(QWidget* parent)
    : QTabWidget(parent)
{
    connect(tabBar(), &QTabBar::tabMoved, this, &QvoTabWidget::sltTabMoved);
    connect(this, &QTabWidget::currentChanged, this, &QvoTabWidget::sltCurrentChanged);
}

void QvoTabWidget::keyPressEvent(QKeyEvent* event)
{
    QvoSwitchWidget::SwitchState state;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Qt reports Tab with Shift held as Key_Backtab, so each direction tests its own key.
    if (modifiers == Qt::ControlModifier && event->key() == Qt::Key_Tab && currentIndex() >= 0) {
        state = QvoSwitchWidget::Forward;
    } else if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier) && event->key() == Qt::Key_Backtab
               && currentIndex() >= 0) {
        state = QvoSwitchWidget::Backward;
    } else {
        event->ignore();
        return;
    }
    // The tab widget owns every switcher it opens.
    auto* switcher = new QvoSwitchWidget(state, m_history, this);
    switcher->exec();
    event->accept();
}

void QvoTabWidget::keyReleaseEvent(QKeyEvent* event)
{
    event->ignore();
}

void QvoTabWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::MiddleButton)
        return;
    const int index = tabBar()->tabAt(tabBar()->mapFrom(this, event->pos()));
    if (index >= 0)
        emit tabCloseRequested(index);
}

// Tabs are only ever appended, so no index in the history moves.
void QvoTabWidget::tabInserted(int index)
{
    Q_UNUSED(index);
}

void QvoTabWidget::tabRemoved(int index)
{
    // Walking down keeps removeAt from shifting entries still to be visited. Removing tab 1 turns
    // [2, 0, 1] into [1, 0].
    for (int i = m_history.size() - 1; i >= 0; --i) {
        if (m_history.at(i) == index)
            m_history.removeAt(i);
        else if (m_history.at(i) > index)
            --m_history[i];
    }
}

void QvoTabWidget::sltCurrentChanged(int index)
{
    if (index < 0) {
        m_history.clear();
        return;
    }
    // Removing the index first keeps it from being listed twice: choosing tab 0 turns [0, 1, 2]
    // into [1, 2, 0].
    m_history.removeOne(index);
    m_history.append(index);
}

void QvoTabWidget::sltTabMoved(int from, int to)
{
    // Both entries are found before either is written, or the second search could hit the number
    // just stored.
    const int fromEntry = m_history.indexOf(from);
    const int toEntry = m_history.indexOf(to);
    if (fromEntry >= 0)
        m_history[fromEntry] = to;
    if (toEntry >= 0)
        m_history[toEntry] = from;
}
