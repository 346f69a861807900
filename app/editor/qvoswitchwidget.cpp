/*
 * Lists the tabs of a history and activates the selected one when the user lets go. The history is
 * shown in reverse, so a row and its history index add up to n - 1; the constructor and
 * switchToCurrentRow() must agree on this. Ctrl+Tab and its Shift variant only move the selection,
 * while the other ways out end in switchToCurrentRow(), which also closes the dialog.
 */
#include "qvoswitchwidget.h"

#include "qvotabwidget.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>

QvoSwitchWidget::QvoSwitchWidget(SwitchState state, QList<int> history, QvoTabWidget* tabWidget)
    : QDialog(tabWidget)
    , m_pTabWidget(tabWidget)
    , m_state(state)
    , m_history(std::move(history))
    , m_pListWidget(new QListWidget(this))
{
    QPalette pal = palette();
    const QColor background(202, 224, 241);
    pal.setColor(QPalette::Window, background);
    pal.setColor(QPalette::Base, background);
    pal.setColor(QPalette::AlternateBase, QColor(146, 192, 227));
    setPalette(pal);
    m_pListWidget->setPalette(pal);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);

    const QIcon icon(QStringLiteral(":/images/script.png"));
    // Inserting at row 0 reverses the order: a history of 4, 2, 7 is listed as 7, 2, 4.
    for (int index : qAsConst(m_history))
        m_pListWidget->insertItem(0, new QListWidgetItem(icon, m_pTabWidget->tabText(index)));
    m_pListWidget->setAlternatingRowColors(true);
    m_pListWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    // Keys reach the switcher itself, not the list's own navigation.
    m_pListWidget->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pListWidget);

    const int count = m_pListWidget->count();
    // Backward starts at the oldest entry, forward at the second newest. A single entry gives row
    // 0, an empty list -1, which is no selection.
    if (state == Backward)
        m_pListWidget->setCurrentRow(count - 1);
    else
        m_pListWidget->setCurrentRow(count >= 2 ? 1 : count - 1);
}

void QvoSwitchWidget::keyPressEvent(QKeyEvent* event)
{
    const int count = m_pListWidget->count();
    const int row = m_pListWidget->currentRow();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers == Qt::ControlModifier && event->key() == Qt::Key_Tab && row >= 0) {
        m_state = Forward;
        // Wraps around: with three rows, row 2 is followed by row 0.
        m_pListWidget->setCurrentRow(row + 1 < count ? row + 1 : 0);
        // Qt reports Tab with Shift held as Key_Backtab, hence the different key below.
        event->accept();
    } else if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier) && event->key() == Qt::Key_Backtab
               && row >= 0) {
        m_state = Backward;
        m_pListWidget->setCurrentRow(row > 0 ? row - 1 : count - 1);
        event->accept();
    } else if (!(modifiers & Qt::ControlModifier)) {
        event->accept();
        switchToCurrentRow();
    } else {
        event->ignore();
    }
}

void QvoSwitchWidget::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Control)
        switchToCurrentRow();
    else
        event->ignore();
}

void QvoSwitchWidget::focusOutEvent(QFocusEvent* event)
{
    QDialog::focusOutEvent(event);
    // Hiding the dialog can itself take the focus away; the check avoids switching a second time.
    if (isVisible())
        switchToCurrentRow();
}

void QvoSwitchWidget::switchToCurrentRow()
{
    const int row = m_pListWidget->currentRow();
    const int n = m_history.size();
    // Undoes the reversal: for a history of 4, 2, 7, row 0 reads index 2, tab 7. Without a
    // selection the dialog just closes.
    if (row >= 0 && row < n)
        m_pTabWidget->setCurrentIndex(m_history.at(n - 1 - row));
    accept();
}
