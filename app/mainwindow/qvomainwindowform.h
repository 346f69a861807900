/*
 * Declares the form as a set of plain pointers, one for each widget or action, along with the row
 * type and flags of the action table. The pointers are null until setupUi creates the objects and
 * stores them; after that the window owns them and the form merely refers to them. retranslateUi
 * uses the same pointers and therefore comes second.
 */
#ifndef QVOMAINWINDOWFORM_H
#define QVOMAINWINDOWFORM_H

#include <QVector>

// Pointers need no more than these names; code that uses the objects has to include the Qt headers
// itself.
class QAction;
class QMainWindow;
class QMenu;
class QMenuBar;
class QStatusBar;
class QToolBar;
class QWidget;

// The main window's form: its sixty actions, menus, tool bars and status bar,
// built from the tables in the source file. Texts translate in the context
// "MainWindow".
class Ui_MainWindow
{
public:
    // Each action field's name is also its object name, so renaming one also changes which
    // on_..._... slots get connected.
    QAction* m_pActNew = nullptr;
    QAction* m_pActOpen = nullptr;
    QAction* m_pActSave = nullptr;
    QAction* m_pActImport = nullptr;
    QAction* m_pActExport = nullptr;
    QAction* m_pActQuit = nullptr;
    QAction* m_pActLangEnglish = nullptr;
    QAction* m_pActLangGerman = nullptr;
    QAction* m_pActLangJapanese = nullptr;
    QAction* m_pActHelpAbout = nullptr;
    QAction* m_pActHelpAboutQt = nullptr;
    QAction* m_pActHelpContents = nullptr;
    QAction* m_pActUndo = nullptr;
    QAction* m_pActRedo = nullptr;
    QAction* m_pActCut = nullptr;
    QAction* m_pActCopy = nullptr;
    QAction* m_pActPaste = nullptr;
    QAction* m_pActHelpPlugins = nullptr;
    QAction* m_pActLangFrench = nullptr;
    QAction* m_pActStartCurrent = nullptr;
    QAction* m_pActStopRun = nullptr;
    QAction* m_pActTraceSaveAs = nullptr;
    QAction* m_pActTraceClear = nullptr;
    QAction* m_pActTraceSettings = nullptr;
    QAction* m_pActStartDebugRun = nullptr;
    QAction* m_pActRunToFirstError = nullptr;
    QAction* m_pActProjectProperties = nullptr;
    QAction* m_pActAddNewLibFolder = nullptr;
    QAction* m_pActAddNewLibScript = nullptr;
    QAction* m_pActDeleteLibNode = nullptr;
    QAction* m_pActDeleteTestCaseNode = nullptr;
    QAction* m_pActAddConformanceScript = nullptr;
    QAction* m_pActAddConformanceUnit = nullptr;
    QAction* m_pActStartCurrentDebug = nullptr;
    QAction* m_pActAddExistingLibScript = nullptr;
    QAction* m_pActSaveAll = nullptr;
    QAction* m_pActResultsClear = nullptr;
    QAction* m_pActEditTestCaseProperties = nullptr;
    QAction* m_pActClientTraceClear = nullptr;
    QAction* m_pActClientTraceSaveAs = nullptr;
    QAction* m_pActClientTraceAutoScroll = nullptr;
    QAction* m_pActClientDetailsTraceCollapseAll = nullptr;
    QAction* m_pActClientDetailsTraceExpandAll = nullptr;
    QAction* m_pActClientTraceSetFilter = nullptr;
    QAction* m_pActClientTraceRecord = nullptr;
    QAction* m_pActClientTracePause = nullptr;
    QAction* m_pActMoveUpConformanceNode = nullptr;
    QAction* m_pActMoveDownConformanceNode = nullptr;
    QAction* m_pActImportTestScript = nullptr;
    QAction* m_pActExportTestScript = nullptr;
    QAction* m_pActSortCurrentTestCaseFolder = nullptr;
    QAction* m_pActEditLibProperties = nullptr;
    QAction* m_pActFindTextDialog = nullptr;
    QAction* m_pActFindNext = nullptr;
    QAction* m_pActSortCurrentLibFolder = nullptr;
    QAction* m_pActSaveSelection = nullptr;
    QAction* m_pActLoadSelection = nullptr;
    QAction* m_pActDeleteConformanceUnit = nullptr;
    QAction* m_pActImportCG = nullptr;
    QAction* m_pActExportCG = nullptr;
    QWidget* centralwidget = nullptr;
    QMenuBar* menubar = nullptr;
    QMenu* m_pMenuFile = nullptr;
    // Created and placed in the File menu by setupUi but left without entries.
    QMenu* m_pMenuRecentProjects = nullptr;
    QMenu* m_pMenuHelp = nullptr;
    QMenu* m_pMenuTest = nullptr;
    QMenu* m_pMenuProject = nullptr;
    QMenu* m_pMenuView = nullptr;
    QMenu* menuLanguage = nullptr;
    QStatusBar* m_pStatusbar = nullptr;
    QToolBar* m_pToolbarFile = nullptr;
    QToolBar* m_pToolbarDebug = nullptr;

    // Call once, with a non-null window, before using the pointers.
    void setupUi(QMainWindow* window);
    // Safe to repeat after a language change; the window passed gets the title, while the other
    // texts go to the stored objects.
    void retranslateUi(QMainWindow* window);

    // Bits to be combined in ActionSpec::flags, so a further flag would need the value 4.
    enum ActionFlag
    {
        Checkable = 1,
        // Stated as the exception, so that flags of 0 mean an ordinary enabled action.
        Disabled = 2
    };

    // One row of the action table; texts are untranslated sources.
    struct ActionSpec
    {
        // Names the field and not an object, so one static table can serve any form instance.
        QAction* Ui_MainWindow::*member;
        const char* objectName;
        const char* text;
        const char* toolTip;
        // Null for no shortcut; otherwise key text such as "Ctrl+N", parsed after translation.
        const char* shortcut;
        const char* icon;
        int flags;
    };
    // Needs no form instance, as the rows hold no created objects.
    static const QVector<ActionSpec>& actionSpecs();
};

#endif // QVOMAINWINDOWFORM_H
