// Export files that carry test scripts and whole conformance groups from
// one project to another: "UaScriptExport" and "UaConformaceGroupExport".
// Script texts travel in "scriptsource" attributes.
#include "qvowexproject.h"

#include "qvoapplicationinterface.h"
#include "qvoconformancegroup.h"
#include "qvoconformancemodel.h"
#include "qvoconformanceunit.h"
#include "qvodialogs.h"
#include "qvoinputfile.h"
#include "qvoopendocuments.h"
#include "qvoprojectnames.h"
#include "qvosavefile.h"
#include "qvoscriptlibdialog.h"
#include "qvotestcasenode.h"
#include "qvotextfile.h"
#include "qvotreefolder.h"
#include "qvoxmlsupport.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamWriter>

namespace
{
// The macro only marks the texts for translation; tr() looks them up where they are used. Its
// context has to stay the class name, or tr() would not find the translation.
const char* const s_xmlFilter = QT_TRANSLATE_NOOP("QvoWexProject", "Xml File (*.xml)");
const char* const s_saveCaption = QT_TRANSLATE_NOOP("QvoWexProject", "Path for saving the xml file");
const char* const s_openCaption = QT_TRANSLATE_NOOP("QvoWexProject", "Xml File to import");
// Shared by the writers and readers of both export kinds, so that they agree on where a script's
// text is kept.
const QString s_strScriptSource = QStringLiteral("scriptsource");

// Line breaks and tabs inside attribute values are written as hexadecimal
// character references, so that a script keeps its lines through a
// reader's attribute-value normalisation. The writer escapes them
// decimally, and an "&" of the content always becomes "&amp;", so its
// references can be rewritten as they are.
QByteArray finishDocument(QXmlStreamWriter& xml, QByteArray& text)
{
    // Closes whatever elements are still open, the root among them, so this must be called once
    // and after the last element.
    xml.writeEndDocument();
    // The writer opens with a line break when no declaration comes first.
    while (text.startsWith('\n'))
        text.remove(0, 1);
    // A script "a", line break, tab, "b" leaves the writer as "a&#10;&#9;b" and is stored as
    // "a&#xa;&#x9;b". A script that itself contains the characters "&#10;" was written as
    // "&amp;#10;", which does not match and stays as it is.
    text.replace("&#10;", "&#xa;");
    text.replace("&#13;", "&#xd;");
    text.replace("&#9;", "&#x9;");
    return text;
}

void writeTestCase(QXmlStreamWriter& xml, const QString& elementName, const QvoTestCaseNode* testCase,
                   const QString& scriptSource)
{
    xml.writeEmptyElement(elementName);
    xml.writeAttribute(QStringLiteral("name"), qvoXmlText(testCase->name()));
    xml.writeAttribute(QStringLiteral("description"), qvoXmlText(testCase->description()));
    xml.writeAttribute(QStringLiteral("filename"), qvoXmlText(testCase->fileName()));
    xml.writeAttribute(QStringLiteral("checkedState"), testCase->activeState() ? QStringLiteral("1") : QStringLiteral("0"));
    xml.writeAttribute(s_strScriptSource, qvoXmlText(scriptSource));
}

// False for a file that cannot be opened as well as for one that is no XML; just the first is
// logged here, under the name given in source.
bool readDocument(const QString& path, const QString& source, QDomDocument& document)
{
    QByteArray bytes;
    if (!qvoReadInputFile(path, &bytes)) {
        qvoLog(Error, QvoWexProject::tr("Cannot open file %1").arg(path), source);
        return false;
    }
    return qvoParseBoundedXml(document, bytes);
}
} // namespace

// The name is checked before a path is built from it, so a name that is empty or leads out of the
// main tree opens no file. The caller cannot tell these cases from a failed read.
bool QvoWexProject::readTestScript(const QString& fileName, QString& text) const
{
    return !fileName.isEmpty() && qvoIsRelativePathInside(fileName)
        && qvoReadTextFile(QDir::cleanPath(mainTreePath() + QLatin1Char('/') + fileName), text);
}

// The counterpart of readTestScript, with the same check on the name. Missing folders on the way
// are created; if that fails, the write fails too and gives false. Existing files are not looked
// for here, so a caller that wants to keep one tests first, as writeFrameScripts does.
bool QvoWexProject::writeTestScript(const QString& fileName, const QString& text) const
{
    if (fileName.isEmpty() || !qvoIsRelativePathInside(fileName))
        return false;
    const QString path = QDir::cleanPath(mainTreePath() + QLatin1Char('/') + fileName);
    QDir().mkpath(QFileInfo(path).absolutePath());
    return qvoWriteTextFile(path, text);
}

void QvoWexProject::exportTestScript(const QModelIndex& index)
{
    const QString path = qvoAskSaveAsFile(dialogParent(), tr(s_saveCaption), QString(), tr(s_xmlFilter));
    QvoTreeNode* row = conformanceRow(index);
    const auto* testCase = row ? row->dataNodeAs<QvoTestCaseNode>() : nullptr;
    QString script;
    // A cancelled dialog, a row that is no test case and a script that cannot be read all end
    // here, before anything is written to the chosen path.
    if (path.isEmpty() || !testCase || !readTestScript(testCase->fileName(), script))
        return;

    QByteArray text;
    QXmlStreamWriter xml(&text);
    qvoStartXmlDocument(xml, QStringLiteral("UaScriptExport"), QStringLiteral("uascriptexport.xsd"));
    // importTestScript looks for exactly this element below the root and reads the same three
    // attributes. The root stays open until finishDocument.
    xml.writeEmptyElement(QStringLiteral("TestScriptInfo"));
    xml.writeAttribute(QStringLiteral("name"), qvoXmlText(testCase->name()));
    xml.writeAttribute(QStringLiteral("description"), qvoXmlText(testCase->description()));
    xml.writeAttribute(s_strScriptSource, qvoXmlText(script));
    qvoSaveFileContents(path, finishDocument(xml, text));
}

void QvoWexProject::importTestScript(const QModelIndex& index)
{
    const QString path = QvoDialogs::getOpenFileName(dialogParent(), tr(s_openCaption), QString(), tr(s_xmlFilter));
    if (path.isEmpty())
        return;
    QvoTreeNode* folderRow = conformanceRow(index);
    if (!folderRow) {
        QvoDialogs::warning(nullptr, tr("Internal error."), tr("importTestScript() pParentNode==0"));
        return;
    }
    const QString folderPath = folderRow->getPath();
    QDomDocument document;
    // The result just selects the wording of the refusal; the missing element below is what stops
    // the import.
    const bool read = readDocument(path, QStringLiteral("QvoWexProject::importTestScript"), document);
    const QDomElement info =
        document.firstChildElement(QStringLiteral("UaScriptExport")).firstChildElement(QStringLiteral("TestScriptInfo"));
    if (info.isNull()) {
        QvoDialogs::warning(nullptr, tr("Import refused"),
                            (read ? tr("The file \"%1\" is no script export; nothing was imported.")
                                  : tr("The file \"%1\" cannot be read as an XML file; nothing was imported."))
                                .arg(path));
        return;
    }

    // Name and description from the file are suggestions: the user sees them in the dialog and may
    // change them, so the code after it uses data and no longer the element.
    QvoScriptLibDialogData data;
    data.name = info.attribute(QStringLiteral("name"));
    data.description = info.attribute(QStringLiteral("description"));
    QStringList namesInUse;
    for (const QvoTreeNode* child : folderRow->getAllChildren())
        namesInUse << child->name();
    if (!runScriptDialog(data, namesInUse, rowFolder(folderRow), false))
        return;

    // The dialog accepts only a plain name, so the script lands in the folder shown.
    const QString fileName = folderPath + QLatin1Char('/') + data.name;
    writeTestScript(fileName, info.attribute(s_strScriptSource));
    m_pConformanceModel->addScript(index, data.name, fileName, data.description, testCaseInsertPosition(folderRow));
}

// A given path skips the dialog, which is how the user-defined group is exported without asking.
// True means that the file was saved and no existing script is missing from it.
bool QvoWexProject::exportConformanceGroup(const QModelIndex& index, const QString& requestedPath)
{
    const QString path = requestedPath.isEmpty()
        ? qvoAskSaveAsFile(dialogParent(), tr(s_saveCaption), QString(), tr(s_xmlFilter))
        : requestedPath;
    QvoTreeNode* row = conformanceRow(index);
    const auto* group = row ? row->dataNodeAs<QvoConformanceGroup>() : nullptr;
    if (path.isEmpty() || !group)
        return false;

    const bool server = m_iProjectType == ServerProject;
    // A script that is on disk but cannot be read would be exported empty:
    // the export is then incomplete. A script never written has nothing to lose.
    bool complete = true;
    // Returns the text for one "scriptsource" attribute and notes in complete whether something
    // was lost. The test case is written in either case, with an empty script if need be.
    const auto scriptOf = [this, &complete](const QvoTestCaseNode* testCase) {
        QString script;
        if (!readTestScript(testCase->fileName(), script)
            && QFileInfo::exists(QDir::cleanPath(mainTreePath() + QLatin1Char('/') + testCase->fileName())))
            complete = false;
        return script;
    };
    QByteArray text;
    QXmlStreamWriter xml(&text);
    qvoStartXmlDocument(xml, QStringLiteral("UaConformaceGroupExport"), QStringLiteral("uaconformacegroupexport.xsd"));
    // The group's own name is not part of the file. An import puts the units into whichever group
    // it is called for and builds their paths from that group.
    xml.writeStartElement(QStringLiteral("ConformanceUnits"));
    for (const QvoConformanceUnit* unit : group->conformanceUnits()) {
        xml.writeStartElement(QStringLiteral("ConformanceUnit"));
        xml.writeAttribute(QStringLiteral("name"), qvoXmlText(unit->name()));
        xml.writeAttribute(QStringLiteral("description"), qvoXmlText(unit->description()));
        // A unit without a category carries none; readers take a missing
        // attribute as empty.
        if (!unit->category().isEmpty())
            xml.writeAttribute(QStringLiteral("category"), qvoXmlText(unit->category()));
        xml.writeAttribute(QStringLiteral("used"), QStringLiteral("true"));
        if (unit->allowDeleting())
            xml.writeAttribute(QStringLiteral("editable"), QStringLiteral("true"));
        if (server && unit->initTestCase())
            writeTestCase(xml, QStringLiteral("InitTestCase"), unit->initTestCase(), scriptOf(unit->initTestCase()));
        // The test cases keep their order, and importConformanceUnit adds them in that same order.
        xml.writeStartElement(QStringLiteral("TestCases"));
        for (const QvoTestCaseNode* testCase : unit->testCaseList())
            writeTestCase(xml, QStringLiteral("TestCase"), testCase, scriptOf(testCase));
        xml.writeEndElement();
        if (server && unit->cleanupTestCase())
            writeTestCase(xml, QStringLiteral("CleanupTestCase"), unit->cleanupTestCase(), scriptOf(unit->cleanupTestCase()));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    // The file is saved even if a script is missing from it; false then tells the caller that it
    // is not a full copy.
    return qvoSaveFileContents(path, finishDocument(xml, text)) && complete;
}

// A unit of a group export, checked and ready to be written.
struct QvoWexProject::ImportedUnit
{
    struct TestCase
    {
        QString name;
        QString description;
        QString fileName; // inside "maintree", in the unit's "Test Cases" folder
        QString script;
        bool checked = true;
    };
    QString name;
    QString description;
    // Null where the file has no such element or the project is a client project. The import takes
    // just the script text from them; the frame cases' names and files come from the model.
    QDomElement init;
    QDomElement cleanup;
    QList<TestCase> testCases;
};

namespace
{
const QString& importSource()
{
    static const QString source = QStringLiteral("QvoWexProject::importConformanceGroup");
    return source;
}

// Every test case file of the units the tree shows, with the name of its unit.
QMap<QString, QString> unitsByFile(const QvoConformanceModel* model, const QvoTreeNode* exceptGroup,
                                   QList<const QvoTestCaseNode*>* replaced)
{
    // Maps each cleaned file name to the unit that uses it. Cleaning makes spellings such as
    // "a/./b.js" and "a/b.js" one key, which the lookups in readImportedUnit rely on.
    QMap<QString, QString> owners;
    for (const QvoTreeNode* groupRow : model->topLevelNodes()) {
        for (const QvoTreeNode* unitRow : groupRow->getAllChildren()) {
            const auto* unit = unitRow->dataNodeAs<QvoConformanceUnit>();
            if (!unit)
                continue;
            for (const QvoTestCaseNode* testCase : QvoWexProject::allTestCases(unit)) {
                // Files of the group about to be replaced do not count as taken, or a group could
                // not be imported over itself. Their test cases are collected instead, so that the
                // caller can close their tabs.
                if (groupRow == exceptGroup)
                    replaced->append(testCase);
                else
                    owners.insert(QDir::cleanPath(testCase->fileName()), unit->name());
            }
        }
    }
    return owners;
}
// Logged, shown unless silent, and handed to the caller; always false.
bool importFailed(const QString& title, const QString& text, bool silent, QString* error)
{
    // The log entry and the error text are produced in silent mode too; silent holds back just the
    // message box.
    qvoLog(Error, text, importSource());
    if (!silent)
        QvoDialogs::warning(nullptr, title, text);
    if (error)
        *error = text;
    return false;
}
} // namespace

// Works in stages: find the group, ask, read and check the file, then replace the units and write
// their scripts. A false result has two kinds of meaning: up to the check nothing has changed,
// while after it the group is already replaced and some scripts are missing. The error text tells
// them apart; it stays untouched on success, on cancel and when the index is no usable group.
bool QvoWexProject::importConformanceGroup(const QModelIndex& index, const QString& requestedPath, bool silent, QString* error)
{
    QvoTreeNode* groupRow = conformanceRow(index);
    // Empty both for a row that is no group and for a group whose name may not serve as a folder,
    // so one test covers the two.
    const QString groupFolder = groupRow && groupRow->dataNodeAs<QvoConformanceGroup>() ? rowFolder(groupRow) : QString();
    if (groupFolder.isEmpty())
        return false;
    QList<const QvoTestCaseNode*> replaced;
    // Must run while the old units are still in the tree: it sorts their test cases from those of
    // the other groups, and the paths of the old scripts are needed for the question and for
    // closing tabs.
    const QMap<QString, QString> otherFiles = unitsByFile(m_pConformanceModel, groupRow, &replaced);
    QStringList replacedScripts{groupFolder};
    for (const QvoTestCaseNode* testCase : replaced)
        replacedScripts << testScriptPath(testCase);
    // In silent mode the question is skipped and counts as agreed.
    if (!silent
        && QvoDialogs::question(nullptr, tr("About to import ConformanceUnits"),
                                tr("This will delete all the ConformanceUnits in this location before importing. Do you "
                                   "want to continue?")
                                    + qvoUnsavedDocumentsNote(replacedScripts),
                                QMessageBox::Yes | QMessageBox::Cancel)
            != QMessageBox::Yes)
        return false;
    const QString path = requestedPath.isEmpty()
        ? QvoDialogs::getOpenFileName(dialogParent(), tr(s_openCaption), QString(), tr(s_xmlFilter))
        : requestedPath;
    if (path.isEmpty())
        return false;

    // The whole file is read and checked before anything is replaced: a
    // file that is no export, or an entry that would write elsewhere, leaves
    // the group and the disk as they were.
    QStringList refused;
    // Reasons are gathered and not returned one at a time, so the user learns everything that is
    // wrong with the file from one message.
    QList<ImportedUnit> units;
    QDomDocument document;
    const bool read = readDocument(path, importSource(), document);
    const QDomElement unitsElement =
        document.firstChildElement(QStringLiteral("UaConformaceGroupExport")).firstChildElement(QStringLiteral("ConformanceUnits"));
    // At most one of the two applies, and an unreadable file is not also reported as a wrong
    // export. An export whose unit list is present but empty passes, and then leaves the group
    // empty.
    if (!read)
        refused << tr("It cannot be read as an XML file.");
    else if (unitsElement.isNull())
        refused << tr("It is no conformance group export.");
    QStringList unitNames;
    for (QDomElement element = unitsElement.firstChildElement(QStringLiteral("ConformanceUnit")); !element.isNull();
         element = element.nextSiblingElement(QStringLiteral("ConformanceUnit"))) {
        const QString name = element.attribute(QStringLiteral("name"));
        // Unit names become folder names, and a file system that ignores case would put "Unit" and
        // "unit" into one folder.
        if (unitNames.contains(name, Qt::CaseInsensitive))
            refused << tr("Conformance unit \"%1\" appears more than once.").arg(name);
        unitNames << name;
        units << readImportedUnit(element, groupRow->getPath(), otherFiles, refused);
    }
    // The last exit that leaves tree and disk unchanged; from here on the old units are gone.
    if (!refused.isEmpty())
        return importFailed(tr("Import refused"),
                            tr("The file \"%1\" was not imported; nothing was changed.\n").arg(path) + refused.join(QLatin1Char('\n')),
                            silent, error);

    // The former units go, with their folders and their tabs.
    qvoCloseDocuments(replacedScripts);
    QDir groupDirectory(groupFolder);
    m_pConformanceModel->deleteAllConformanceUnits(index, groupDirectory);
    // A failed script does not stop the import: the remaining units are still created, and the
    // paths are reported together at the end.
    QStringList unwritten;
    for (const ImportedUnit& unit : units)
        importConformanceUnit(index, unit, unwritten);
    if (!unwritten.isEmpty())
        return importFailed(tr("Import incomplete"),
                            tr("These scripts of \"%1\" could not be written:\n").arg(path) + unwritten.join(QLatin1Char('\n')),
                            silent, error);
    return true;
}

// One unit of an export with its test cases, each bound for the unit's
// "Test Cases" folder below the group; what may not be written is added
// to refused, naming the entry.
QvoWexProject::ImportedUnit QvoWexProject::readImportedUnit(const QDomElement& element, const QString& groupPath,
                                                            const QMap<QString, QString>& otherFiles, QStringList& refused) const
{
    // Touches neither disk nor tree. Its result may be used only if refused is still empty once
    // all units are read, since a refused entry is returned like the others.
    ImportedUnit unit;
    unit.name = element.attribute(QStringLiteral("name"));
    unit.description = element.attribute(QStringLiteral("description"));
    // The unit's name becomes a folder below the group's.
    if (!qvoIsPlainName(unit.name)) {
        refused << tr("Conformance unit \"%1\": its name is no folder name.").arg(unit.name);
        return unit;
    }
    const bool server = m_iProjectType == ServerProject;
    if (server) {
        unit.init = element.firstChildElement(QStringLiteral("InitTestCase"));
        unit.cleanup = element.firstChildElement(QStringLiteral("CleanupTestCase"));
    }
    // Every script gets its place from the target group: for group "G" and unit "U" this starts
    // with "G/U/", whatever folder the exporting project used.
    const QString folder = groupPath + QLatin1Char('/') + unit.name + QLatin1Char('/')
        + QvoConformanceModel::testCasesFolderName() + QLatin1Char('/');
    // The frame test cases' files are taken in a server project.
    QStringList files;
    // Reserving the two names keeps an ordinary test case from overwriting the unit's init or
    // cleanup script.
    if (server)
        files << folder + QvoConformanceModel::initTestCaseName() << folder + QvoConformanceModel::cleanupTestCaseName();
    const QDomElement testCases = element.firstChildElement(QStringLiteral("TestCases"));
    for (QDomElement entry = testCases.firstChildElement(QStringLiteral("TestCase")); !entry.isNull();
         entry = entry.nextSiblingElement(QStringLiteral("TestCase"))) {
        ImportedUnit::TestCase testCase;
        testCase.name = entry.attribute(QStringLiteral("name"));
        testCase.description = entry.attribute(QStringLiteral("description"));
        testCase.script = entry.attribute(s_strScriptSource);
        // A missing attribute counts as ticked; just an explicit "0" clears it.
        testCase.checked = entry.attribute(QStringLiteral("checkedState")) != QLatin1String("0");
        const QString given = QDir::cleanPath(entry.attribute(QStringLiteral("filename")));
        const QString entryName = tr("Test case \"%1\" of conformance unit \"%2\"").arg(testCase.name, unit.name);
        // Of the given path just the last part is used for the new place: "Old/U/Test
        // Cases/001.js" becomes "001.js" in the folder above. The full path is still checked
        // below, against leaving the main tree and against files of other units.
        const QString lastName = given.section(QLatin1Char('/'), -1);
        // The checks run from general to special and stop at the first that fits, so an entry
        // gives one reason. A script may be recorded elsewhere under a unit of the same name, but
        // its new place must not belong to a unit outside this group, nor to an earlier test case
        // of this unit, letter case ignored.
        testCase.fileName = folder + lastName;
        // A file name of another unit's script marks an export that is not
        // what it claims; the unit of the same name elsewhere is its origin.
        if (!qvoIsPlainName(testCase.name) || given.isEmpty() || !qvoIsRelativePathInside(given) || !qvoIsPlainName(lastName))
            refused << tr("%1: its file \"%2\" would leave the unit's folder.").arg(entryName, entry.attribute(QStringLiteral("filename")));
        else if (otherFiles.contains(given) && otherFiles.value(given) != unit.name)
            refused << tr("%1: its file \"%2\" belongs to conformance unit \"%3\".").arg(entryName, given, otherFiles.value(given));
        else if (otherFiles.contains(testCase.fileName))
            refused << tr("%1: its file \"%2\" belongs to conformance unit \"%3\".")
                           .arg(entryName, testCase.fileName, otherFiles.value(testCase.fileName));
        else if (files.contains(testCase.fileName, Qt::CaseInsensitive))
            refused << tr("%1: another test case of the unit has the file \"%2\".").arg(entryName, testCase.fileName);
        // Added for refused entries as well, so that a later entry with the same file is also
        // named.
        files << testCase.fileName;
        unit.testCases << testCase;
    }
    return unit;
}

// Runs after the whole file has passed its checks. Scripts that cannot be written are added to
// unwritten by full path, while the unit and its rows stay in the tree.
void QvoWexProject::importConformanceUnit(const QModelIndex& groupIndex, const ImportedUnit& imported, QStringList& unwritten)
{
    const bool server = m_iProjectType == ServerProject;
    QvoConformanceUnit* unit = nullptr;
    QModelIndex unitIndex;
    QModelIndex testCasesIndex;
    if (!m_pConformanceModel->addConformanceUnit(groupIndex, imported.name, imported.description, &unit, unitIndex,
                                                 testCasesIndex, server))
        return;
    // As in addConformanceUnit: the unit is not filed by name here, so the project keeps hold of
    // it through this list.
    m_listDisplacedNodes.append(unit);
    const auto write = [&](const QString& fileName, const QString& script) {
        if (!writeTestScript(fileName, script))
            unwritten << QDir::cleanPath(mainTreePath() + QLatin1Char('/') + fileName);
    };
    // The model gives the unit its init and cleanup cases if server is set. The file name is the
    // new unit's own, so the script goes there and not where the export had it.
    if (unit->initTestCase() && !imported.init.isNull())
        write(unit->initTestCase()->fileName(), imported.init.attribute(s_strScriptSource));
    QvoTreeNode* folderRow = QvoCheckTreeModel::nodeFromIndex(testCasesIndex);
    for (const ImportedUnit::TestCase& testCase : imported.testCases) {
        // Taken anew for each test case, as the folder grows: with two rows, the last being
        // cleanup, the first script goes to 1, the next to 2, and cleanup stays last. It has to be
        // read before addScript, because the same number then finds the new row for its tick.
        const int position = testCaseInsertPosition(folderRow);
        m_pConformanceModel->addScript(testCasesIndex, testCase.name, testCase.fileName, testCase.description, position);
        write(testCase.fileName, testCase.script);
        // The ticks travel with the export; an export without them comes ticked.
        m_pConformanceModel->setActiveState(folderRow->childAt(position), testCase.checked ? Qt::Checked : Qt::Unchecked);
    }
    // Both frame scripts of the export have to be written before writeFrameScripts is called
    // below: it fills in a default where no file exists and leaves the imported ones alone.
    if (unit->cleanupTestCase() && !imported.cleanup.isNull())
        write(unit->cleanupTestCase()->fileName(), imported.cleanup.attribute(s_strScriptSource));
    // An export without them (a client project's) still gives the unit the
    // frame scripts every run of it reads.
    unwritten << writeFrameScripts(unit);
}

// The first group that accepts new units is the user-defined one. Null if there is none, which
// both callers take as nothing to do.
QvoTreeNode* QvoWexProject::userDefinedGroupRow() const
{
    for (QvoTreeNode* row : m_pConformanceModel->topLevelNodes()) {
        const auto* group = row->dataNodeAs<QvoConformanceGroup>();
        if (!group)
            return nullptr;
        if (group->allowAddUnits())
            return row;
    }
    return nullptr;
}

// A project without such a group counts as success, and no file is written. An empty path would
// make exportConformanceGroup ask for one.
bool QvoWexProject::exportUserDefinedConformanceGroup(const QString& path)
{
    QvoTreeNode* row = userDefinedGroupRow();
    return !row || exportConformanceGroup(m_pConformanceModel->indexOfNode(row), path);
}

// Imports in silent mode: the old units are replaced without a question, and a refused or
// incomplete import is told through error and not by a message box. Without a user-defined group
// the file is not even opened and the result is true.
bool QvoWexProject::importUserDefinedConformanceGroup(const QString& path, QString* error)
{
    QvoTreeNode* row = userDefinedGroupRow();
    return !row || importConformanceGroup(m_pConformanceModel->indexOfNode(row), path, true, error);
}
