/*
 * Measures each level name with the view's own style and font and sets the column to the widest,
 * doing nothing for a null view or another model.
 */
#include "qvotracelevelcolumn.h"

#include "qvologmodel.h"

#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeView>

namespace
{
const int s_levelColumn = 1;
} // namespace

void qvoFitTraceLevelColumn(QTreeView* view)
{
    const auto* model = view ? qobject_cast<const QvoLogModel*>(view->model()) : nullptr;
    if (!model)
        return;
    // Measured as the view's delegate measures a cell.
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.font = view->font();
    option.features = QStyleOptionViewItem::HasDisplay;
    // Starting from the current width means the column can grow but never shrink.
    int width = view->columnWidth(s_levelColumn);
    for (const QString& name : model->levelNames()) {
        option.text = name;
        width = qMax(width, view->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), view).width());
    }
    view->setColumnWidth(s_levelColumn, width);
}
