// The main window's frame: docks, views, the central tab widget, action
// connections and the interface language.
#include "qvomainwindow.h"

#include "apptranslator.h"
#include "qvocolumnfit.h"
#include "qvologmodel.h"
#include "qvoresultview.h"
#include "qvotabwidget.h"
#include "qvotextbrowser.h"
#include "qvotracelevelcolumn.h"

#include <QAction>
#include <QActionGroup>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace
{
using W = QvoMainWindow;

// The address of an action member, not an action, so the table can be constant and exist before a
// window does. createActions walks it to fill the language group, and sltSettingsChangeLanguage
// walks it to find the file for the chosen action.
struct LanguageSpec
{
    QAction* Ui_MainWindow::*action;
    const char* translation;
};
const LanguageSpec s_languages[] = {
    {&Ui_MainWindow::m_pActLangEnglish, "uakelvo_en"},
    {&Ui_MainWindow::m_pActLangGerman, "uakelvo_de"},
    {&Ui_MainWindow::m_pActLangFrench, "uakelvo_fr"},
    {&Ui_MainWindow::m_pActLangJapanese, "uakelvo_jp"},
};

// A pane: a tool bar with the actions (null: a separator) above a view.
QWidget* toolBarPane(QWidget* parent, const QList<QAction*>& actions, QWidget* view, QToolBar** toolBarOut = nullptr)
{
    auto* pane = new QWidget(parent);
    auto* layout = new QVBoxLayout(pane);
    // Without this the style's default margins would leave a border between the dock's edge and
    // the view.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* toolBar = new QToolBar(pane);
    for (QAction* action : actions) {
        if (action)
            toolBar->addAction(action);
        else
            toolBar->addSeparator();
    }
    layout->addWidget(toolBar);
    // Adding the view to the layout makes the pane its parent, whatever parent it was created
    // with. The pane then deletes it.
    layout->addWidget(view);
    // For a caller that has more than actions to put on the bar, such as the label and spin box of
    // the details pane. The bar still belongs to the pane.
    if (toolBarOut)
        *toolBarOut = toolBar;
    return pane;
}
} // namespace

struct QvoMainWindow::DockSpec
{
    // createDockWindows stores the new dock through this pointer, and retranslateCustomUi compares
    // it to find the row of a dock.
    QDockWidget* QvoMainWindow::*member;
    // Source text, still untranslated: QT_TRANSLATE_NOOP marks it for the translation tools, and
    // tr() looks it up when the title is set.
    const char* title;
    // QMainWindow::saveState and restoreState recognise a dock by this name, so a changed name
    // loses the dock's place in layouts already saved. It is not translated and may differ from
    // the title: "Script Output" goes with "Debug Output Dock Widget".
    const char* objectName;
};

// In the order of creation, which is the order of the View menu.
const QVector<QvoMainWindow::DockSpec>& QvoMainWindow::dockSpecs()
{
    // Built on the first call and shared from then on. The rows hold no window's data, so one
    // table serves any instance.
    static const QVector<DockSpec> specs = {
        {&W::m_pConformanceDock, QT_TRANSLATE_NOOP("QvoMainWindow", "Conformance Units"), "Conformance Units Dock Widget"},
        {&W::m_pLibraryDock, QT_TRANSLATE_NOOP("QvoMainWindow", "Library"), "Library Dock Widget"},
        {&W::m_pProfileDock, QT_TRANSLATE_NOOP("QvoMainWindow", "Profiles"), "Profiles Dock Widget"},
        {&W::m_pResultsDock, QT_TRANSLATE_NOOP("QvoMainWindow", "Results"), "Results Dock Widget"},
        {&W::m_pClientTraceDock, QT_TRANSLATE_NOOP("QvoMainWindow", "Client Trace"), "Client Trace Dock Widget"},
        {&W::m_pTraceDock, QT_TRANSLATE_NOOP("QvoMainWindow", "Trace"), "Trace Dock Widget"},
        {&W::m_pOutputDock, QT_TRANSLATE_NOOP("QvoMainWindow", "Script Output"), "Debug Output Dock Widget"},
        {&W::m_pObjectsDock, QT_TRANSLATE_NOOP("QvoMainWindow", "Objects"), "Object Dock Widget"},
        {&W::m_pObjectPropertiesDock, QT_TRANSLATE_NOOP("QvoMainWindow", "Objects Properties"),
         "Object Properties Dock Widget"},
        {&W::m_pHelpDock, QT_TRANSLATE_NOOP("QvoMainWindow", "Help"), "Help Dock Widget"},
    };
    return specs;
}

// Needs the actions and menus of the form, and the output settings in m_appCfg and
// m_strOutputRefusal, to be in place. It must run before createActions: that connects the toggled
// signals of the record and auto-scroll actions, which are checked here before m_pClientTraceView
// exists.
void QvoMainWindow::createDockWindows()
{
    for (const DockSpec& spec : dockSpecs()) {
        auto* dock = new QDockWidget(tr(spec.title), this);
        dock->setObjectName(QLatin1String(spec.objectName));
        // The dock owns this action and keeps its text equal to the window title, so a title
        // translated later changes the menu entry as well.
        m_pMenuView->addAction(dock->toggleViewAction());
        // The rest of the function reaches the docks through these members, so this loop has to
        // come first.
        this->*spec.member = dock;
    }

    m_pTabWidget = new QvoTabWidget(this);
    m_pTabWidget->setObjectName(QStringLiteral("Central Widget"));
    m_pTabWidget->setMovable(true);
    m_pTabWidget->setTabsClosable(true);
    setCentralWidget(m_pTabWidget);
    // setCentralWidget schedules an earlier central widget for deletion, so the form's pointer is
    // moved to the widget now in use.
    centralwidget = m_pTabWidget;

    m_pProfileView = new QTreeView(this);
    m_pConformanceView = new QTreeView(this);
    // With this policy the view emits customContextMenuRequested, connected further down, instead
    // of handling the menu itself.
    m_pConformanceView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_pLibraryView = new QTreeView(this);
    m_pLibraryView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_pLibraryView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pLibraryView->setDragEnabled(true);
    m_pLibraryView->setAcceptDrops(true);
    m_pLibraryView->setDropIndicatorShown(true);
    // Limits drops to items dragged from this same view, and moves them instead of copying.
    m_pLibraryView->setDragDropMode(QAbstractItemView::InternalMove);
    m_pTraceView = new QTreeView(this);
    m_pTraceView->setAllColumnsShowFocus(true);

    // The path is used when script output is switched on and no refusal text has been recorded.
    // With either condition unmet, the widget is created without a path.
    if (m_appCfg.scriptOutput && m_strOutputRefusal.isEmpty())
        m_pOutputWidget = new QvoOutputWidget(m_appCfg.scriptOutputPath, this);
    else
        m_pOutputWidget = new QvoOutputWidget(this);
    m_pOutputWidget->setMaxEntries(10000);
    // Lines left out for a slow reader of the -o file: the run's results say
    // its Script Output is incomplete.
    connect(m_pOutputWidget, &QvoOutputWidget::sigIncomplete, this,
            [this](const QString& text) { addRunNote(QvoTestResult::Warning, text); });

    // Created without a parent; toolBarPane below puts it into a pane, which then owns it.
    m_pResultView = new QvoResultView(nullptr);
    connect(m_pResultView, &QvoResultView::sigOpenScriptFile, this, &QvoMainWindow::sltOpenScriptFile);

    m_pProfileDock->setWidget(m_pProfileView);
    m_pConformanceDock->setWidget(m_pConformanceView);
    m_pLibraryDock->setWidget(m_pLibraryView);
    m_pOutputDock->setWidget(m_pOutputWidget);
    m_pResultsDock->setWidget(toolBarPane(m_pResultsDock, {m_pActResultsClear}, m_pResultView));
    m_pHelpBrowser = new QvoTextBrowser(m_pHelpDock);
    m_pHelpDock->setWidget(m_pHelpBrowser);
    m_pTraceDock->setWidget(
        toolBarPane(m_pTraceDock, {m_pActTraceClear, m_pActTraceSaveAs, m_pActTraceSettings}, m_pTraceView));
    m_pObjectsView = new QTreeView(m_pObjectsDock);
    m_pObjectsDock->setWidget(m_pObjectsView);
    m_pObjectPropertiesView = new QTreeView(m_pObjectPropertiesDock);
    m_pObjectPropertiesDock->setWidget(m_pObjectPropertiesView);

    // Client trace pane. Checked before anything is connected, so no slot runs.
    m_pActClientTraceRecord->setChecked(true);
    m_pActClientTraceAutoScroll->setChecked(true);
    m_pClientTraceView = new QTreeView(this);
    m_pClientTraceView->setRootIsDecorated(false);
    m_pClientTraceView->setHeaderHidden(true);
    m_pClientTraceView->setAllColumnsShowFocus(true);
    // The selection looks the same when the view has no focus.
    QPalette palette = m_pClientTraceView->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    // palette is a changed copy, so the view takes on the new colours only when it is set back.
    m_pClientTraceView->setPalette(palette);
    // The null entry puts a separator between the recording actions and the filter. The window is
    // just a first parent: the splitter takes the pane over below.
    QWidget* clientTracePane =
        toolBarPane(this,
                    {m_pActClientTraceClear, m_pActClientTraceSaveAs, m_pActClientTraceAutoScroll,
                     m_pActClientTraceRecord, m_pActClientTracePause, nullptr, m_pActClientTraceSetFilter},
                    m_pClientTraceView);

    // Details pane.
    m_pExpandDepthSpinBox = new QSpinBox(this);
    // The minimum doubles as the special value: at -1 the box shows the text set next instead of a
    // number, and the slot connected to valueChanged receives -1. The values 0 to 999 show as
    // numbers. The box starts at 0.
    m_pExpandDepthSpinBox->setRange(-1, 999);
    m_pExpandDepthSpinBox->setSpecialValueText(QStringLiteral("Expand all"));
    m_pDetailsView = new QTreeView(this);
    m_pDetailsView->setRootIsDecorated(false);
    m_pDetailsView->setHeaderHidden(true);
    // One line a row: the view need not measure each of thousands of rows.
    m_pDetailsView->setUniformRowHeights(true);
    QToolBar* detailsToolBar = nullptr;
    // The bar starts empty because its first entries are widgets, not actions, and the order on
    // the bar is the order of adding.
    QWidget* detailsPane = toolBarPane(this, {}, m_pDetailsView, &detailsToolBar);
    detailsToolBar->addWidget(new QLabel(QStringLiteral("Expanding depth:"), detailsToolBar));
    detailsToolBar->addWidget(m_pExpandDepthSpinBox);
    detailsToolBar->addSeparator();
    detailsToolBar->addAction(m_pActClientDetailsTraceCollapseAll);
    detailsToolBar->addAction(m_pActClientDetailsTraceExpandAll);
    // layOutFirstDocks looks for a QSplitter as this dock's widget and gives three fifths of the
    // width to the first pane and two fifths to the second. Another kind of widget here would skip
    // that step, and swapped panes would swap the shares.
    auto* splitter = new QSplitter(Qt::Horizontal, m_pClientTraceDock);
    splitter->addWidget(clientTracePane);
    splitter->addWidget(detailsPane);
    m_pClientTraceDock->setWidget(splitter);

    // Each dock goes into its area, or tabbed onto a dock placed before it.
    const struct
    {
        QDockWidget* dock;
        Qt::DockWidgetArea area;
        QDockWidget* tabbedWith;
    } placement[] = {
        {m_pLibraryDock, Qt::LeftDockWidgetArea, nullptr},
        {m_pConformanceDock, Qt::LeftDockWidgetArea, m_pLibraryDock},
        {m_pProfileDock, Qt::LeftDockWidgetArea, m_pConformanceDock},
        {m_pResultsDock, Qt::BottomDockWidgetArea, nullptr},
        {m_pOutputDock, Qt::BottomDockWidgetArea, m_pResultsDock},
        {m_pClientTraceDock, Qt::BottomDockWidgetArea, m_pOutputDock},
        {m_pTraceDock, Qt::BottomDockWidgetArea, m_pClientTraceDock},
        {m_pObjectsDock, Qt::RightDockWidgetArea, nullptr},
        {m_pObjectPropertiesDock, Qt::RightDockWidgetArea, m_pObjectsDock},
        {m_pHelpDock, Qt::RightDockWidgetArea, m_pObjectPropertiesDock},
    };
    // The rows run in order because tabifyDockWidget needs its first dock to be in the layout
    // already. On the left, for example, Library is placed alone, Conformance Units is tabbed onto
    // it and Profiles onto Conformance Units, which makes one group of three tabs.
    for (const auto& place : placement) {
        addDockWidget(place.area, place.dock);
        if (place.tabbedWith)
            tabifyDockWidget(place.tabbedWith, place.dock);
    }

    m_pProfileView->setRootIsDecorated(false);
    m_pConformanceView->setRootIsDecorated(true);
    m_pLibraryView->setRootIsDecorated(true);
    for (QTreeView* view : {m_pProfileView, m_pConformanceView, m_pLibraryView}) {
        view->header()->hide();
        // A profile check repaints thousands of rows; fixed heights keep it fast.
        view->setUniformRowHeights(true);
    }

    m_pLogModel = new QvoLogModel(10000, Info, nullptr);
    // Set before the column calls below: a header has no sections until a model supplies columns,
    // and a width for a missing section is ignored. The view does not become the model's owner.
    m_pTraceView->setModel(m_pLogModel);
    // Starting widths for an empty view; the callback given to onFirstFill below fits the columns
    // again.
    m_pTraceView->setColumnWidth(0, 140);
    m_pTraceView->setColumnWidth(1, 60);
    qvoFitTraceLevelColumn(m_pTraceView);
    m_pTraceView->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    QvoColumnFit::onFirstFill(m_pTraceView, [this]() {
        // The level column is fitted after this general fit, so that its own width is the one that
        // stands.
        QvoColumnFit::fitAllButLast(m_pTraceView);
        qvoFitTraceLevelColumn(m_pTraceView);
    });
    m_pTraceView->setAlternatingRowColors(true);
    m_pTraceView->setRootIsDecorated(false);
    // Runs for any insertion, so the view jumps to the end even when the user has scrolled up to
    // read older rows.
    connect(m_pLogModel, &QAbstractItemModel::rowsInserted, m_pTraceView, &QAbstractItemView::scrollToBottom);

    connect(m_pConformanceView, &QWidget::customContextMenuRequested, this,
            &QvoMainWindow::sltConformanceContextMenuRequested);
    connect(m_pConformanceView, &QTreeView::expanded, this, &QvoMainWindow::sltConformanceViewExpanded);
    connect(m_pConformanceView, &QAbstractItemView::activated, this,
            QOverload<const QModelIndex&>::of(&QvoMainWindow::sltScriptTestActivated));
    connect(m_pLibraryView, &QWidget::customContextMenuRequested, this, &QvoMainWindow::sltLibContextMenuRequested);
    connect(m_pLibraryView, &QTreeView::expanded, this, &QvoMainWindow::sltLibViewExpanded);
    connect(m_pLibraryView, &QAbstractItemView::activated, this,
            QOverload<const QModelIndex&>::of(&QvoMainWindow::sltLibScriptActivated));
    // QTabWidget only reports the click on the close button; the tab stays until code removes it.
    connect(m_pTabWidget, &QTabWidget::tabCloseRequested, this, &QvoMainWindow::sltTabCloseRequest);
    // The index is -1 when the last tab goes, so the slot has to cope with a position that is no
    // tab.
    connect(m_pTabWidget, &QTabWidget::currentChanged, this, &QvoMainWindow::sltCurrentTabChanged);
    connect(m_pActClientTraceSetFilter, &QAction::triggered, this, &QvoMainWindow::sltClientTraceShowFilterDialog);
    connect(m_pExpandDepthSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &QvoMainWindow::sltClientDetailsTraceExpandToDepth);
    connect(m_pActClientDetailsTraceCollapseAll, &QAction::triggered, this,
            &QvoMainWindow::sltClientDetailsTraceCollapseAll);
    connect(m_pActClientDetailsTraceExpandAll, &QAction::triggered, this,
            &QvoMainWindow::sltClientDetailsTraceExpandAll);
    connect(m_pDetailsView, &QTreeView::expanded, this, &QvoMainWindow::sltClientDetailsTraceExpanded);
    // Opening and closing a node share one slot with the same argument, so the slot must ask the
    // view which of the two happened.
    connect(m_pDetailsView, &QTreeView::collapsed, this, &QvoMainWindow::sltClientDetailsTraceExpanded);
}

void QvoMainWindow::createActions()
{
    auto* languages = new QActionGroup(this);
    languages->setExclusive(true);
    for (const LanguageSpec& spec : s_languages)
        languages->addAction(this->*spec.action);
    // The group reports the chosen action in one signal for the four languages. It is sent on a
    // user's choice and not on setChecked, so ticking an entry from code loads no translation.
    connect(languages, &QActionGroup::triggered, this, &QvoMainWindow::sltSettingsChangeLanguage);

    using Slot = void (QvoMainWindow::*)();
    // These slots take no argument; connect drops the checked state that triggered carries. The
    // Slot type also picks the overload without parameters where a name has several.
    const struct
    {
        QAction* action;
        Slot slot;
    } triggered[] = {
        {m_pActNew, &W::sltFileNew},
        {m_pActOpen, &W::sltFileOpen},
        {m_pActSave, &W::sltFileSave},
        {m_pActHelpAbout, &W::sltHelpAbout},
        {m_pActHelpAboutQt, &W::sltHelpAboutQt},
        {m_pActHelpContents, &W::sltHelpContents},
        {m_pActHelpPlugins, &W::sltHelpPlugins},
        {m_pActStartCurrent, &W::sltStartCurrent},
        {m_pActStopRun, &W::sltStopRun},
        {m_pActTraceSaveAs, &W::sltTraceSaveAs},
        {m_pActTraceClear, &W::sltTraceClear},
        {m_pActTraceSettings, &W::sltTraceSettings},
        {m_pActStartDebugRun, &W::sltStartDebugRun},
        {m_pActRunToFirstError, &W::sltRunToFirstError},
        {m_pActProjectProperties, &W::sltProjectProperties},
        {m_pActAddNewLibFolder, &W::sltAddLibFolder},
        {m_pActAddNewLibScript, &W::sltAddNewLibScript},
        {m_pActDeleteLibNode, &W::sltDeleteLibNode},
        {m_pActDeleteTestCaseNode, &W::sltDeleteConformanceScript},
        {m_pActAddConformanceScript, &W::sltAddConformanceScript},
        {m_pActAddConformanceUnit, &W::sltAddConformanceUnit},
        {m_pActStartCurrentDebug, &W::sltStartCurrentDebug},
        {m_pActAddExistingLibScript, &W::sltAddExistingLibScript},
        {m_pActSaveAll, &W::sltFileSaveAll},
        {m_pActEditTestCaseProperties, &W::sltEditTestCaseProperties},
        {m_pActClientTraceClear, &W::sltClientTraceClear},
        {m_pActClientTraceSaveAs, &W::sltClientTraceSaveAs},
        {m_pActMoveUpConformanceNode, &W::sltMoveUpConformanceNode},
        {m_pActMoveDownConformanceNode, &W::sltMoveDownConformanceNode},
        {m_pActImportTestScript, &W::sltImportTestScript},
        {m_pActExportTestScript, &W::sltExportTestScript},
        {m_pActSortCurrentTestCaseFolder, &W::sltSortCurrentTestCaseFolder},
        {m_pActEditLibProperties, &W::sltEditLibScriptProperties},
        {m_pActSortCurrentLibFolder, &W::sltSortCurrentLibFolder},
        {m_pActSaveSelection, &W::sltSaveSelection},
        {m_pActLoadSelection, &W::sltLoadSelection},
        {m_pActDeleteConformanceUnit, &W::sltDeleteConformanceUnit},
        {m_pActImportCG, &W::sltImportConformanceGroup},
        {m_pActExportCG, &W::sltExportConformanceGroup},
        {m_pActFindTextDialog, &W::sltFindTextDialog},
        {m_pActFindNext, &W::sltFindNext},
    };
    for (const auto& connection : triggered)
        connect(connection.action, &QAction::triggered, this, connection.slot);

    using ToggleSlot = void (QvoMainWindow::*)(bool);
    // These slots need the new state. Unlike triggered, toggled is also sent when code changes the
    // check mark, so a setChecked call reaches them too.
    const struct
    {
        QAction* action;
        ToggleSlot slot;
    } toggled[] = {
        {m_pActClientTraceAutoScroll, &W::sltClientTraceAutoScroll},
        {m_pActClientTraceRecord, &W::sltClientTraceRecordToggled},
        {m_pActClientTracePause, &W::sltClientTracePauseToggled},
    };
    for (const auto& connection : toggled)
        connect(connection.action, &QAction::toggled, this, connection.slot);

    // Quitting goes through close() and so through the window's close event, the same way as its
    // title bar button.
    connect(m_pActQuit, &QAction::triggered, this, &QWidget::close);
    m_pActStartCurrent->setEnabled(true);

    // Ctrl+F and F3 work wherever the focus is.
    addAction(m_pActFindTextDialog);
    addAction(m_pActFindNext);

    // A fixed set of hidden entries is made once, and the array keeps them in menu order.
    // updateRecentProjectActions is called after the loop, when no element is left unset.
    for (int i = 0; i < QvoRecentProjects::MenuEntries; ++i) {
        auto* action = new QAction(this);
        action->setVisible(false);
        connect(action, &QAction::triggered, this, &QvoMainWindow::sltOpenRecentProject);
        m_pMenuRecentProjects->addAction(action);
        m_recentProjectActions[i] = action;
    }
    updateRecentProjectActions();
}

void QvoMainWindow::retranslateCustomUi()
{
    // Only these four docks follow a change of language.
    for (QDockWidget* W::*member : {&W::m_pProfileDock, &W::m_pConformanceDock, &W::m_pLibraryDock, &W::m_pResultsDock}) {
        // Rows are matched by member and not by position, so the table can be reordered freely.
        // For m_pResultsDock the match is the row titled "Results", whose source text goes through
        // tr() again.
        for (const DockSpec& spec : dockSpecs()) {
            if (spec.member == member)
                (this->*member)->setWindowTitle(tr(spec.title));
        }
    }
}

// The translation is loaded before the texts are set, because tr() looks a text up at the moment
// it is called. With the German action the second row matches and "uakelvo_de" is loaded. An
// action outside the table loads nothing, and the texts are set again from the current
// translation.
void QvoMainWindow::sltSettingsChangeLanguage(QAction* pAction)
{
    for (const LanguageSpec& spec : s_languages) {
        // Looked up in the working directory; a missing file keeps the texts.
        if (this->*spec.action == pAction)
            g_myappTranslator.load(QLatin1String(spec.translation));
    }
    // This covers the texts from the form. The docks are made in code and need the call after it.
    retranslateUi(this);
    retranslateCustomUi();
}
