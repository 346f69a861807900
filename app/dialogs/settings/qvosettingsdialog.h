#ifndef QVOSETTINGSDIALOG_H
#define QVOSETTINGSDIALOG_H

#include "ui_settingsdialog.h"

#include <QDialog>

class QAbstractItemModel;
class QAbstractItemView;
class QAction;
class QvoServerBrowser;
class QvoSettingsDelegate;
class QvoSettingsDetailsProxyModel;
class QvoSettingsModel;
class QvoSettingsNode;
class QvoWexProject;

// The project's settings dialog: a navigation tree of the settings folders,
// a table of the current folder's settings with an editor per value type, a
// description line, and for server-test projects the address-space browser
// panel from which NodeIds are dragged into settings. Ok and Apply save the
// settings file; Cancel drops pending values and reloads the file when the
// tree was changed. Context menus add, delete and describe folders and
// settings.
class QvoSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    // The model may be null: the dialog then changes nothing.
    QvoSettingsDialog(QvoSettingsModel* pModel, QvoWexProject* pProject, QWidget* parent = nullptr);
    ~QvoSettingsDialog() override;

public slots:
    // While a browser call waits (events are processed meanwhile, so Ok,
    // Cancel, Escape and the window's close button can arrive), the dialog
    // closes only once the call has returned.
    void done(int result) override;

private slots:
    void sltSetDetailsModel(QAbstractItemModel* pModel);
    void sltItemSelected(const QModelIndex& index);
    void sltOkPressed();
    void sltCancelPressed();
    void sltApplyPressed();
    void sltBrowsePressed();
    // Closes what waited for the browser's call: the panel, the dialog.
    void sltBrowserCallReturned();
    // The browser's attempt to connect has ended: the panel opens, or the
    // reasons stay on the description line.
    void sltBrowserConnected(bool connected);
    void sltDataChanged();
    void sltHelpRequested();
    void sltImportPressed();
    void sltShowMenuNavigate(const QPoint& pos);
    void sltShowMenuDetails(const QPoint& pos);
    void sltBrowseTreeChanged();
    void sltNavigateTreeChanged();
    void sltCurrentBrowseNodeChanged(const QModelIndex& selected, const QModelIndex& deselected);
    void sltAddSetting();
    void sltAddFolder();
    void sltDeleteFolder();
    void sltDeleteSetting();
    void sltSetDescription();
    void sltErrorMessage(const QString& message, bool bError);
    // An edited value of the wrong kind: the reason on the description line.
    void sltValueRefused(const QString& reason);
    void sltSetFlags();
    void sltSetValueType();

private:
    struct NewNodeTexts;

    void initialize();
    void setupConnections();
    void cleanup();
    // The value being edited goes to the pending values; false when it was
    // refused.
    bool commitOpenEditor();
    bool saveSettings();
    QvoSettingsDetailsProxyModel* detailsModel() const;
    // Shows the table's values afresh after they changed behind its back.
    void refreshDetails();
    void fitDetails();
    // The setting's description on the line, in the default colours.
    void showDescription(const QModelIndex& index);
    int projectType() const;
    // Starts the browser's connection; the panel opens once it stands.
    void openBrowser();
    void showBrowser();
    void cancelConnecting();
    void closeBrowser();
    // Detaches the browser from the panel and lets it go (ending an attempt
    // to connect): at once, or once a call of it that still waits has
    // returned.
    void releaseBrowser();

    void showMenu(QAbstractItemView* view, const QPoint& pos, bool onDetails);
    // Asks for a name and adds a node to the current folder; true when added.
    bool addNode(const NewNodeTexts& texts);
    bool confirmDelete(const QString& title, const QString& name);
    bool askNumber(const QString& title, const QString& label, int value, int minimum, int maximum, int& answer);
    QvoSettingsNode* menuNode() const;

    // One browser per opening of the panel; null while it is closed.
    QvoServerBrowser* m_pBrowser = nullptr;
    // Asked for while a browser call waited.
    bool m_bCloseBrowserPending = false;
    int m_iPendingResult = -1;
    // What opening the browser panel added to the dialog's width.
    int m_iBrowserWidthAdded = 0;
    QvoSettingsModel* m_pSettingsModel;
    QvoSettingsDelegate* m_pDelegate = nullptr;
    // The last commit of an editor was refused.
    bool m_bValueRefused = false;
    // The refusal's reason stays on the description line for this event.
    bool m_bKeepRefusal = false;
    // The description line shows a refusal, until a value is stored.
    bool m_bShowingRefusal = false;
    QvoWexProject* m_pProject;
    QAction* m_pActAddSetting = nullptr;
    QAction* m_pActAddFolder = nullptr;
    QAction* m_pActDeleteFolder = nullptr;
    QAction* m_pActDeleteSetting = nullptr;
    QAction* m_pActSetDescription = nullptr;
    // Which view opened the last context menu: the debug actions work on its node.
    bool m_bMenuOnDetails = false;
    QAction* m_pActSetFlags = nullptr;
    QAction* m_pActSetValueType = nullptr;
    Ui_SettingsDialog ui;
};

#endif // QVOSETTINGSDIALOG_H
