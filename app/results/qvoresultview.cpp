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

void QvoResultView::sltNodeActivated(const QModelIndex& index)
{
    const auto* model = qobject_cast<const QvoResultModel*>(index.model());
    const auto* backTrace = dynamic_cast<const QvoBackTraceResultNode*>(model ? model->nodeFromIndex(index) : nullptr);
    if (backTrace)
        emit sigOpenScriptFile(backTrace->fileName(), backTrace->lineNumber());
}

void QvoResultView::sltTreeChanged()
{
    resizeColumns();
}

void QvoResultView::resizeColumns()
{
    const int viewWidth = width();
    resizeColumnToContents(0);
    resizeColumnToContents(1);
    const int scrollBarAllowance = verticalScrollBar()->isVisible() ? 30 : 10;
    const int messageWidth = viewWidth - columnWidth(0) - columnWidth(1) - 180 - scrollBarAllowance;
    setColumnWidth(2, qMax(messageWidth, 200));
}
