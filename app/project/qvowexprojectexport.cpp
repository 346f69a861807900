// Export files that carry test scripts and whole conformance groups from
// one project to another: "UaScriptExport" and "UaConformaceGroupExport".
// Script texts travel in "scriptsource" attributes.
#include "qvowexproject.h"

#include "qvoapplicationinterface.h"
#include "qvoconformancegroup.h"
#include "qvoconformancemodel.h"
#include "qvoconformanceunit.h"
#include "qvodialogs.h"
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
const char* const s_xmlFilter = QT_TRANSLATE_NOOP("QvoWexProject", "Xml File (*.xml)");
const char* const s_saveCaption = QT_TRANSLATE_NOOP("QvoWexProject", "Path for saving the xml file");
const char* const s_openCaption = QT_TRANSLATE_NOOP("QvoWexProject", "Xml File to import");
const QString s_strScriptSource = QStringLiteral("scriptsource");

// Line breaks and tabs inside attribute values are written as hexadecimal
// character references, so that a script keeps its lines through a
// reader's attribute-value normalisation. The writer escapes them
// decimally, and an "&" of the content always becomes "&amp;", so its
// references can be rewritten as they are.
QByteArray finishDocument(QXmlStreamWriter& xml, QByteArray& text)
{
    xml.writeEndDocument();
    // The writer opens with a line break when no declaration comes first.
    while (text.startsWith('\n'))
        text.remove(0, 1);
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

bool readDocument(const QString& path, const QString& source, QDomDocument& document)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qvoLog(Error, QvoWexProject::tr("Cannot open file %1").arg(path), source);
        return false;
    }
    return qvoParseBoundedXml(document, file.readAll());
}
} // namespace

bool QvoWexProject::readTestScript(const QString& fileName, QString& text) const
{
    return !fileName.isEmpty() && qvoIsRelativePathInside(fileName)
        && qvoReadTextFile(QDir::cleanPath(mainTreePath() + QLatin1Char('/') + fileName), text);
}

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
    const QString path = QvoDialogs::getSaveFileName(dialogParent(), tr(s_saveCaption), QString(), tr(s_xmlFilter));
    QvoTreeNode* row = conformanceRow(index);
    const auto* testCase = row ? row->dataNodeAs<QvoTestCaseNode>() : nullptr;
    QString script;
    if (path.isEmpty() || !testCase || !readTestScript(testCase->fileName(), script))
        return;

    QByteArray text;
    QXmlStreamWriter xml(&text);
    qvoStartXmlDocument(xml, QStringLiteral("UaScriptExport"), QStringLiteral("uascriptexport.xsd"));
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
    if (!readDocument(path, QStringLiteral("QvoWexProject::importTestScript"), document))
        return;
    const QDomElement info =
        document.firstChildElement(QStringLiteral("UaScriptExport")).firstChildElement(QStringLiteral("TestScriptInfo"));
    if (info.isNull())
        return;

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

bool QvoWexProject::exportConformanceGroup(const QModelIndex& index, const QString& requestedPath)
{
    const QString path = requestedPath.isEmpty()
        ? QvoDialogs::getSaveFileName(dialogParent(), tr(s_saveCaption), QString(), tr(s_xmlFilter))
        : requestedPath;
    QvoTreeNode* row = conformanceRow(index);
    const auto* group = row ? row->dataNodeAs<QvoConformanceGroup>() : nullptr;
    if (path.isEmpty() || !group)
        return false;

    const bool server = m_iProjectType == ServerProject;
    // A script that is on disk but cannot be read would be exported empty:
    // the export is then incomplete. A script never written has nothing to lose.
    bool complete = true;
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
    xml.writeStartElement(QStringLiteral("ConformanceUnits"));
    for (const QvoConformanceUnit* unit : group->conformanceUnits()) {
        xml.writeStartElement(QStringLiteral("ConformanceUnit"));
        xml.writeAttribute(QStringLiteral("name"), qvoXmlText(unit->name()));
        xml.writeAttribute(QStringLiteral("description"), qvoXmlText(unit->description()));
        xml.writeAttribute(QStringLiteral("category"), qvoXmlText(unit->category()));
        xml.writeAttribute(QStringLiteral("used"), QStringLiteral("true"));
        if (unit->allowDeleting())
            xml.writeAttribute(QStringLiteral("editable"), QStringLiteral("true"));
        if (server && unit->initTestCase())
            writeTestCase(xml, QStringLiteral("InitTestCase"), unit->initTestCase(), scriptOf(unit->initTestCase()));
        xml.writeStartElement(QStringLiteral("TestCases"));
        for (const QvoTestCaseNode* testCase : unit->testCaseList())
            writeTestCase(xml, QStringLiteral("TestCase"), testCase, scriptOf(testCase));
        xml.writeEndElement();
        if (server && unit->cleanupTestCase())
            writeTestCase(xml, QStringLiteral("CleanupTestCase"), unit->cleanupTestCase(), scriptOf(unit->cleanupTestCase()));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    return qvoSaveFileContents(path, finishDocument(xml, text)) && complete;
}

void QvoWexProject::importConformanceGroup(const QModelIndex& index, const QString& requestedPath, bool silent)
{
    if (!silent
        && QvoDialogs::question(nullptr, tr("About to import ConformanceUnits"),
                                tr("This will delete all the ConformanceUnits in this location before importing. Do you "
                                   "want to continue?"),
                                QMessageBox::Yes | QMessageBox::Cancel)
            != QMessageBox::Yes)
        return;
    const QString path = requestedPath.isEmpty()
        ? QvoDialogs::getOpenFileName(dialogParent(), tr(s_openCaption), QString(), tr(s_xmlFilter))
        : requestedPath;
    QvoTreeNode* groupRow = conformanceRow(index);
    const QString groupFolder = groupRow ? rowFolder(groupRow) : QString();
    if (path.isEmpty() || !groupRow || !groupRow->dataNodeAs<QvoConformanceGroup>() || groupFolder.isEmpty())
        return;

    // The former units go first, with their folders, whatever the file holds.
    QDir groupDirectory(groupFolder);
    m_pConformanceModel->deleteAllConformanceUnits(index, groupDirectory);

    const QString source = QStringLiteral("QvoWexProject::importConformanceGroup");
    QDomDocument document;
    if (!readDocument(path, source, document))
        return;
    const QDomElement units =
        document.firstChildElement(QStringLiteral("UaConformaceGroupExport")).firstChildElement(QStringLiteral("ConformanceUnits"));
    for (QDomElement unit = units.firstChildElement(QStringLiteral("ConformanceUnit")); !unit.isNull();
         unit = unit.nextSiblingElement(QStringLiteral("ConformanceUnit")))
        importConformanceUnit(index, unit);
}

void QvoWexProject::importConformanceUnit(const QModelIndex& groupIndex, const QDomElement& element)
{
    const QString source = QStringLiteral("QvoWexProject::importConformanceGroup");
    const QString name = element.attribute(QStringLiteral("name"));
    // The unit's name becomes a folder below the group's.
    if (!qvoIsPlainName(name)) {
        qvoLog(Error, tr("Conformance unit \"%1\" skipped: its name is no folder name").arg(name), source);
        return;
    }
    const bool server = m_iProjectType == ServerProject;
    QvoConformanceUnit* unit = nullptr;
    QModelIndex unitIndex;
    QModelIndex testCasesIndex;
    if (!m_pConformanceModel->addConformanceUnit(groupIndex, name, element.attribute(QStringLiteral("description")), &unit,
                                                 unitIndex, testCasesIndex, server))
        return;
    m_listDisplacedNodes.append(unit);

    const auto importFrame = [&](const QString& elementName, const QvoTestCaseNode* testCase) {
        const QDomElement frame = element.firstChildElement(elementName);
        if (server && testCase && !frame.isNull())
            writeTestScript(testCase->fileName(), frame.attribute(s_strScriptSource));
    };
    importFrame(QStringLiteral("InitTestCase"), unit->initTestCase());

    const QDomElement testCases = element.firstChildElement(QStringLiteral("TestCases"));
    const QvoTreeNode* folderRow = QvoCheckTreeModel::nodeFromIndex(testCasesIndex);
    for (QDomElement testCase = testCases.firstChildElement(QStringLiteral("TestCase")); folderRow && !testCase.isNull();
         testCase = testCase.nextSiblingElement(QStringLiteral("TestCase"))) {
        const QString testCaseName = testCase.attribute(QStringLiteral("name"));
        const QString fileName = testCase.attribute(QStringLiteral("filename"));
        // The file name is where the script is written and later run from.
        if (!qvoIsPlainName(testCaseName) || fileName.isEmpty() || !qvoIsRelativePathInside(fileName)) {
            qvoLog(Error,
                   tr("Test case \"%1\" of conformance unit \"%2\" skipped: its file \"%3\" lies outside the maintree "
                      "folder")
                       .arg(testCaseName, name, fileName),
                   source);
            continue;
        }
        m_pConformanceModel->addScript(testCasesIndex, testCaseName, fileName, testCase.attribute(QStringLiteral("description")),
                                       testCaseInsertPosition(folderRow));
        writeTestScript(fileName, testCase.attribute(s_strScriptSource));
    }
    importFrame(QStringLiteral("CleanupTestCase"), unit->cleanupTestCase());
}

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

bool QvoWexProject::exportUserDefinedConformanceGroup(const QString& path)
{
    QvoTreeNode* row = userDefinedGroupRow();
    return !row || exportConformanceGroup(m_pConformanceModel->indexOfNode(row), path);
}

void QvoWexProject::importUserDefinedConformanceGroup(const QString& path)
{
    if (QvoTreeNode* row = userDefinedGroupRow())
        importConformanceGroup(m_pConformanceModel->indexOfNode(row), path, true);
}
