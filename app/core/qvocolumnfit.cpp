/*
 * Runs a column fit a single time, as soon as the view's model has top-level rows. onFirstFill()
 * hangs a watcher on the view as its child; the watcher checks at once, then on each insert, reset
 * or layout change, until it finds rows, fits and deletes itself.
 */
#include "qvocolumnfit.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QTreeView>

void QvoColumnFit::onFirstFill(QTreeView* view)
{
    onFirstFill(view, [view]() { fitAllButLast(view); });
}

void QvoColumnFit::onFirstFill(QTreeView* view, Fit fit)
{
    // At most one watcher per view: a second one would fit the columns twice.
    delete view->findChild<QvoColumnFit*>(QString(), Qt::FindDirectChildrenOnly);
    if (!view->model())
        return;
    auto* watcher = new QvoColumnFit(view, std::move(fit));
    watcher->sltCheck();
}

void QvoColumnFit::fitAllButLast(QTreeView* view)
{
    const QAbstractItemModel* model = view->model();
    const int columns = model ? model->columnCount() : 0;
    // With 3 columns this sizes 0 and 1; with one column or none it does nothing.
    for (int column = 0; column + 1 < columns; ++column)
        view->resizeColumnToContents(column);
    view->header()->setStretchLastSection(true);
}

QvoColumnFit::QvoColumnFit(QTreeView* view, Fit fit)
    : QObject(view)
    , m_pModel(view->model())
    , m_fit(std::move(fit))
{
    connect(m_pModel, &QAbstractItemModel::rowsInserted, this, &QvoColumnFit::sltCheck);
    connect(m_pModel, &QAbstractItemModel::modelReset, this, &QvoColumnFit::sltCheck);
    connect(m_pModel, &QAbstractItemModel::layoutChanged, this, &QvoColumnFit::sltCheck);
}

void QvoColumnFit::sltCheck()
{
    if (!m_pModel || m_pModel->rowCount() == 0)
        return;
    // Once only: the watcher goes with its work done.
    disconnect(m_pModel, nullptr, this, nullptr);
    // Already disconnected, so signals raised during the fit cannot start it again.
    m_fit();
    // Deferred, because this may be running inside a signal from the model.
    deleteLater();
}
