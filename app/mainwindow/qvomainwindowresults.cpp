// What the window shows when a run of the project has ended: the Results
// dock in front, the run just made open and in view, its first error chosen.
#include "qvomainwindow.h"

#include "qvoresultmodel.h"
#include "qvoresultnode.h"
#include "qvoresultview.h"
#include "qvowexproject.h"

#include <QDockWidget>

namespace
{
// The first error below the node, found along the children that carry an
// error (a finding spreads its result to every ancestor); null without one.
QvoResultNode* firstError(QvoResultNode* node)
{
    QvoResultNode* error = nullptr;
    while (node) {
        QvoResultNode* next = nullptr;
        for (int i = 0; i < node->childrenCount() && !next; ++i) {
            if (node->child(i)->result() == QvoTestResult::Error)
                next = node->child(i);
        }
        if (next)
            error = next;
        node = next;
    }
    return error;
}
} // namespace

void QvoMainWindow::showLastRun()
{
    // Nobody looks at a hidden window.
    if (m_bHidden || !m_pProject)
        return;
    QvoResultModel* model = m_pProject->resultModel();
    // Findings recorded on other threads belong to the run as well.
    model->sltApplyPendingChanges();
    const int runs = model->rowCount();
    if (runs == 0 || m_pResultView->model() != model)
        return;
    m_pResultsDock->show();
    m_pResultsDock->raise();

    const QModelIndex run = model->index(runs - 1, 0);
    QModelIndex current = run;
    if (QvoResultNode* error = firstError(model->nodeFromIndex(run)))
        current = model->indexFromNode(error);
    for (QModelIndex open = current.parent(); open.isValid(); open = open.parent())
        m_pResultView->expand(open);
    m_pResultView->expand(run);
    m_pResultView->setCurrentIndex(current);
    // The run's own row first when its error fits below it, else the error.
    m_pResultView->scrollTo(run, QAbstractItemView::PositionAtTop);
    m_pResultView->scrollTo(current);
}
