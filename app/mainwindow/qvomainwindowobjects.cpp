// The objects browser's docks: the engine's global names and the members of
// the one selected.
#include "qvomainwindow.h"

#include "qvoobjectsmodel.h"
#include "qvoobjectsnode.h"

#include <QItemSelectionModel>
#include <QScriptEngine>
#include <QTreeView>

namespace
{
void setUpBrowserView(QTreeView* view, QvoObjectsModel* model)
{
    view->setRootIsDecorated(false);
    view->setHeaderHidden(true);
    view->setItemsExpandable(false);
    view->setDragEnabled(true);
    view->setModel(model);
}
} // namespace

// The models are the window's: they go after the docks and their views,
// which still use them while they are taken down.
void QvoMainWindow::initializeObjectsModel()
{
    m_pObjectsModel = new QvoObjectsModel(m_pEngine ? m_pEngine->globalObject() : QScriptValue(), this);
    setUpBrowserView(m_pObjectsView, m_pObjectsModel);
    m_pObjectPropertiesModel = new QvoObjectsModel(QScriptValue(), this);
    setUpBrowserView(m_pObjectPropertiesView, m_pObjectPropertiesModel);
    connect(m_pObjectsView->selectionModel(), &QItemSelectionModel::currentChanged, m_pObjectPropertiesModel,
            &QvoObjectsModel::sltSetRoot);
    connect(m_pObjectPropertiesView, &QTreeView::activated, this, &QvoMainWindow::sltObjectPropertyActivated);
}

void QvoMainWindow::sltObjectPropertyActivated(const QModelIndex& index)
{
    const auto* node = index.isValid() ? static_cast<const QvoObjectsNode*>(index.internalPointer()) : nullptr;
    if (!node || node->dataType().isEmpty())
        return;
    const QModelIndex type = m_pObjectsModel->getIndexForDataType(node->dataType());
    if (!type.isValid())
        return;
    m_pObjectsView->setCurrentIndex(QModelIndex());
    m_pObjectsView->clearSelection();
    m_pObjectsView->selectionModel()->setCurrentIndex(type, QItemSelectionModel::Select | QItemSelectionModel::Current);
}
