// The client trace pane of the main window: the trace's tool bar commands,
// the filter dialog, the details pane of the current row, and the highlight
// of a selected request together with its response.
#include "qvomainwindow.h"

#include "filterdialog.h"
#include "qvocalldetails.h"
#include "qvoclienttracemodel.h"
#include "qvocolumnfit.h"
#include "qvodetailsexpansion.h"
#include "qvodetailsmodel.h"
#include "qvodamagedfile.h"
#include "qvodialogs.h"
#include "qvosamefile.h"
#include "qvoindexdata.h"
#include "qvowexproject.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QScopedValueRollback>
#include <QSpinBox>
#include <QTimer>
#include <QTreeView>

void QvoMainWindow::initializeClientTrace()
{
    // Every project this window opens records into a trace model of its own.
    QvoWexProject::setClientTraceFactory(
        [](int capacity, QObject* parent) -> QvoClientTraceInterface* { return new QvoClientTraceModel(capacity, parent); });
    m_pFilterDialog = new FilterDialog(this);
}

QvoClientTraceModel* QvoMainWindow::clientTraceModel() const
{
    return m_pProject ? dynamic_cast<QvoClientTraceModel*>(m_pProject->clientTraceModel()) : nullptr;
}

void QvoMainWindow::bindClientTraceView()
{
    QvoClientTraceModel* model = clientTraceModel();
    if (!model)
        return;
    m_pClientTraceView->setModel(model);
    QvoColumnFit::onFirstFill(m_pClientTraceView, [this]() {
        QvoColumnFit::fitAllButLast(m_pClientTraceView);
        // Wider columns may add a horizontal scroll bar under the last row.
        if (m_pActClientTraceAutoScroll->isChecked())
            QMetaObject::invokeMethod(m_pClientTraceView, &QAbstractItemView::scrollToBottom, Qt::QueuedConnection);
    });
    connect(m_pFilterDialog, &FilterDialog::sigFilterChanged, model, &QvoClientTraceModel::setFilter);
    if (m_pActClientTraceAutoScroll->isChecked())
        sltClientTraceAutoScroll(true);
    QItemSelectionModel* selection = m_pClientTraceView->selectionModel();
    connect(selection, &QItemSelectionModel::currentChanged, this, &QvoMainWindow::sltCurrentChangedClientView);
    connect(selection, &QItemSelectionModel::selectionChanged, this, &QvoMainWindow::sltSelectionChangedClientView);
}

void QvoMainWindow::unbindClientTraceView()
{
    if (QvoClientTraceModel* model = clientTraceModel())
        disconnect(m_pFilterDialog, nullptr, model, nullptr);
    disconnect(m_clientTraceAutoScroll);
    setClientTraceDetails(nullptr);
}

void QvoMainWindow::sltClientTraceClear()
{
    setClientTraceDetails(nullptr);
    if (QvoClientTraceModel* model = clientTraceModel())
        model->clear();
}

// The trace in the form of the project's "trace.dat", to a file of the
// user's choice. The project's own trace file, also named through a link,
// is saved as the project saves it: an earlier file whose calls gave way is
// kept, and the trace knows what the file now holds. That save puts a new
// file in the place of "trace.dat": a hard link the user named is made a
// name of the new file too.
void QvoMainWindow::sltClientTraceSaveAs()
{
    QvoClientTraceModel* model = clientTraceModel();
    if (!model)
        return;
    const QString traceFile = m_pProject->clientTraceFile();
    const QString fileName = askSaveAsFile(this, tr("Save client trace as..."),
                                           m_pProject->projectDirectory().filePath(QStringLiteral("trace.dat")),
                                           tr("Client traces (*.dat)"), {traceFile});
    if (fileName.isEmpty())
        return;
    QString error;
    bool saved = false;
    if (qvoIsSameFile(fileName, traceFile)) {
        const QString named = qvoResolvedPath(fileName);
        const QScopedValueRollback<bool> saving(m_bSaving, true);
        if (!m_pProject->saveClientTraceFile()) {
            reportSaveFailures(m_pProject->saveErrors());
            return;
        }
        saved = named == qvoResolvedPath(traceFile) || qvoGiveSecondName(traceFile, named, &error);
    } else {
        saved = model->saveToFile(fileName, &error);
    }
    if (!saved)
        reportSaveAsFailed(tr("Can't save the client trace to \"%1\": %2").arg(fileName, error), fileName, error,
                           QStringLiteral("QvoMainWindow::sltClientTraceSaveAs()"));
}

void QvoMainWindow::sltClientTraceAutoScroll(bool on)
{
    auto* model = qobject_cast<QvoClientTraceModel*>(m_pClientTraceView->model());
    if (!model)
        return;
    disconnect(m_clientTraceAutoScroll);
    if (on)
        m_clientTraceAutoScroll =
            connect(model, &QAbstractItemModel::rowsInserted, m_pClientTraceView, &QAbstractItemView::scrollToBottom);
}

void QvoMainWindow::sltClientTraceRecordToggled(bool on)
{
    if (m_pUaServer)
        m_pUaServer->setTraceEnabled(on);
    if (on && m_pActClientTracePause->isChecked())
        m_pActClientTracePause->trigger();
}

void QvoMainWindow::sltClientTracePauseToggled(bool on)
{
    if (on && m_pActClientTraceRecord->isChecked())
        m_pActClientTraceRecord->trigger();
}

void QvoMainWindow::sltClientTraceShowFilterDialog()
{
    m_pFilterDialog->setVisible(true);
    m_pFilterDialog->activateWindow();
    m_pFilterDialog->raise();
}

void QvoMainWindow::sltClientDetailsTraceExpandToDepth(int depth)
{
    QvoDetailsExpansion::expandToDepth(m_pDetailsView, depth);
}

void QvoMainWindow::sltClientDetailsTraceCollapseAll()
{
    m_pExpandDepthSpinBox->setValue(0);
}

void QvoMainWindow::sltClientDetailsTraceExpandAll()
{
    m_pExpandDepthSpinBox->setValue(-1);
}

void QvoMainWindow::sltClientDetailsTraceExpanded(const QModelIndex&)
{
    // A branch opened with all below it (the "*" key) reports every row:
    // the columns are fitted once, when the event loop is back.
    if (m_bDetailsFitPending)
        return;
    m_bDetailsFitPending = true;
    QTimer::singleShot(0, this, [this]() {
        m_bDetailsFitPending = false;
        QvoDetailsExpansion::fitColumns(m_pDetailsView);
    });
}

void QvoMainWindow::sltCurrentChangedClientView(const QModelIndex& current, const QModelIndex&)
{
    const auto* entry = static_cast<const QvoIndexData*>(current.isValid() ? current.internalPointer() : nullptr);
    setClientTraceDetails(entry ? entry->m_pServiceData : nullptr);
}

void QvoMainWindow::sltSelectionChangedClientView(const QItemSelection& selected, const QItemSelection& deselected)
{
    QvoClientTraceModel* model = clientTraceModel();
    if (!model)
        return;
    if (!deselected.indexes().isEmpty())
        model->highlight(deselected.indexes().first().row(), false);
    if (!selected.indexes().isEmpty())
        model->highlight(selected.indexes().first().row(), true);
}

// The one place the details pane is filled: the call's tree, or emptied for
// no call. The tree keeps no wrapper, so the record may go at any time.
void QvoMainWindow::setClientTraceDetails(const QvoServiceData* service)
{
    auto* model = qobject_cast<QvoDetailsModel*>(m_pDetailsView->model());
    if (!model)
    {
        model = new QvoDetailsModel(m_pDetailsView);
        m_pDetailsView->setModel(model);
    }
    if (!service)
        model->clear();
    else
        model->setRoot(qvoCallDetails(*service));
    sltClientDetailsTraceExpandToDepth(m_pExpandDepthSpinBox->value());
}
