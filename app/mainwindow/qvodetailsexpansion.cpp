#include "qvodetailsexpansion.h"

#include <QSignalBlocker>
#include <QTreeView>

void QvoDetailsExpansion::expandToDepth(QTreeView* view, int depth)
{
    {
        // Nobody hears of each row opened: one fit follows for all of them.
        const QSignalBlocker quiet(view);
        view->collapseAll();
        if (depth < 0)
            view->expandAll();
        else
            view->expandToDepth(depth);
    }
    fitColumns(view);
}

void QvoDetailsExpansion::fitColumns(QTreeView* view)
{
    // Measures a bounded number of rows around those shown, whatever the
    // size of the tree.
    view->resizeColumnToContents(0);
    view->resizeColumnToContents(1);
}
