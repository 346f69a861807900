/*
 * Shows results as a tree and links rows back to scripts. Column fitting runs on the model's first
 * fill and on each expand or collapse, and activating a row looks up its node and emits the file
 * and line to open.
 */
#include "qvoresultview.h"

#include "qvobacktraceresultnode.h"
#include "qvocolumnfit.h"
#include "qvoresultmodel.h"

#include <QScrollBar>

QvoResultView::QvoResultView(QWidget* parent)
    : QTreeView(parent)
{
    connect(this, &QTreeView::collapsed, this, &QvoResultView::sltTreeChanged);
    connect(this, &QTreeView::expanded, this, &QvoResultView::sltTreeChanged);
    connect(this, &QAbstractItemView::activated, this, &QvoResultView::sltNodeActivated);
}

void QvoResultView::setModel(QAbstractItemModel* model)
{
    QTreeView::setModel(model);
    QvoColumnFit::onFirstFill(this, [this]() { resizeColumns(); });
}

namespace
{
// Where a row points into a script: a back-trace row its own line; a finding
// the first line of its back trace that names a file, where it was recorded.
const QvoBackTraceResultNode* scriptPlace(const QvoResultNode* node)
{
    if (const auto* backTrace = dynamic_cast<const QvoBackTraceResultNode*>(node))
        return backTrace;
    // A null node skips the loop. Children without a file name are passed over, so a finding whose
    // trace names no file leads nowhere.
    for (int row = 0; node && row < node->childrenCount(); ++row) {
        const auto* backTrace = dynamic_cast<const QvoBackTraceResultNode*>(node->child(row));
        if (backTrace && !backTrace->fileName().isEmpty())
            return backTrace;
    }
    return nullptr;
}
} // namespace

void QvoResultView::sltNodeActivated(const QModelIndex& index)
{
    // An index of another model type gives a null node, and nothing is emitted.
    const auto* model = qobject_cast<const QvoResultModel*>(index.model());
    if (const QvoBackTraceResultNode* place = scriptPlace(model ? model->nodeFromIndex(index) : nullptr))
        emit sigOpenScriptFile(place->fileName(), place->lineNumber());
}

void QvoResultView::sltTreeChanged()
{
    resizeColumns();
}

void QvoResultView::resizeColumns()
{
    const int viewWidth = width();
    // Columns 0 and 1 are fitted first because their new widths enter the sum below.
    resizeColumnToContents(0);
    resizeColumnToContents(1);
    const int scrollBarAllowance = verticalScrollBar()->isVisible() ? 30 : 10;
    // With a width of 1000, columns of 200 and 100 and a visible scroll bar, 1000 - 200 - 100 -
    // 180 - 30 gives 490. At a width of 500 the sum is -10, so the minimum of 200 applies.
    const int messageWidth = viewWidth - columnWidth(0) - columnWidth(1) - 180 - scrollBarAllowance;
    setColumnWidth(2, qMax(messageWidth, 200));
}
