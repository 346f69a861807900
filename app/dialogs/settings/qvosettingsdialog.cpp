#include "qvosettingsdialog.h"

#include "qvodialogs.h"
#include "qvoglobals.h"
#include "qvohelppages.h"
#include "qvoscreenfit.h"
#include "qvoserverbrowser.h"
#include "qvosettingsdelegate.h"
#include "qvosettingsdetailsproxymodel.h"
#include "qvosettingsmodel.h"
#include "qvosettingsnode.h"
#include "qvosettingstreeproxymodel.h"
#include "qvowexproject.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTimer>

namespace
{
// Sizes at which the settings, and then the browser beside them, are readable.
const QSize s_settingsSize(1000, 640);
const QSize s_withBrowserSize(1560, 820);

// Sets the model and drops the selection model the view made for the old one.
void setViewModel(QAbstractItemView* view, QAbstractItemModel* model)
{
    QItemSelectionModel* previous = view->selectionModel();
    view->setModel(model);
    if (previous != view->selectionModel())
        delete previous;
}
} // namespace

QvoSettingsDialog::QvoSettingsDialog(QvoSettingsModel* pModel, QvoWexProject* pProject, QWidget* parent)
    : QDialog(parent)
    , m_pSettingsModel(pModel)
    , m_pProject(pProject)
{
    ui.setupUi(this);
    initialize();
}

QvoSettingsDialog::~QvoSettingsDialog()
{
    cleanup();
}

int QvoSettingsDialog::projectType() const
{
    return m_pProject ? m_pProject->projectType() : QvoWexProject::ServerProject;
}

void QvoSettingsDialog::initialize()
{
    m_pDelegate = new QvoSettingsDelegate(nullptr);
    connect(m_pDelegate, &QvoSettingsDelegate::valueRefused, this, &QvoSettingsDialog::sltValueRefused);

    ui.tv_Details->setAlternatingRowColors(true);
    ui.tv_Details->horizontalHeader()->hide();
    ui.tv_Details->verticalHeader()->hide();
    ui.tv_Details->setAcceptDrops(true);
    ui.tv_Details->setDropIndicatorShown(true);
    ui.tv_Details->horizontalHeader()->setStretchLastSection(true);
    // A value shows as text; its editor opens only while it is edited.
    ui.tv_Details->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                                   | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);

    ui.tv_Navigate->header()->hide();
    ui.tv_Browse->header()->hide();
    ui.splitter_Browse->hide();
    ui.tv_Browse->setSelectionMode(QAbstractItemView::SingleSelection);
    ui.tv_Browse->setDragEnabled(true);

    if (m_pSettingsModel)
    {
        ui.tv_Navigate->setModel(new QvoSettingsTreeProxyModel(m_pSettingsModel, nullptr));
        m_pActAddFolder = new QAction(tr("Add folder"), this);
        m_pActAddSetting = new QAction(tr("Add setting"), this);
        m_pActDeleteFolder = new QAction(tr("Delete folder"), this);
        m_pActDeleteSetting = new QAction(tr("Delete setting"), this);
        m_pActSetDescription = new QAction(tr("Set description"), this);
        m_pActSetFlags = new QAction(tr("DEBUG: Set flags"), this);
        m_pActSetValueType = new QAction(tr("DEBUG: Set value type"), this);
        ui.tv_Navigate->setContextMenuPolicy(Qt::CustomContextMenu);
        ui.tv_Details->setContextMenuPolicy(Qt::CustomContextMenu);
        ui.tv_Details->setItemDelegateForColumn(1, m_pDelegate);
        connect(m_pActAddFolder, &QAction::triggered, this, &QvoSettingsDialog::sltAddFolder);
        connect(m_pActAddSetting, &QAction::triggered, this, &QvoSettingsDialog::sltAddSetting);
        connect(m_pActDeleteFolder, &QAction::triggered, this, &QvoSettingsDialog::sltDeleteFolder);
        connect(m_pActDeleteSetting, &QAction::triggered, this, &QvoSettingsDialog::sltDeleteSetting);
        connect(m_pActSetDescription, &QAction::triggered, this, &QvoSettingsDialog::sltSetDescription);
        connect(m_pActSetFlags, &QAction::triggered, this, &QvoSettingsDialog::sltSetFlags);
        connect(m_pActSetValueType, &QAction::triggered, this, &QvoSettingsDialog::sltSetValueType);
    }

    if (projectType() == QvoWexProject::ClientProject)
        ui.btn_Browse->hide();

    // The address space above gets more room than the node's attributes below.
    ui.splitter_Browse->setStretchFactor(0, 3);
    ui.splitter_Browse->setStretchFactor(1, 2);
    for (QTreeView* view : {ui.tv_Attributes, ui.tv_References})
        view->header()->setStretchLastSection(true);

    setupConnections();
    QvoScreenFit::resize(this, s_settingsSize);
}

void QvoSettingsDialog::setupConnections()
{
    if (m_pSettingsModel)
    {
        connect(ui.tv_Navigate->selectionModel(), &QItemSelectionModel::currentChanged, m_pSettingsModel,
                &QvoSettingsModel::sltItemSelected);
        connect(m_pSettingsModel, &QvoSettingsModel::showDetailSettings, this, &QvoSettingsDialog::sltSetDetailsModel);
        connect(m_pSettingsModel, &QvoSettingsModel::newUnsavedData, this, &QvoSettingsDialog::sltDataChanged);
    }
    connect(ui.btn_Ok, &QPushButton::clicked, this, &QvoSettingsDialog::sltOkPressed);
    connect(ui.btn_Cancel, &QPushButton::clicked, this, &QvoSettingsDialog::sltCancelPressed);
    connect(ui.btn_Apply, &QPushButton::clicked, this, &QvoSettingsDialog::sltApplyPressed);
    if (projectType() == QvoWexProject::ServerProject)
        connect(ui.btn_Browse, &QPushButton::clicked, this, &QvoSettingsDialog::sltBrowsePressed);
    connect(ui.btn_Help, &QPushButton::clicked, this, &QvoSettingsDialog::sltHelpRequested);
    connect(ui.tv_Navigate, &QWidget::customContextMenuRequested, this, &QvoSettingsDialog::sltShowMenuNavigate);
    connect(ui.tv_Details, &QWidget::customContextMenuRequested, this, &QvoSettingsDialog::sltShowMenuDetails);
    // Queued: expanding all emits these from inside the tree's layout, which
    // fitting the column would lay out again under its feet.
    connect(ui.tv_Browse, &QTreeView::collapsed, this, &QvoSettingsDialog::sltBrowseTreeChanged, Qt::QueuedConnection);
    connect(ui.tv_Browse, &QTreeView::expanded, this, &QvoSettingsDialog::sltBrowseTreeChanged, Qt::QueuedConnection);
    connect(ui.tv_Navigate, &QTreeView::collapsed, this, &QvoSettingsDialog::sltNavigateTreeChanged,
            Qt::QueuedConnection);
    connect(ui.tv_Navigate, &QTreeView::expanded, this, &QvoSettingsDialog::sltNavigateTreeChanged,
            Qt::QueuedConnection);
    connect(ui.btn_Import, &QPushButton::clicked, this, &QvoSettingsDialog::sltImportPressed);
}

void QvoSettingsDialog::cleanup()
{
    releaseBrowser();
    QvoSettingsDetailsProxyModel* details = detailsModel();
    // The view must not reach the delegate or the models once they are gone.
    ui.tv_Details->setItemDelegateForColumn(1, nullptr);
    delete m_pDelegate;
    m_pDelegate = nullptr;
    for (QAction* action : {m_pActAddSetting, m_pActAddFolder, m_pActDeleteFolder, m_pActDeleteSetting,
                            m_pActSetDescription, m_pActSetFlags, m_pActSetValueType})
        delete action;
    setViewModel(ui.tv_Details, nullptr);
    delete details;
    QAbstractItemModel* navigation = ui.tv_Navigate->model();
    setViewModel(ui.tv_Navigate, nullptr);
    delete navigation;
}

QvoSettingsDetailsProxyModel* QvoSettingsDialog::detailsModel() const
{
    return qobject_cast<QvoSettingsDetailsProxyModel*>(ui.tv_Details->model());
}

void QvoSettingsDialog::sltSetDetailsModel(QAbstractItemModel* pModel)
{
    QAbstractItemModel* previous = ui.tv_Details->model();
    setViewModel(ui.tv_Details, pModel);
    ui.tv_Details->reset();
    fitDetails();
    connect(ui.tv_Details->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &QvoSettingsDialog::sltItemSelected);
    ui.lb_Description->clear();
    if (previous != pModel)
        delete previous;
}

bool QvoSettingsDialog::commitOpenEditor()
{
    m_bValueRefused = false;
    // Enter commits only after the default button has been pressed.
    if (QWidget* editor = ui.tv_Details->indexWidget(ui.tv_Details->currentIndex()))
        emit m_pDelegate->commitData(editor);
    return !m_bValueRefused;
}

void QvoSettingsDialog::sltValueRefused(const QString& reason)
{
    m_bValueRefused = true;
    sltErrorMessage(tr("Not stored: %1").arg(reason), true);
    m_bShowingRefusal = true;
    // Refused as the current cell moves on: the new cell's description
    // waits until the user has seen why.
    m_bKeepRefusal = true;
    QTimer::singleShot(0, this, [this]() { m_bKeepRefusal = false; });
}

void QvoSettingsDialog::fitDetails()
{
    ui.tv_Details->resizeColumnToContents(0);
    ui.tv_Details->resizeColumnToContents(1);
    ui.tv_Details->resizeRowsToContents();
}

void QvoSettingsDialog::refreshDetails()
{
    if (!ui.tv_Details->model())
        return;
    // Resetting the view closes an editor left open over an old value.
    ui.tv_Details->reset();
    fitDetails();
    ui.lb_Description->clear();
}

void QvoSettingsDialog::sltItemSelected(const QModelIndex& index)
{
    if (!index.isValid() || m_bKeepRefusal)
        return;
    showDescription(index);
}

void QvoSettingsDialog::showDescription(const QModelIndex& index)
{
    m_bShowingRefusal = false;
    ui.lb_Description->setPalette(QPalette());
    ui.lb_Description->setText(index.data(Qt::ToolTipRole).toString());
}

void QvoSettingsDialog::sltErrorMessage(const QString& message, bool bError)
{
    m_bShowingRefusal = false;
    QPalette palette = ui.lb_Description->palette();
    palette.setBrush(QPalette::WindowText, QBrush(bError ? Qt::red : Qt::darkGreen, Qt::SolidPattern));
    ui.lb_Description->setPalette(palette);
    ui.lb_Description->setForegroundRole(QPalette::WindowText);
    ui.lb_Description->setText(message);
}

void QvoSettingsDialog::sltOkPressed()
{
    // The dialog stays open over a refused value, saying why.
    if (!commitOpenEditor())
        return;
    if (!saveSettings())
        return;
    accept();
}

void QvoSettingsDialog::sltApplyPressed()
{
    commitOpenEditor();
    if (saveSettings())
        ui.btn_Apply->setEnabled(false);
}

// A settings file that could not be written is told, and the dialog stays
// open: the edits are kept in the project for a later save.
bool QvoSettingsDialog::saveSettings()
{
    if (!m_pSettingsModel)
        return true;
    m_pSettingsModel->saveChanges();
    if (!m_pProject || m_pProject->saveSettingsToCurrentDir())
        return true;
    QvoDialogs::warning(this, tr("Save failed"),
                        tr("These files could not be written:\n%1").arg(m_pProject->saveErrors().join(QLatin1Char('\n'))));
    return false;
}

void QvoSettingsDialog::sltDataChanged()
{
    ui.btn_Apply->setEnabled(true);
    // A value stored after a refused one: the refusal is no longer news.
    if (m_bShowingRefusal)
    {
        m_bKeepRefusal = false;
        showDescription(ui.tv_Details->currentIndex());
    }
}

void QvoSettingsDialog::sltCancelPressed()
{
    if (m_pSettingsModel)
    {
        m_pSettingsModel->discardChanges();
        // Added or deleted folders and settings and changed descriptions are
        // in the tree itself: only the settings file brings them back.
        if (m_pSettingsModel->m_bModified && m_pProject)
            m_pProject->loadSettingsFromCurrentDir();
    }
    reject();
}

void QvoSettingsDialog::sltImportPressed()
{
    const QString path = QvoDialogs::getOpenFileName(this, tr("Select settings file to import"), QString(),
                                                     tr("ZEL Settings (*.zel.xml)"));
    if (path.isEmpty())
        return;
    if (!m_pSettingsModel)
        return;
    // Imported values pass the checks a typed value passes.
    const QvoSettingsModel::ImportOutcome outcome = m_pSettingsModel->importSettings(path, true);
    refreshDetails();
    const QString file = QDir::toNativeSeparators(path);
    if (!outcome.bSettingsFile)
        QvoDialogs::warning(this, tr("Import refused"),
                            tr("%1 could not be read as a settings file: nothing was imported.").arg(file));
    else if (!outcome.lstRefused.isEmpty())
        QvoDialogs::warning(this, tr("Values not imported"),
                            tr("%1 values of %2 were imported; these were not:\n%3")
                                .arg(outcome.iTaken)
                                .arg(file, outcome.lstRefused.join(QLatin1Char('\n'))));
    else if (outcome.iTaken == 0)
        QvoDialogs::warning(this, tr("Nothing imported"),
                            tr("%1 holds no setting of this project: nothing was imported.").arg(file));
}

void QvoSettingsDialog::sltHelpRequested()
{
    const QString page = projectType() == QvoWexProject::ServerProject ? QStringLiteral("server_configuration.htm")
                                                                       : QStringLiteral("client_configuration.htm");
    const QUrl url = QvoHelpPages::url(page);
    if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile()))
        sltErrorMessage(tr("The help page %1 is missing.").arg(url.toLocalFile()), true);
    else if (!QvoHelpPages::open(page))
        sltErrorMessage(tr("The help page %1 could not be opened.").arg(url.toString()), true);
}

void QvoSettingsDialog::sltBrowsePressed()
{
    if (m_pBrowser && m_pBrowser->isConnecting())
        cancelConnecting();
    else if (ui.splitter_Browse->isHidden())
        openBrowser();
    else
        closeBrowser();
}

void QvoSettingsDialog::openBrowser()
{
    // A browser whose outcome is still on its way shows once it comes.
    if (m_pBrowser)
    {
        if (ui.tv_Browse->model())
            showBrowser();
        return;
    }
    m_pBrowser = QvoServerBrowser::create(m_pProject, this);
    if (!m_pBrowser)
        return;
    connect(m_pBrowser, &QvoServerBrowser::newLog, this, &QvoSettingsDialog::sltErrorMessage);
    connect(m_pBrowser, &QvoServerBrowser::sigCallReturned, this, &QvoSettingsDialog::sltBrowserCallReturned,
            Qt::QueuedConnection);
    connect(m_pBrowser, &QvoServerBrowser::sigConnectFinished, this, &QvoSettingsDialog::sltBrowserConnected);
    // The error of an earlier attempt is no news of this one. The browser
    // connects with the saved settings.
    const QString url = m_pSettingsModel ? m_pSettingsModel->readSetting(g_strKeyServerUrl, false).toString()
                                         : QString();
    showDescription(QModelIndex());
    ui.lb_Description->setText(tr("Connecting to %1 ...\nCancel Connecting ends the attempt.").arg(url));
    ui.btn_Browse->setText(tr("Cancel Connecting"));
    m_pBrowser->beginConnect();
}

void QvoSettingsDialog::sltBrowserConnected(bool connected)
{
    ui.btn_Browse->setText(tr("Open Browser"));
    if (!connected)
    {
        // The messages of the failed connection stay on the description line.
        releaseBrowser();
        return;
    }
    setViewModel(ui.tv_Browse, m_pBrowser->addressSpaceModel());
    connect(ui.tv_Browse->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &QvoSettingsDialog::sltCurrentBrowseNodeChanged);
    m_pBrowser->browseRoot();
    ui.tv_Browse->resizeColumnToContents(0);
    if (m_pSettingsModel)
        m_pSettingsModel->setNamespaceArray(m_pBrowser->readNamespaceArray());
    refreshDetails();
    ui.lb_Description->clear();
    showBrowser();
}

void QvoSettingsDialog::cancelConnecting()
{
    releaseBrowser();
    ui.btn_Browse->setText(tr("Open Browser"));
    sltErrorMessage(tr("The connection attempt was cancelled."), false);
}

void QvoSettingsDialog::showBrowser()
{
    setViewModel(ui.tv_Attributes, m_pBrowser->attributesModel());
    setViewModel(ui.tv_References, m_pBrowser->referencesModel());
    ui.splitter_Browse->show();
    ui.btn_Browse->setText(tr("Close Browser"));
    const int settingsWidth = ui.splitter_Main->width();
    const QSize before = size();
    QvoScreenFit::resize(this, before.expandedTo(s_withBrowserSize));
    m_iBrowserWidthAdded = width() - before.width();
    // The settings keep their width; the browser gets what was added.
    const int total = ui.splitter_Main->width() + m_iBrowserWidthAdded;
    const int settingsShare = qMin(settingsWidth, total / 2);
    ui.splitter_Main->setSizes({settingsShare, total - settingsShare});
}

void QvoSettingsDialog::closeBrowser()
{
    if (ui.splitter_Browse->isHidden())
        return;
    // A call that waits for the server runs below this slot: the panel
    // closes once it has returned.
    if (m_pBrowser && m_pBrowser->isBusy())
    {
        m_bCloseBrowserPending = true;
        return;
    }
    m_bCloseBrowserPending = false;
    releaseBrowser();
    ui.splitter_Browse->hide();
    ui.btn_Browse->setText(tr("Open Browser"));
    ui.lb_Description->clear();
    resize(width() - m_iBrowserWidthAdded, height());
    m_iBrowserWidthAdded = 0;
}

void QvoSettingsDialog::releaseBrowser()
{
    if (!m_pBrowser)
        return;
    m_pBrowser->cancelConnect();
    disconnect(m_pBrowser, nullptr, this, nullptr);
    const QList<QAbstractItemView*> views{ui.tv_Browse, ui.tv_Attributes, ui.tv_References};
    for (QAbstractItemView* view : views)
        setViewModel(view, nullptr);
    // Ends the browser's session. The dialog may go before a waiting call
    // returns (destroyed from below that call): the browser is then no
    // longer its child and outlives it until the call is done.
    m_pBrowser->setParent(nullptr);
    m_pBrowser->deleteWhenIdle();
    m_pBrowser = nullptr;
}

void QvoSettingsDialog::done(int result)
{
    // An attempt to connect ends with the dialog; nothing of it runs below.
    if (m_pBrowser && m_pBrowser->isConnecting())
        cancelConnecting();
    if (m_pBrowser && m_pBrowser->isBusy())
    {
        m_iPendingResult = result;
        return;
    }
    QDialog::done(result);
}

void QvoSettingsDialog::sltBrowserCallReturned()
{
    // The caller of the call may have made the next one.
    if (m_pBrowser && m_pBrowser->isBusy())
        return;
    if (m_bCloseBrowserPending)
        closeBrowser();
    if (m_iPendingResult >= 0)
    {
        const int result = m_iPendingResult;
        m_iPendingResult = -1;
        QDialog::done(result);
    }
}

void QvoSettingsDialog::sltCurrentBrowseNodeChanged(const QModelIndex& selected, const QModelIndex&)
{
    if (!selected.isValid() || !m_pBrowser)
        return;
    m_pBrowser->showNode(selected);
    // Every column but the stretching last one fits its contents and header.
    for (QTreeView* view : {ui.tv_Attributes, ui.tv_References}) {
        const int columns = view->model() ? view->model()->columnCount() : 0;
        for (int column = 0; column + 1 < columns; ++column)
            view->resizeColumnToContents(column);
    }
}

void QvoSettingsDialog::sltBrowseTreeChanged()
{
    ui.tv_Browse->resizeColumnToContents(0);
}

void QvoSettingsDialog::sltNavigateTreeChanged()
{
    ui.tv_Navigate->resizeColumnToContents(0);
}
