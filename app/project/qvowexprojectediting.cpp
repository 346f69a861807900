// Editing the conformance tree: conformance units are folders below their
// group's folder in "maintree", test cases script files in their unit's
// "Test Cases" folder; each operation changes disk and tree together.
#include "qvowexproject.h"

#include "qvoconformancegroup.h"
#include "qvoconformancemodel.h"
#include "qvoconformanceunit.h"
#include "qvodialogs.h"
#include "qvoglobals.h"
#include "qvoinputfile.h"
#include "qvoopendocuments.h"
#include "qvoprojectnames.h"
#include "qvoremovedirectory.h"
#include "qvoscriptlibdialog.h"
#include "qvotestcasenode.h"
#include "qvotextfile.h"
#include "qvotreefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace
{
// Handed to the script dialog as the names a new entry must not take.
QStringList childNames(const QvoTreeNode* row)
{
    QStringList names;
    for (const QvoTreeNode* child : row->getAllChildren())
        names << child->name();
    return names;
}

// For calls that arrive with a row of the wrong kind, where the user has nothing to correct; the
// text names the place in the code.
void internalError(const QString& text)
{
    QvoDialogs::warning(nullptr, QvoWexProject::tr("Internal error."), text);
}

// The template every new script starts from, looked up in the working
// directory; empty when there is none.
QString defaultHeader()
{
    QString content;
    QString text;
    if (!qvoReadInputText(QStringLiteral("defaultheader.txt"), &content))
        return text;
    // Reading line by line brings all line ends to a single "\n" and gives the last line one too:
    // "a\r\nb" becomes "a\nb\n".
    QTextStream stream(&content);
    while (!stream.atEnd())
        text += stream.readLine() + QLatin1Char('\n');
    return text;
}
} // namespace

// Null when the project's parent is no widget or there is none; dialogs then open without a
// parent.
QWidget* QvoWexProject::dialogParent() const
{
    return qobject_cast<QWidget*>(parent());
}

// The common way into the name dialog. The caller fills in suggestions beforehand and reads name,
// description and location back from data after true; after false it must leave disk and tree
// alone. An empty location, which is rowFolder's answer to a name it refuses, ends the operation
// before the dialog opens.
bool QvoWexProject::runScriptDialog(QvoScriptLibDialogData& data, const QStringList& namesInUse, const QString& location,
                                    bool isFolder) const
{
    data.namesInUse = namesInUse;
    data.location = location;
    data.isFolder = isFolder;
    if (location.isEmpty())
        return false;
    QvoScriptLibDialog dialog(data, dialogParent());
    return QvoDialogs::exec(&dialog) == QDialog::Accepted;
}

// Cleaned, so it ends without a slash and callers append "/" and a relative name. The folder
// itself need not exist yet.
QString QvoWexProject::mainTreePath() const
{
    return QDir::cleanPath(m_dirProject.absoluteFilePath(g_strMainTreeFolder));
}

QString QvoWexProject::rowFolder(const QvoTreeNode* row) const
{
    // Names come from the catalogue file: each must be one plain name, so
    // that no "..", separator or empty name leads elsewhere.
    const QStringList names = row->getPath().split(QLatin1Char('/'));
    for (const QString& name : names) {
        if (!qvoIsPlainName(name))
            return QString();
    }
    // A row path "Group/Unit" gives the "Unit" folder inside "Group" below the main tree. Callers
    // have to treat an empty result as a refusal and not as a path.
    return mainTreePath() + QLatin1Char('/') + names.join(QLatin1Char('/'));
}

// Follows the file name stored in the node and not the row's place in the tree, so it also finds a
// script kept outside its unit's folder. Null, an unnamed script and a name that leads out of the
// main tree all give an empty string.
QString QvoWexProject::testScriptPath(const QvoTestCaseNode* testCase) const
{
    const QString fileName = testCase ? testCase->fileName() : QString();
    return !fileName.isEmpty() && qvoIsRelativePathInside(fileName)
        ? QDir::cleanPath(mainTreePath() + QLatin1Char('/') + fileName)
        : QString();
}

// The init and cleanup cases come after the others, so this is not the order of a run; it serves
// to collect files and nodes.
QList<const QvoTestCaseNode*> QvoWexProject::allTestCases(const QvoConformanceUnit* unit)
{
    QList<const QvoTestCaseNode*> testCases;
    for (const QvoTestCaseNode* testCase : unit->testCaseList())
        testCases << testCase;
    // Either may be null, as in a client project.
    for (const QvoTestCaseNode* frame : {unit->initTestCase(), unit->cleanupTestCase()}) {
        if (frame)
            testCases << frame;
    }
    return testCases;
}

// The test keeps an index of some other model from being read as a node of this one. An invalid
// index has no model and gives null as well.
QvoTreeNode* QvoWexProject::conformanceRow(const QModelIndex& index) const
{
    return index.model() == m_pConformanceModel ? QvoCheckTreeModel::nodeFromIndex(index) : nullptr;
}

int QvoWexProject::testCaseInsertPosition(const QvoTreeNode* folderRow)
{
    const QvoTreeNode* unitRow = folderRow->parentNode();
    const auto* unit = unitRow ? unitRow->dataNodeAs<QvoConformanceUnit>() : nullptr;
    const int count = folderRow->childCount();
    // The cleanup row has to stay last. With four rows, the last being cleanup, a new test case
    // goes to position 3 and pushes cleanup to 4; without a cleanup case it goes to 4, the end.
    return unit && unit->cleanupTestCase() && count > 0 ? count - 1 : count;
}

// True means the file has its new name on disk. Callers change the node only after that, so a
// refusal leaves tree and disk in agreement.
bool QvoWexProject::renameScriptFile(const QString& oldPath, const QString& newPath, const QString& failure) const
{
    // A file of the new name would be lost or refuse the rename: the user
    // learns which one.
    if (QFileInfo::exists(newPath)) {
        QvoDialogs::warning(nullptr, tr("Can't rename file"),
                            tr("The file \"%1\" is in the way; the script keeps its name.").arg(newPath));
        return false;
    }
    if (!QFile::rename(oldPath, newPath)) {
        internalError(failure);
        return false;
    }
    return true;
}

void QvoWexProject::addConformanceUnit(const QModelIndex& index)
{
    QvoTreeNode* groupRow = conformanceRow(index);
    if (!groupRow || !groupRow->dataNodeAs<QvoConformanceGroup>()) {
        internalError(tr("addConformanceUnit() pParentNode==0"));
        return;
    }
    QvoScriptLibDialogData data;
    if (!runScriptDialog(data, childNames(groupRow), rowFolder(groupRow), true))
        return;

    // The folder comes first: if it cannot be made, the tree is not touched. mkpath also succeeds
    // for a folder that already exists, which is then taken over with its contents.
    if (!QDir(data.location).mkpath(data.name)) {
        QvoDialogs::warning(nullptr, tr("Error creating ConformanceUnit"),
                            tr("Can't create ConformanceUnit \"%1\" at location \"%2\".").arg(data.name, data.location));
        return;
    }
    // Client projects have no init and cleanup test cases: the catalogue
    // file does not keep them there.
    QvoConformanceUnit* unit = nullptr;
    QModelIndex unitIndex;
    QModelIndex testCasesIndex;
    if (!m_pConformanceModel->addConformanceUnit(index, data.name, data.description, &unit, unitIndex, testCasesIndex,
                                                 m_iProjectType == ServerProject))
        return;
    // This method does not file the new unit in m_mapUnits, so the project keeps hold of it
    // through the list that fileByName also uses.
    m_listDisplacedNodes.append(unit);
    // A script that cannot be written does not undo the unit: it stays in the tree and the user
    // gets one warning for each file.
    for (const QString& path : writeFrameScripts(unit))
        QvoDialogs::warning(nullptr, tr("Error creating file"), tr("Can't create file ") + path);
}

// The unit runs its init and cleanup test cases around every run of it:
// they exist on disk from the start. A file already there is kept.
QStringList QvoWexProject::writeFrameScripts(const QvoConformanceUnit* unit) const
{
    // Pairs each frame test case with its starting text. In a client project both nodes are null
    // and the loop passes over them, so the result is empty.
    const struct
    {
        const QvoTestCaseNode* testCase;
        QString text;
    } framing[] = {
        {unit->initTestCase(), tr("// Runs before the test cases of this conformance unit.\n")},
        {unit->cleanupTestCase(), tr("// Runs after the test cases of this conformance unit.\n")},
    };
    QStringList unwritten;
    for (const auto& file : framing) {
        if (!file.testCase)
            continue;
        const QString path = QDir::cleanPath(mainTreePath() + QLatin1Char('/') + file.testCase->fileName());
        if (!QFileInfo::exists(path) && !writeTestScript(file.testCase->fileName(), file.text))
            unwritten << path;
    }
    return unwritten;
}

void QvoWexProject::deleteConformanceUnit(const QModelIndex& index)
{
    QvoTreeNode* unitRow = conformanceRow(index);
    const auto* unit = unitRow ? unitRow->dataNodeAs<QvoConformanceUnit>() : nullptr;
    if (!unit)
        return;
    // Folder and script paths are worked out before the question, because the node and its row are
    // needed for them and are gone at the end.
    const QString folder = rowFolder(unitRow);
    // A catalogue may keep a unit's scripts outside its folder: their tabs go too.
    QStringList scripts{folder};
    for (const QvoTestCaseNode* testCase : allTestCases(unit))
        scripts << testScriptPath(testCase);
    const QMessageBox::StandardButton answer = QvoDialogs::question(
        nullptr, tr("About to delete ConformanceUnit"),
        tr("This will delete the ConformanceUnit and all included test cases. Do you also want to delete the folder from "
           "the disk?\nFolder: ")
            + folder + qvoUnsavedDocumentsNote(scripts),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // Yes deletes the folder and the row, No just the row. Cancel or closing the box leaves
    // everything, including the open tabs.
    if (answer != QMessageBox::Yes && answer != QMessageBox::No)
        return;
    qvoCloseDocuments(scripts);
    // Without a valid folder there is nothing to remove, so Yes then acts like No. A folder that
    // cannot be removed whole is reported, and the row is still deleted below.
    if (answer == QMessageBox::Yes && !folder.isEmpty()) {
        QDir dir(folder);
        QString blocked;
        if (!qvoRemoveDirectory(dir, &blocked))
            QvoDialogs::warning(nullptr, tr("Error deleting ConformanceUnit"),
                                tr("The folder \"%1\" could not be removed whole: \"%2\" is in the way.").arg(folder, blocked));
    }
    m_pConformanceModel->deleteConformanceUnit(index);
}

void QvoWexProject::addConformanceScript(const QModelIndex& index)
{
    QvoTreeNode* folderRow = conformanceRow(index);
    if (!QvoTreeFolder::asFolder(folderRow, QvoTreeFolder::TestCasesFolder)) {
        internalError(tr("AddConformanceScript() pParentNode==0"));
        return;
    }
    QvoScriptLibDialogData data;
    if (!runScriptDialog(data, childNames(folderRow), rowFolder(folderRow), false))
        return;

    // The file is settled before the row is added, so the tree gets no test case whose script
    // could not be created. If mkpath fails, the write that follows fails too and gives the
    // message.
    const QString file = QDir::cleanPath(data.location + QLatin1Char('/') + data.name);
    QDir().mkpath(data.location);
    // A file of that name that no row shows is kept as it is: its content
    // becomes the new test case's script.
    QString error;
    if (!QFileInfo(file).isFile() && !qvoWriteTextFile(file, defaultHeader(), &error)) {
        QvoDialogs::warning(nullptr, tr("Error creating file"), tr("Can't create file ") + file + QLatin1Char('\n') + error);
        return;
    }
    // The stored name is relative to the main tree, with forward slashes, as the catalogue file
    // keeps it. It is built from the tree path and so matches the file just written.
    m_pConformanceModel->addScript(index, data.name, folderRow->getPath() + QLatin1Char('/') + data.name, data.description,
                                   testCaseInsertPosition(folderRow));
}

void QvoWexProject::deleteConformanceScript(const QModelIndex& index)
{
    QvoTreeNode* row = conformanceRow(index);
    auto* testCase = row ? row->dataNodeAs<QvoTestCaseNode>() : nullptr;
    if (!testCase)
        return;
    const QString file = testScriptPath(testCase);
    const QString unsaved = qvoUnsavedDocumentsNote({file});
    // The starting value covers the case without a question: no file on disk and no unsaved text,
    // so there is nothing to lose and the row goes directly. The second question comes up when the
    // text exists only in an open tab.
    QMessageBox::StandardButton answer = QMessageBox::No;
    if (!file.isEmpty() && QFileInfo::exists(file))
        answer = QvoDialogs::question(nullptr, tr("About to delete file"),
                                      tr("Do you also want to delete the file associated with this test case?\nFile: ") + file
                                          + unsaved,
                                      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    else if (!unsaved.isEmpty())
        answer = QvoDialogs::question(nullptr, tr("About to delete test case"),
                                      tr("Do you want to delete the test case?") + unsaved,
                                      QMessageBox::Yes | QMessageBox::Cancel);
    if (answer != QMessageBox::Yes && answer != QMessageBox::No)
        return;
    // The tab goes with the row, whether the file stays or not: it would
    // show a test case that no longer exists.
    qvoCloseDocuments({file});
    // Yes to the second question arrives here without a file on disk; the removal then simply does
    // nothing.
    if (answer == QMessageBox::Yes)
        QFile::remove(file);
    // Once the row is gone the node passes to the project's list; if the model refuses, it still
    // belongs to the tree and must not be listed.
    if (m_pConformanceModel->deleteScript(index))
        m_listDisplacedNodes.append(testCase);
}

void QvoWexProject::editTestCaseProperties(const QModelIndex& index)
{
    QvoTreeNode* row = conformanceRow(index);
    if (!row) {
        internalError(tr("RenameConformanceNode() - treeNode==0"));
        return;
    }
    auto* testCase = row->dataNodeAs<QvoTestCaseNode>();
    if (!testCase) {
        internalError(tr("RenameConformanceNode() - testCaseNode==0"));
        return;
    }
    const QvoTreeNode* folderRow = row->parentNode();
    if (!folderRow) {
        internalError(tr("RenameConformanceNode() - testCaseFolder==0"));
        return;
    }

    // The test case's own name is taken out of the used ones, or the dialog would turn down an
    // edit that changes just the description.
    QStringList namesInUse = childNames(folderRow);
    namesInUse.removeAll(row->name());
    QvoScriptLibDialogData data;
    // The ending is hidden from the user: "001.js" is offered as "001".
    data.name = QString(row->name()).remove(QStringLiteral(".js"));
    data.description = testCase->description();
    if (!runScriptDialog(data, namesInUse, rowFolder(folderRow), false))
        return;
    const QString location = data.location;

    // The description is applied on its own, before the name, so it is kept even if the rename is
    // refused. The node is changed without going through the model, which is why the modified flag
    // and the signal are set here by hand.
    const QModelIndex changed = index.sibling(index.row(), 1);
    if (data.description != testCase->description()) {
        testCase->setDescription(data.description);
        m_pConformanceModel->m_bModified = true;
        emit m_pConformanceModel->dataChanged(changed, changed);
    }
    const QString oldPath = location + QLatin1Char('/') + row->name();
    const QString newPath = location + QLatin1Char('/') + data.name;
    if (newPath == oldPath)
        return;
    // Disk first, then node: after a failed rename the test case still names the file that exists.
    if (!renameScriptFile(oldPath, newPath, tr("RenameConformanceNode() - can't rename file")))
        return;
    // Name and file name have to change together, as the file name ends in the name.
    testCase->setName(data.name);
    testCase->setFileName(folderRow->getPath() + QLatin1Char('/') + data.name);
    m_pConformanceModel->m_bModified = true;
    const QModelIndex name = index.sibling(index.row(), 0);
    emit m_pConformanceModel->dataChanged(name, name);
}

// This and the next two pass the index on without the conformanceRow check and give back the
// model's answer.
bool QvoWexProject::moveUpConformanceNode(const QModelIndex& index)
{
    return m_pConformanceModel->moveUpNode(index);
}

bool QvoWexProject::moveDownConformanceNode(const QModelIndex& index)
{
    return m_pConformanceModel->moveDownNode(index);
}

bool QvoWexProject::sortCurrentTestCaseFolder(const QModelIndex& index)
{
    return m_pConformanceModel->sortFolder(index);
}
