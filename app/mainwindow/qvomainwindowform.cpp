/*
 * Builds a main window's actions, menus, tool bars and status bar from constant tables and gives
 * them their translated texts. Rows refer to fields of Ui_MainWindow through pointers to members,
 * so the row that creates an object also finds it again later. setupUi works in dependent stages:
 * it creates and stores the objects, then places them by the order and container tables, and last
 * sets texts and connects slots. retranslateUi walks the action, menu and tool bar tables again,
 * so it can be repeated after a language change but needs setupUi to have run.
 */
#include "qvomainwindowform.h"

#include <QAction>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

namespace
{
using Ui = Ui_MainWindow;

// Fills the first two columns of a row from one name: ACT(m_pActNew) becomes &Ui::m_pActNew,
// "m_pActNew". Field and object name thus cannot drift apart, which matters because slots are
// later connected by object name.
#define ACT(name) &Ui::name, #name

// After the ACT pair the columns are text, tool tip, shortcut, icon and flags; a null pointer
// means the action has none of its own. QT_TRANSLATE_NOOP merely marks a text for the translation
// tools and leaves it unchanged, since this table is built at program start, before a translator
// can be installed. The row order is the order of creation and has no effect on menus or tool
// bars. Keep shortcuts distinct: when two active actions share one, Qt reports it as ambiguous and
// triggers neither.
const QVector<Ui::ActionSpec> s_actions = {
    {ACT(m_pActNew), QT_TRANSLATE_NOOP("MainWindow", "&New Project..."),
     QT_TRANSLATE_NOOP("MainWindow", "Create a new project"), QT_TRANSLATE_NOOP("MainWindow", "Ctrl+N"),
     ":/images/filenew.png", 0},
    {ACT(m_pActOpen), QT_TRANSLATE_NOOP("MainWindow", "&Open Project..."),
     QT_TRANSLATE_NOOP("MainWindow", "Open an existing project"), QT_TRANSLATE_NOOP("MainWindow", "Ctrl+O"),
     ":/images/fileopen.png", 0},
    {ACT(m_pActSave), QT_TRANSLATE_NOOP("MainWindow", "&Save"),
     QT_TRANSLATE_NOOP("MainWindow", "Save current script"), QT_TRANSLATE_NOOP("MainWindow", "Ctrl+S"),
     ":/images/filesave.png", 0},
    {ACT(m_pActImport), QT_TRANSLATE_NOOP("MainWindow", "&Import..."), nullptr, nullptr, nullptr, 0},
    {ACT(m_pActExport), QT_TRANSLATE_NOOP("MainWindow", "&Export..."), nullptr, nullptr, nullptr, 0},
    {ACT(m_pActQuit), QT_TRANSLATE_NOOP("MainWindow", "&Quit"), nullptr, nullptr, nullptr, 0},
    {ACT(m_pActLangEnglish), QT_TRANSLATE_NOOP("MainWindow", "English"), nullptr, nullptr, nullptr, Ui::Checkable},
    {ACT(m_pActLangGerman), QT_TRANSLATE_NOOP("MainWindow", "Deutsch"), nullptr, nullptr, nullptr,
     Ui::Checkable | Ui::Disabled},
    {ACT(m_pActLangJapanese), QT_TRANSLATE_NOOP("MainWindow", "国語"), nullptr, nullptr, nullptr,
     Ui::Checkable | Ui::Disabled},
    {ACT(m_pActHelpAbout), QT_TRANSLATE_NOOP("MainWindow", "About"), nullptr, nullptr, ":/images/help.png", 0},
    {ACT(m_pActHelpAboutQt), QT_TRANSLATE_NOOP("MainWindow", "About Qt"), nullptr, nullptr, ":/images/qt-logo.png",
     0},
    {ACT(m_pActHelpContents), QT_TRANSLATE_NOOP("MainWindow", "Contents"), nullptr, nullptr, ":/images/help.png", 0},
    {ACT(m_pActUndo), QT_TRANSLATE_NOOP("MainWindow", "&Undo"), nullptr, QT_TRANSLATE_NOOP("MainWindow", "Ctrl+Z"),
     ":/images/undo.png", 0},
    {ACT(m_pActRedo), QT_TRANSLATE_NOOP("MainWindow", "&Redo"), nullptr, QT_TRANSLATE_NOOP("MainWindow", "Ctrl+Y"),
     ":/images/redo.png", 0},
    {ACT(m_pActCut), QT_TRANSLATE_NOOP("MainWindow", "Cu&t"), nullptr, QT_TRANSLATE_NOOP("MainWindow", "Ctrl+X"),
     ":/images/d_editcut.png", 0},
    {ACT(m_pActCopy), QT_TRANSLATE_NOOP("MainWindow", "&Copy"), nullptr, QT_TRANSLATE_NOOP("MainWindow", "Ctrl+C"),
     ":/images/d_editcopy.png", 0},
    {ACT(m_pActPaste), QT_TRANSLATE_NOOP("MainWindow", "&Paste"), nullptr, QT_TRANSLATE_NOOP("MainWindow", "Ctrl+V"),
     ":/images/d_editpaste.png", 0},
    {ACT(m_pActHelpPlugins), QT_TRANSLATE_NOOP("MainWindow", "Plugins"), nullptr, nullptr, nullptr, 0},
    {ACT(m_pActLangFrench), QT_TRANSLATE_NOOP("MainWindow", "Français"), nullptr, nullptr, nullptr,
     Ui::Checkable | Ui::Disabled},
    {ACT(m_pActStartCurrent), QT_TRANSLATE_NOOP("MainWindow", "Start current script"),
     QT_TRANSLATE_NOOP("MainWindow", "Start current script"), QT_TRANSLATE_NOOP("MainWindow", "Ctrl+F5"),
     ":/images/playcurrent.png", 0},
    {ACT(m_pActStopRun), QT_TRANSLATE_NOOP("MainWindow", "Stop run"), QT_TRANSLATE_NOOP("MainWindow", "Stop run"),
     QT_TRANSLATE_NOOP("MainWindow", "Shift+F5"), ":/images/stop.png", Ui::Disabled},
    {ACT(m_pActTraceSaveAs), QT_TRANSLATE_NOOP("MainWindow", "Save trace as..."), nullptr, nullptr,
     ":/images/filesave.png", 0},
    {ACT(m_pActTraceClear), QT_TRANSLATE_NOOP("MainWindow", "Clear trace"), nullptr, nullptr,
     ":/images/editdelete.png", 0},
    {ACT(m_pActTraceSettings), QT_TRANSLATE_NOOP("MainWindow", "Trace settings"), nullptr, nullptr,
     ":/images/project.png", 0},
    {ACT(m_pActStartDebugRun), QT_TRANSLATE_NOOP("MainWindow", "Start Debug Run"), nullptr, nullptr,
     ":/images/playdebug.png", 0},
    {ACT(m_pActRunToFirstError), QT_TRANSLATE_NOOP("MainWindow", "Run to first error"),
     QT_TRANSLATE_NOOP("MainWindow", "Run selected scripts until an error occurs"), nullptr,
     ":/images/playtoerror.png", 0},
    {ACT(m_pActProjectProperties), QT_TRANSLATE_NOOP("MainWindow", "Settings ..."),
     QT_TRANSLATE_NOOP("MainWindow", "Project Settings"), nullptr, nullptr, 0},
    {ACT(m_pActAddNewLibFolder), QT_TRANSLATE_NOOP("MainWindow", "New Folder..."), nullptr, nullptr, nullptr, 0},
    {ACT(m_pActAddNewLibScript), QT_TRANSLATE_NOOP("MainWindow", "New Script..."), nullptr, nullptr, nullptr, 0},
    {ACT(m_pActDeleteLibNode), QT_TRANSLATE_NOOP("MainWindow", "Delete"), nullptr, nullptr, nullptr, 0},
    {ACT(m_pActDeleteTestCaseNode), QT_TRANSLATE_NOOP("MainWindow", "Delete"), nullptr, nullptr,
     ":/images/editdelete.png", 0},
    {ACT(m_pActAddConformanceScript), QT_TRANSLATE_NOOP("MainWindow", "Add Script ..."), nullptr, nullptr, nullptr,
     0},
    {ACT(m_pActAddConformanceUnit), QT_TRANSLATE_NOOP("MainWindow", "Add Conformance Unit ..."),
     QT_TRANSLATE_NOOP("MainWindow", "Add Conformance Unit"), nullptr, nullptr, 0},
    {ACT(m_pActStartCurrentDebug), QT_TRANSLATE_NOOP("MainWindow", "Start current script in debugger"),
     QT_TRANSLATE_NOOP("MainWindow", "Start current script in debugger"), QT_TRANSLATE_NOOP("MainWindow", "F5"),
     ":/images/playcurrentdebug.png", 0},
    {ACT(m_pActAddExistingLibScript), QT_TRANSLATE_NOOP("MainWindow", "Existing Script..."), nullptr, nullptr,
     nullptr, 0},
    {ACT(m_pActSaveAll), QT_TRANSLATE_NOOP("MainWindow", "Save All"),
     QT_TRANSLATE_NOOP("MainWindow", "Save all open scripts and all changes in the project"), nullptr,
     ":/images/filesaveall.png", 0},
    {ACT(m_pActResultsClear), QT_TRANSLATE_NOOP("MainWindow", "Clear results"), nullptr, nullptr,
     ":/images/editdelete.png", 0},
    {ACT(m_pActEditTestCaseProperties), QT_TRANSLATE_NOOP("MainWindow", "Edit Properties..."),
     QT_TRANSLATE_NOOP("MainWindow", "Edit Properties"), nullptr, ":/images/edit.png", 0},
    {ACT(m_pActClientTraceClear), QT_TRANSLATE_NOOP("MainWindow", "Clear client trace"),
     QT_TRANSLATE_NOOP("MainWindow", "Clear client trace"), nullptr, ":/images/editdelete.png", 0},
    {ACT(m_pActClientTraceSaveAs), QT_TRANSLATE_NOOP("MainWindow", "Save client trace as..."),
     QT_TRANSLATE_NOOP("MainWindow", "Save client trace as"), nullptr, ":/images/filesave.png", 0},
    {ACT(m_pActClientTraceAutoScroll), QT_TRANSLATE_NOOP("MainWindow", "Switch auto scroll"),
     QT_TRANSLATE_NOOP("MainWindow", "Switch auto scroll"), nullptr, ":/images/dbgrun.png", Ui::Checkable},
    {ACT(m_pActClientDetailsTraceCollapseAll), QT_TRANSLATE_NOOP("MainWindow", "Collapse all"),
     QT_TRANSLATE_NOOP("MainWindow", "Collapses all expanded items"), nullptr, ":/images/collapseall.png", 0},
    {ACT(m_pActClientDetailsTraceExpandAll), QT_TRANSLATE_NOOP("MainWindow", "Expand all"),
     QT_TRANSLATE_NOOP("MainWindow", "Expands all expandable items"), nullptr, ":/images/expandall.png", 0},
    {ACT(m_pActClientTraceSetFilter), QT_TRANSLATE_NOOP("MainWindow", "Change filter settings"),
     QT_TRANSLATE_NOOP("MainWindow", "Change filter settings"), nullptr, ":/images/filter.png", 0},
    {ACT(m_pActClientTraceRecord), QT_TRANSLATE_NOOP("MainWindow", "Record Client Trace"), nullptr, nullptr,
     ":/images/record.png", Ui::Checkable},
    {ACT(m_pActClientTracePause), QT_TRANSLATE_NOOP("MainWindow", "Pause Recording"), nullptr, nullptr,
     ":/images/pause_record.png", Ui::Checkable},
    {ACT(m_pActMoveUpConformanceNode), QT_TRANSLATE_NOOP("MainWindow", "Move Up"), nullptr, nullptr,
     ":/images/arrow_up.png", 0},
    {ACT(m_pActMoveDownConformanceNode), QT_TRANSLATE_NOOP("MainWindow", "Move Down"), nullptr, nullptr,
     ":/images/arrow_down.png", 0},
    {ACT(m_pActImportTestScript), QT_TRANSLATE_NOOP("MainWindow", "Import existing..."), nullptr, nullptr, nullptr,
     0},
    {ACT(m_pActExportTestScript), QT_TRANSLATE_NOOP("MainWindow", "Export script..."), nullptr, nullptr, nullptr, 0},
    {ACT(m_pActSortCurrentTestCaseFolder), QT_TRANSLATE_NOOP("MainWindow", "Sort testcases"), nullptr, nullptr,
     ":/images/sort.png", 0},
    {ACT(m_pActEditLibProperties), QT_TRANSLATE_NOOP("MainWindow", "Edit Properties..."), nullptr, nullptr,
     ":/images/edit.png", 0},
    {ACT(m_pActFindTextDialog), QT_TRANSLATE_NOOP("MainWindow", "Find"),
     QT_TRANSLATE_NOOP("MainWindow", "Find text  in current script"), QT_TRANSLATE_NOOP("MainWindow", "Ctrl+F"),
     nullptr, 0},
    {ACT(m_pActFindNext), QT_TRANSLATE_NOOP("MainWindow", "Find Next"),
     QT_TRANSLATE_NOOP("MainWindow", "Jump to next match "), QT_TRANSLATE_NOOP("MainWindow", "F3"), nullptr, 0},
    {ACT(m_pActSortCurrentLibFolder), QT_TRANSLATE_NOOP("MainWindow", "Sort"),
     QT_TRANSLATE_NOOP("MainWindow", "Sort children alphabetically"), nullptr, ":/images/sort.png", 0},
    {ACT(m_pActSaveSelection), QT_TRANSLATE_NOOP("MainWindow", "Save Selection State..."),
     QT_TRANSLATE_NOOP("MainWindow", "Save the selection state for all test cases."), nullptr, nullptr, 0},
    {ACT(m_pActLoadSelection), QT_TRANSLATE_NOOP("MainWindow", "Load Selection State..."),
     QT_TRANSLATE_NOOP("MainWindow", "Load the selection state for all test cases."), nullptr, nullptr, 0},
    {ACT(m_pActDeleteConformanceUnit), QT_TRANSLATE_NOOP("MainWindow", "Delete"),
     QT_TRANSLATE_NOOP("MainWindow", "Delete Conformance Unit with all children."), nullptr,
     ":/images/editdelete.png", 0},
    {ACT(m_pActImportCG), QT_TRANSLATE_NOOP("MainWindow", "Import Conformance Group..."),
     QT_TRANSLATE_NOOP("MainWindow", "Import Conformance Group from backup file."), nullptr, nullptr, 0},
    {ACT(m_pActExportCG), QT_TRANSLATE_NOOP("MainWindow", "Export Conformance Group..."),
     QT_TRANSLATE_NOOP("MainWindow", "Export Conformance Group to backup file."), nullptr, nullptr, 0},
};

#undef ACT

// One row of the menu table. A row creates the menu and names its parent but does not show it
// anywhere; that takes an entry in s_menuBarOrder or a sub() entry in s_containers.
struct MenuSpec
{
    // The field that receives the new menu. Later rows may read it as their parent, so a parent's
    // row has to stand before those of its children: m_pMenuFile is stored before
    // m_pMenuRecentProjects asks for it.
    QMenu* Ui::*member;
    // Written out by hand here, without a macro, so renaming the field means changing this string
    // as well.
    const char* objectName;
    const char* title;
    QMenu* Ui::*parent; // null: the menu bar
};

// In the order of creation; the Recent Projects and Language menus are
// children of the File and View menus.
const MenuSpec s_menus[] = {
    {&Ui::m_pMenuFile, "m_pMenuFile", QT_TRANSLATE_NOOP("MainWindow", "&File"), nullptr},
    {&Ui::m_pMenuRecentProjects, "m_pMenuRecentProjects", QT_TRANSLATE_NOOP("MainWindow", "Recent Projects"),
     &Ui::m_pMenuFile},
    {&Ui::m_pMenuHelp, "m_pMenuHelp", QT_TRANSLATE_NOOP("MainWindow", "&Help"), nullptr},
    {&Ui::m_pMenuTest, "m_pMenuTest", QT_TRANSLATE_NOOP("MainWindow", "Test Run"), nullptr},
    {&Ui::m_pMenuProject, "m_pMenuProject", QT_TRANSLATE_NOOP("MainWindow", "Project"), nullptr},
    {&Ui::m_pMenuView, "m_pMenuView", QT_TRANSLATE_NOOP("MainWindow", "View"), nullptr},
    {&Ui::menuLanguage, "menuLanguage", QT_TRANSLATE_NOOP("MainWindow", "Language"), &Ui::m_pMenuView},
};

// An entry of a menu or tool bar: an action, a sub-menu, or (neither) a separator.
struct Entry
{
    // Tested before submenu, so an entry with both set would count as an action. A pointer to the
    // first field, &Ui::m_pActNew, still differs from a null member pointer, so that action is not
    // taken for a separator.
    QAction* Ui::*action;
    QMenu* Ui::*submenu;
};
// These three helpers keep the two pointers in their right places, so a table row reads as a plain
// list and cannot leave a half-filled entry by accident.
constexpr Entry act(QAction* Ui::*action) { return {action, nullptr}; }
constexpr Entry sub(QMenu* Ui::*menu) { return {nullptr, menu}; }
// Both pointers null is what setupUi's last branch recognises; it then makes a new separator
// action on the spot.
constexpr Entry separator() { return {nullptr, nullptr}; }

// The contents of one menu or one tool bar. Exactly one of the two target pointers is set in a
// row: menu is looked at first, and toolBar is dereferenced without a check when menu is null.
struct ContainerSpec
{
    QMenu* Ui::*menu;
    QToolBar* Ui::*toolBar;
    // Added from first to last, so this is the order the user sees.
    QVector<Entry> entries;
};

// One action may stand in several rows: m_pActSave is in the File menu and in the File tool bar as
// the same object, so disabling it or changing its text affects both places. An action in no row,
// such as m_pActUndo, is still created, but its shortcut can work only after some widget has been
// given the action. m_pMenuRecentProjects has no row of its own and leaves setupUi empty. The
// separators that end the View and Test Run rows stay hidden by QMenu's default until something
// follows them.
const ContainerSpec s_containers[] = {
    {&Ui::m_pMenuFile, nullptr,
     {act(&Ui::m_pActNew), act(&Ui::m_pActOpen), act(&Ui::m_pActSave), act(&Ui::m_pActSaveAll),
      sub(&Ui::m_pMenuRecentProjects), separator(), act(&Ui::m_pActQuit)}},
    {&Ui::m_pMenuView, nullptr, {sub(&Ui::menuLanguage), separator()}},
    {&Ui::menuLanguage, nullptr,
     {act(&Ui::m_pActLangEnglish), act(&Ui::m_pActLangGerman), act(&Ui::m_pActLangFrench),
      act(&Ui::m_pActLangJapanese)}},
    {&Ui::m_pMenuProject, nullptr,
     {act(&Ui::m_pActProjectProperties), act(&Ui::m_pActLoadSelection), act(&Ui::m_pActSaveSelection)}},
    {&Ui::m_pMenuTest, nullptr,
     {act(&Ui::m_pActStartCurrent), act(&Ui::m_pActStartCurrentDebug), act(&Ui::m_pActStopRun), separator(),
      act(&Ui::m_pActStartDebugRun), separator(), act(&Ui::m_pActRunToFirstError), separator()}},
    {&Ui::m_pMenuHelp, nullptr,
     {act(&Ui::m_pActHelpContents), separator(), act(&Ui::m_pActHelpPlugins), act(&Ui::m_pActHelpAbout),
      act(&Ui::m_pActHelpAboutQt)}},
    {nullptr, &Ui::m_pToolbarFile,
     {act(&Ui::m_pActNew), act(&Ui::m_pActOpen), act(&Ui::m_pActSave), act(&Ui::m_pActSaveAll)}},
    {nullptr, &Ui::m_pToolbarDebug,
     {act(&Ui::m_pActRunToFirstError), act(&Ui::m_pActStartDebugRun), act(&Ui::m_pActStartCurrent),
      act(&Ui::m_pActStartCurrentDebug), act(&Ui::m_pActStopRun)}},
};

// The menu bar's order differs from the order of creation.
QMenu* Ui::* const s_menuBarOrder[] = {&Ui::m_pMenuFile, &Ui::m_pMenuView, &Ui::m_pMenuProject, &Ui::m_pMenuTest,
                                       &Ui::m_pMenuHelp};

// One row of the tool bar table. The title becomes the window title, which QMainWindow shows in
// its pop-up list of tool bars, and the object name is what QMainWindow's saveState and
// restoreState identify a tool bar by.
struct ToolBarSpec
{
    QToolBar* Ui::*member;
    const char* objectName;
    const char* title;
};
// Rows are added to the top area in this order, so the File bar comes before the Debug bar.
const ToolBarSpec s_toolBars[] = {
    {&Ui::m_pToolbarFile, "m_pToolbarFile", QT_TRANSLATE_NOOP("MainWindow", "File")},
    {&Ui::m_pToolbarDebug, "m_pToolbarDebug", QT_TRANSLATE_NOOP("MainWindow", "Debug")},
};

// Looks a marked text up in the context used by the tables' QT_TRANSLATE_NOOP; with another
// context the lookup would miss and return the source text. Null gives an empty string, so for
// m_pActImport, which has neither tool tip nor shortcut, both are set to empty.
QString translated(const char* text)
{
    return text ? QCoreApplication::translate("MainWindow", text) : QString();
}
} // namespace

// The table is local to this source file, so other code reads it through here. The reference stays
// valid until program exit, but the vector is filled during static initialisation: don't call this
// from the initialiser of a global in another source file.
const QVector<Ui_MainWindow::ActionSpec>& Ui_MainWindow::actionSpecs()
{
    return s_actions;
}

// Meant to run once per form object, since a second call would create a second set of objects and
// overwrite the fields. Everything made here is owned by the window, directly or through a parent
// widget; the fields are plain pointers that dangle once the window is gone.
void Ui_MainWindow::setupUi(QMainWindow* window)
{
    // A name the caller has already given is kept.
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("MainWindow"));
    // Just a starting size; the caller can resize the window afterwards.
    window->resize(556, 376);

    // Actions come first because the container loop below reads their fields. A field without a
    // row would still be null there.
    for (const ActionSpec& spec : s_actions) {
        auto* action = new QAction(window);
        action->setObjectName(QLatin1String(spec.objectName));
        if (spec.icon) {
            QIcon icon;
            // One picture is given, for the normal, unchecked state. QIcon falls back to it for
            // the other states, so a checked m_pActClientTraceRecord shows the same image.
            icon.addFile(QLatin1String(spec.icon), QSize(), QIcon::Normal, QIcon::Off);
            action->setIcon(icon);
        }
        // The flags are separate bits. For m_pActLangGerman they are 1 | 2 = 3: 3 & 1 is non-zero,
        // so it is checkable, and 3 & 2 is non-zero, so it starts disabled. m_pActStopRun has 2
        // and is disabled but not checkable.
        action->setCheckable(spec.flags & Checkable);
        action->setEnabled(!(spec.flags & Disabled));
        // Stores the action in the field the row points to, which is how the container table and
        // retranslateUi reach it.
        this->*spec.member = action;
    }

    centralwidget = new QWidget(window);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    // The window takes ownership; setting another central widget later deletes this one and leaves
    // the field dangling.
    window->setCentralWidget(centralwidget);
    menubar = new QMenuBar(window);
    menubar->setObjectName(QStringLiteral("menubar"));
    // Provisional, as the window's layout places the bar once setMenuBar has run.
    menubar->setGeometry(QRect(0, 0, 555, 20));
    for (const MenuSpec& spec : s_menus) {
        // A null parent pointer in the row stands for the menu bar, which is why the bar is
        // created before this loop. The parent settles ownership only, not where the menu appears.
        QWidget* parent = spec.parent ? static_cast<QWidget*>(this->*spec.parent) : menubar;
        auto* menu = new QMenu(parent);
        menu->setObjectName(QLatin1String(spec.objectName));
        this->*spec.member = menu;
    }
    window->setMenuBar(menubar);

    m_pStatusbar = new QStatusBar(window);
    m_pStatusbar->setObjectName(QStringLiteral("m_pStatusbar"));
    window->setStatusBar(m_pStatusbar);
    for (const ToolBarSpec& spec : s_toolBars) {
        auto* toolBar = new QToolBar(window);
        toolBar->setObjectName(QLatin1String(spec.objectName));
        window->addToolBar(Qt::TopToolBarArea, toolBar);
        this->*spec.member = toolBar;
    }
    m_pToolbarDebug->setEnabled(true);

    // Puts the top-level menus on the bar through their menu actions. A menu left out of
    // s_menuBarOrder and of the container entries would exist without a way to open it.
    for (QMenu* Ui::*member : s_menuBarOrder)
        menubar->addAction((this->*member)->menuAction());
    for (const ContainerSpec& container : s_containers) {
        // The casts bring both branches to one type, as the conditional operator does not look for
        // a common base class. QMenu and QToolBar both show the actions of their widget's action
        // list, so the loop can fill either through QWidget.
        QWidget* widget = container.menu ? static_cast<QWidget*>(this->*container.menu)
                                         : static_cast<QWidget*>(this->*container.toolBar);
        // In the File menu's row the first four entries are actions, the fifth goes to the
        // sub-menu branch for Recent Projects, the sixth makes a separator and the seventh adds
        // Quit.
        for (const Entry& entry : container.entries) {
            if (entry.action) {
                widget->addAction(this->*entry.action);
            } else if (entry.submenu) {
                widget->addAction((this->*entry.submenu)->menuAction());
            } else {
                // A fresh action for each separator, since one action can hold only one position
                // in a widget. It belongs to the menu or tool bar, is kept in no field, and so is
                // not touched by retranslateUi.
                auto* separator = new QAction(widget);
                separator->setSeparator(true);
                widget->addAction(separator);
            }
        }
    }

    // Has to follow the creation loops, because it dereferences the field of each table row.
    retranslateUi(window);
    // Connects slots of the window named on_<object name>_<signal>, for example
    // on_m_pActSave_triggered, to the objects found by name. It must come after the names are set,
    // and a repeated call would connect the slots twice, making them run twice per signal.
    QMetaObject::connectSlotsByName(window);
}

// Replaces texts and shortcuts and leaves checked and enabled states alone. It also puts back the
// plain window title and the table's shortcuts, so a caller that changed these at run time has to
// apply its changes again.
void Ui_MainWindow::retranslateUi(QMainWindow* window)
{
    window->setWindowTitle(QCoreApplication::translate("MainWindow", "UA Kelvo"));
    for (const ActionSpec& spec : s_actions) {
        QAction* action = this->*spec.member;
        action->setText(translated(spec.text));
        // Without a tool tip of its own an action shows its text.
        action->setToolTip(translated(spec.toolTip));
        // Shortcuts go through translation too, so a language can supply its own keys. An empty
        // string gives an empty key sequence, which leaves the action without a shortcut.
        action->setShortcut(QKeySequence(translated(spec.shortcut)));
    }
    for (const MenuSpec& spec : s_menus)
        (this->*spec.member)->setTitle(translated(spec.title));
    for (const ToolBarSpec& spec : s_toolBars)
        (this->*spec.member)->setWindowTitle(translated(spec.title));
}
