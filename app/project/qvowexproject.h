#ifndef QVOWEXPROJECT_H
#define QVOWEXPROJECT_H

#include <QDir>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class QDomDocument;
class QDomElement;
class QModelIndex;
class QObject;
class QWidget;
class QvoAbstractProfileNode;
class QvoAbstractTestCase;
class QvoClientTraceInterface;
class QvoConformanceGroup;
class QvoConformanceModel;
class QvoConformanceUnit;
class QvoLibModel;
class QvoProfile;
class QvoProfileModel;
class QvoResultModel;
class QvoResultNode;
class QvoSettingsModel;
class QvoStorageEngineInterface;
class QvoTestCaseNode;
class QvoTreeNode;
struct QvoScriptLibDialogData;

// The open test project: its directory and file paths, the catalogue's data
// nodes (profiles, conformance groups and units, categories) kept by name,
// the models the windows show, and the state of the run in progress. It
// loads and saves the project directory as a whole:
//
//   settings file   the settings model, through the storage engine "QArbelPlugin"
//   uaprofiles.xml  the catalogue (written and read here)
//   libmodel.xml    the library tree, through the storage engine
//   results file    the results model's own file
//   selection file  the conformance model's selection
//   trace.dat       the client trace (client projects only)
//
// Everything kept by name lives in maps sorted by name, case-sensitively:
// conformance groups run, show and are saved in ascending name order.
class QvoWexProject : public QObject
{
    Q_OBJECT

public:
    enum ProjectType
    {
        ServerProject = 1,
        ClientProject = 2
    };

    struct Category
    {
        QString name;
        QString description;
    };

    // Makes the client-trace model (capacity, parent). Until one is
    // installed a project has none: server projects do not need it, and a
    // client project reports that its trace cannot be loaded and leaves
    // "trace.dat" alone.
    using ClientTraceFactory = std::function<QvoClientTraceInterface*(int capacity, QObject* parent)>;
    static void setClientTraceFactory(ClientTraceFactory factory);
    // The number of services a client trace keeps.
    static constexpr int ClientTraceCapacity = 10000;

    explicit QvoWexProject(QObject* parent = nullptr);
    ~QvoWexProject() override;

    QDir projectDirectory() const { return m_dirProject; }
    QString settingsFile() const { return m_strSettingsFile; }
    QString selectionFile() const { return m_strSelectionFile; }
    QString resultsFile() const { return m_strResultsFile; }
    int projectType() const { return m_iProjectType; }
    QString projectProfile() const { return m_strProjectProfile; }
    int majorVersion() const { return m_iMajorVersion; }
    int minorVersion() const { return m_iMinorVersion; }
    int revision() const { return m_iRevision; }
    int buildNumber() const { return m_iBuildNumber; }
    int scriptVersion() const { return m_iScriptVersion; }
    QvoAbstractTestCase* currentTestCase() const { return m_pCurrentTestCase; }
    bool isModified() const;

    QvoProfileModel* profileModel() const { return m_pProfileModel; }
    QvoConformanceModel* conformanceModel() const { return m_pConformanceModel; }
    QvoSettingsModel* settingsModel() const { return m_pSettingsModel; }
    QvoLibModel* libModel() const { return m_pLibModel; }
    QvoResultModel* resultModel() const { return m_pResultModel; }
    // Null until a client-trace model can be made.
    QvoClientTraceInterface* clientTraceModel() const { return m_pClientTraceModel; }

    const QMap<QString, QvoProfile*>& profiles() const { return m_mapProfiles; }
    const QMap<QString, QvoConformanceGroup*>& conformanceGroups() const { return m_mapGroups; }
    const QMap<QString, QvoConformanceUnit*>& conformanceUnits() const { return m_mapUnits; }
    const QMap<QString, Category>& categories() const { return m_mapCategories; }

    // The project directory becomes the folder that holds the settings file.
    void setSettingsFile(const QString& path);
    void setSelectionFile(const QString& path) { m_strSelectionFile = path; }
    // A selection file given as input (the command line's -l): read, and
    // never written by saveSelection().
    void setInputSelectionFile(const QString& path) { m_strInputSelection = path; }
    QString inputSelectionFile() const { return m_strInputSelection; }
    void setResultsFile(const QString& path) { m_strResultsFile = path; }
    // A run that does not keep the calls it records (an unattended run
    // without -k): loading and saving leave "trace.dat" as the user saved
    // it, also one that cannot be read, and the calls are no unsaved change.
    // Set before the project is loaded.
    void setClientTraceKept(bool kept) { m_bClientTraceKept = kept; }
    // A run that keeps its calls and closes itself (-c -k) rolls a full
    // trace over night after night: the earlier file it keeps is logged as
    // a Warning and leaves the run's exit code to its results.
    void setClientTraceRollsOver(bool rolls) { m_bClientTraceRollsOver = rolls; }
    // "trace.dat" in the project directory.
    QString clientTraceFile() const;
    // Writes the client trace to clientTraceFile() as a save of the project
    // does, whatever asks for it. False, with saveErrors(), when it was not
    // written.
    bool saveClientTraceFile();
    // How many earlier trace files are kept beside "trace.dat".
    static constexpr int EarlierTraceFilesKept = 5;
    // What the file at path is to the project of that settings file: its
    // settings file, catalogue, library tree or client trace, a file of its
    // script folders or of its certificate folder, or a certificate, key or
    // file of a certificate folder its settings name wherever it lies,
    // whether it is there yet or not; empty when it is none of these.
    // Results and selections are never read from these files nor written
    // over them.
    static QString ownFileRole(const QString& settingsFile, const QString& path);

    bool loadSettingsFromCurrentDir();
    // False, with saveErrors() naming the file and the reason, when the
    // settings file could not be written.
    bool saveSettingsToCurrentDir();
    // Runs the modal settings dialog on the settings model; Ok and Apply
    // save the settings file, Cancel drops what was not applied.
    void setOptions();
    // Loads the selection file; its entries that name nothing in the tree
    // are reported as warnings of the next run. A file that is there but
    // cannot be read whole is reported (file, line, column), nothing is
    // selected, and the file is kept under another name before a selection
    // is saved in its place.
    bool loadSelection();
    bool saveSelection();
    // Why path must be neither read nor written as the results file (or
    // the selection file): it is another of the project's files. Empty
    // when it is a file of its own.
    QString refusedAs(const QString& path, bool results) const;
    // What the last saveToCurrentDir() or saveSelection() could not write:
    // one line per file, naming it and the reason.
    QStringList saveErrors() const { return m_lstSaveErrors; }

    // The catalogue from or to a location "scheme://path"; only "xml" is
    // served. load() empties the project first, whatever the location.
    bool load(const QString& location);
    bool save(const QString& location) const;
    bool loadCsv(const QString& location);
    bool saveCsv(const QString& location) const;
    bool loadSql(const QString& host, const QString& database, const QString& user, const QString& password,
                 const QString& table);
    bool saveSql(const QString& host, const QString& database, const QString& user, const QString& password,
                 const QString& table) const;

    // The whole project from its directory. False when the directory or the
    // storage engine is missing, or when the settings file, the catalogue or
    // the library file cannot be read whole; the project is then left empty,
    // never half-open, and loadError() says which file and why.
    bool loadFromCurrentDir();
    QString loadError() const { return m_strLoadError; }
    // The whole project into its directory, each file through a temporary
    // file. False when any part fails; that part keeps its modified flag,
    // and each file not written is reported with the reason.
    //
    // A results file or client trace that could not be read whole when the
    // project was opened has been kept under another name by then (see
    // qvoKeepDamagedFile); one that could not be renamed is not written.
    bool saveToCurrentDir();
    // The results alone (the project's file, or -r).
    bool saveResultsFile();
    // Empties the models (but the library tree) and deletes the catalogue's
    // nodes; paths, type, profile and version numbers stay.
    void clear();

    // The catalogue file "uaprofiles.xml".
    bool saveXml(const QString& path, const QStringList& excludedCategories) const;
    bool loadXml(const QString& path);
    bool loadXml148(const QDomDocument& document);
    bool loadXmlOld(const QDomDocument& document);
    bool loadValue(const QDomElement& element, QVariant& value);

    // The profile "Standard UA Server", when there is one.
    QList<QvoProfile*> getSupportedProfiles() const;
    // Enters the profiles and all they include into the map; a profile
    // already there is not descended into again, so include cycles end.
    void recursiveAddSubProfiles(const QList<QvoProfile*>& profiles, QMap<QString, QvoProfile*>& collected) const;
    // The units of the supported profiles and all their sub-profiles, once each.
    QList<QvoConformanceUnit*> buildConformanceUnitList() const;

    // Editing the conformance tree from its context menu: each keeps the
    // "maintree" folder and the tree in step, asking its questions and
    // reporting its failures in message boxes.
    void addConformanceUnit(const QModelIndex& index);
    void deleteConformanceUnit(const QModelIndex& index);
    void addConformanceScript(const QModelIndex& index);
    void deleteConformanceScript(const QModelIndex& index);
    void editTestCaseProperties(const QModelIndex& index);
    bool moveUpConformanceNode(const QModelIndex& index);
    bool moveDownConformanceNode(const QModelIndex& index);
    bool sortCurrentTestCaseFolder(const QModelIndex& index);
    // A unit's test cases, its init and cleanup test cases included.
    static QList<const QvoTestCaseNode*> allTestCases(const QvoConformanceUnit* unit);

    // Library operations: the "library" folder and the library tree change
    // together. An invalid index stands for the top level.
    void addNewLibScript(const QModelIndex& index);
    void addLibFolder(const QModelIndex& index);
    void editLibScriptProperties(const QModelIndex& index);
    void deleteLibNode(const QModelIndex& index);
    bool sortCurrentLibraryFolder(const QModelIndex& index);
    void addExistingLibScript(const QModelIndex& index);

    // Export files "UaScriptExport" and "UaConformaceGroupExport". An empty
    // path asks for the file. Imports are outside input: names and file
    // names that would lead out of the "maintree" folder are refused.
    void exportTestScript(const QModelIndex& index);
    void importTestScript(const QModelIndex& index);
    // True when the file was written with every script of the group.
    bool exportConformanceGroup(const QModelIndex& index, const QString& path);
    // Reads and checks the whole file first: only a valid export replaces
    // the group's units. False, with error (when given) naming the file and
    // what was refused or not written, when the units were not imported.
    bool importConformanceGroup(const QModelIndex& index, const QString& path, bool silent, QString* error = nullptr);
    // The same for the first top-level group that accepts new units.
    // True also when the project has no such group: there is nothing to export.
    bool exportUserDefinedConformanceGroup(const QString& path);
    bool importUserDefinedConformanceGroup(const QString& path, QString* error = nullptr);

    // Runs every selected test case, framed by the library's "beforeTest.js"
    // and "afterTest.js", into a new run node of the results; returns when
    // the run has ended. It ends early only when asked (stopTest).
    void startDebugTest(bool suppressTimestamps);
    // The same, also ending after the first test case in which a script
    // threw or called addError.
    void startRunToError(bool suppressTimestamps);
    // Requests, read between test cases; the running test case is marked
    // Skipped and finishes its script.
    void stopTest();
    void stopCurrentUnit();
    void setErrorOccured();
    // The test cases a run of the selection would run, the units' init and
    // cleanup test cases included.
    int countSelectedTestCases() const;
    // A run of script files (-f): a run node of its own, where what they
    // record outside a test case goes until endRun.
    QvoResultNode* startScriptRun(bool suppressTimestamps);
    // A run of the selection that runs nothing (it cannot start, or nothing
    // is selected): its node, named as the run's would be, with what the
    // selection named that is not there, takes the findings until endRun.
    QvoResultNode* startEmptyRun(bool suppressTimestamps);
    void endRun() { m_pRunNode = nullptr; }
    // The node of the run under way or of the last run of script files,
    // while the results hold it; null without one.
    QvoResultNode* runNode() const { return m_pRunNode; }
    // Where a finding made outside any test case goes (the proxy's Warning
    // about a call between runs): the run node, or one made for it now.
    QvoResultNode* findingsNode(bool suppressTimestamps);

    // The run in progress; set and reset by the run loops.
    QvoAbstractTestCase* m_pCurrentTestCase = nullptr;
    bool m_bStopTest = false;
    bool m_bStopCurrentUnit = false;
    bool m_bErrorOccured = false;

private:
    struct RunContext;
    // The parent of the project's file dialogs: the window that owns it.
    QWidget* dialogParent() const;
    // Fills the record and runs the naming dialog; false when it is not
    // accepted, or without a location.
    bool runScriptDialog(QvoScriptLibDialogData& data, const QStringList& namesInUse, const QString& location,
                         bool isFolder) const;
    QString mainTreePath() const;
    // The absolute folder of a conformance row below "maintree", or empty
    // when the row's names do not make a path inside it.
    QString rowFolder(const QvoTreeNode* row) const;
    QvoTreeNode* conformanceRow(const QModelIndex& index) const;
    // The absolute path of a test case's script, or empty when its file
    // name leads out of "maintree".
    QString testScriptPath(const QvoTestCaseNode* testCase) const;
    // Renames a script file; false, after telling the user (a file in the
    // way by name, else the failure text), when it did not happen.
    bool renameScriptFile(const QString& oldPath, const QString& newPath, const QString& failure) const;
    // Where a new test case goes in a "Test Cases" folder: before the
    // unit's cleanup test case, else at the end.
    static int testCaseInsertPosition(const QvoTreeNode* folderRow);
    // The script text of a test case file below "maintree".
    bool readTestScript(const QString& fileName, QString& text) const;
    bool writeTestScript(const QString& fileName, const QString& text) const;
    // Writes the unit's init and cleanup scripts where they are missing;
    // the paths that could not be written.
    QStringList writeFrameScripts(const QvoConformanceUnit* unit) const;
    QvoTreeNode* userDefinedGroupRow() const;
    struct ImportedUnit;
    ImportedUnit readImportedUnit(const QDomElement& element, const QString& groupPath,
                                  const QMap<QString, QString>& otherFiles, QStringList& refused) const;
    // Adds a checked unit of an export and writes its scripts; the files
    // that could not be written are added to unwritten.
    void importConformanceUnit(const QModelIndex& groupIndex, const ImportedUnit& unit, QStringList& unwritten);
    QString libraryPath() const;
    void runLibraryScript(RunContext& run, const QString& fileName);
    void walkUnit(RunContext& run, QvoConformanceGroup* group, QvoConformanceUnit* unit);
    void runConformanceTestCase(RunContext& run, QvoConformanceGroup* group, QvoConformanceUnit* unit,
                                QvoTestCaseNode* testCase);
    void runTestCase(RunContext& run, QvoTestCaseNode* testCase, QvoResultNode* resultNode, const QString& folder);
    void reportUnmatchedSelection(RunContext& run);
    // The run's node, "Debug Run<n>", as the run under way.
    void startRunNode(RunContext& run);
    void finishRun(const QString& source);
    void skipCurrentTestCase();

    QvoStorageEngineInterface* storageEngine() const;
    bool hasProjectDirectory() const;
    bool mayWriteProjectDirectory() const;
    // The engine that writes the project's files; null, after adding to
    // saveErrors() why, when nothing may or can be written.
    QvoStorageEngineInterface* writingEngine();
    bool saveSettingsFile(QvoStorageEngineInterface* engine);
    bool refuseLoad(const QString& path, const QString& reason);
    // But the conformance model's: loading the selection clears that one.
    void clearModifiedFlags();
    QString projectFilePath(const QString& fileName) const;
    bool readCatalogue(const QDomDocument& document, bool currentFormat);
    void readConformanceGroups(const QDomElement& root, bool currentFormat);
    void readProfiles(const QDomElement& root);
    QvoConformanceUnit* readConformanceUnit(const QDomElement& element, bool currentFormat);
    QvoTestCaseNode* readTestCase(const QDomElement& element, bool currentFormat);
    // Files the node under its name; a node of the same name already filed
    // is kept for deletion, since groups and profiles may still refer to it.
    template <typename Node>
    void fileByName(QMap<QString, Node*>& map, Node* node);
    bool loadResults();
    bool loadClientTrace();
    bool saveClientTrace();
    bool writeClientTrace();
    // Renames a file that could not be read whole out of the way and says
    // so; false (reported too) when it cannot be renamed.
    bool keepDamagedFile(const QString& path, const QString& reason, const QString& source);
    // Why a project file that is a named pipe, a socket or a device is
    // refused, naming which it is.
    static QString notRegularText(const QString& path);
    // "<path> cannot be read whole (<reason>)."
    static QString damageText(const QString& path, const QString& reason);
    // Reports a file not written, naming the file and the reason, and adds
    // it to saveErrors().
    void reportNotWritten(const QString& path, const QString& reason);
    void deleteCatalogueNodes();

    QMap<QString, QvoProfile*> m_mapProfiles;
    QMap<QString, QvoConformanceGroup*> m_mapGroups;
    QMap<QString, QvoConformanceUnit*> m_mapUnits;
    QMap<QString, Category> m_mapCategories;
    // Nodes no map keeps, deleted with the catalogue: those a later one of
    // the same name displaced from a map, the units the editing operations
    // and imports add, and the test cases they remove (an editor may still
    // show one until the project closes).
    QList<QvoAbstractProfileNode*> m_listDisplacedNodes;

    QvoProfileModel* m_pProfileModel = nullptr;
    QvoConformanceModel* m_pConformanceModel = nullptr;
    QvoSettingsModel* m_pSettingsModel = nullptr;
    QvoLibModel* m_pLibModel = nullptr;
    QvoResultModel* m_pResultModel = nullptr;
    QvoClientTraceInterface* m_pClientTraceModel = nullptr;
    // See runNode(); forgotten when the results drop it.
    QvoResultNode* m_pRunNode = nullptr;

    QDir m_dirProject;
    QString m_strSettingsFile;
    QString m_strSelectionFile;
    QString m_strResultsFile;
    QString m_strLoadError;
    QStringList m_lstSaveErrors;
    bool m_bReadRefused = false;
    // Files that could not be read whole and are still in place, or that
    // are other files of the project: never written. The reason, or empty.
    QString m_strResultsWriteRefusal;
    QString m_strTraceWriteRefusal;
    bool m_bClientTraceKept = true;
    bool m_bClientTraceRollsOver = false;
    QString m_strDamagedSelection;
    QString m_strInputSelection;
    QStringList m_lstUnmatchedSelection;
    int m_iProjectType = ServerProject;
    QString m_strProjectProfile;
    int m_iMajorVersion = 0;
    int m_iMinorVersion = 0;
    int m_iRevision = 0;
    int m_iBuildNumber = 0;
    int m_iScriptVersion = 0;
};

#endif // QVOWEXPROJECT_H
