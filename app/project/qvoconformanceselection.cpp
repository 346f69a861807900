// The selection file of QvoConformanceModel: which test cases are checked,
// by the names of their group, unit and test case.
#include "qvoconformancemodel.h"

#include "qvoapplicationinterface.h"
#include "qvotreenode.h"
#include "qvoxmlsupport.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QXmlStreamWriter>

namespace
{

// The source named in every message of loadSelection, built once and shared.
const QString& loadSource()
{
    static const QString source = QStringLiteral("QvoConformanceModel::loadSelection");
    return source;
}

// Collects direct children with that tag, in document order. A null parent gives an empty list, so
// callers need no check for a missing section.
QList<QDomElement> childElements(const QDomElement& parent, const QString& name)
{
    QList<QDomElement> elements;
    for (QDomElement element = parent.firstChildElement(name); !element.isNull(); element = element.nextSiblingElement(name))
        elements.append(element);
    return elements;
}
} // namespace

// Init and cleanup test cases are never written: reading the file checks
// them again with the unit's other test cases.
QStringList QvoConformanceModel::selectedTestCases(const QvoTreeNode* unitRow) const
{
    QStringList names;
    const QvoTreeNode* folder = childNamed(unitRow, testCasesFolderName());
    // Without a test case folder the list stays empty, which saveSelection treats like a unit with
    // nothing checked.
    for (int i = 0; folder && i < folder->childCount(); ++i) {
        const QvoTreeNode* row = folder->childAt(i);
        const QString name = row->name();
        if (row->checkedState() == Qt::Checked && name != initTestCaseName() && name != cleanupTestCaseName())
            names.append(name);
    }
    return names;
}

// The whole document is built in memory first and handed over for writing in one piece. The
// failure pointer may be null, and a failed write is reported either way.
bool QvoConformanceModel::saveSelection(const QString& path, QString* failure) const
{
    // Attributes come out in the order written, so the same selection always
    // gives the same bytes.
    QByteArray text;
    QXmlStreamWriter xml(&text);
    qvoStartXmlDocument(xml, QStringLiteral("UaTestCaseSelection"), QStringLiteral("testcaseselection.xsd"));
    xml.writeEmptyElement(QStringLiteral("ProjectInfo"));
    xml.writeAttribute(QStringLiteral("ProjectType"), QStringLiteral("ServerProject"));
    xml.writeAttribute(QStringLiteral("Version"), QStringLiteral("1.2.336.273"));
    xml.writeStartElement(QStringLiteral("ConformanceGroups"));
    for (const QvoTreeNode* groupRow : topLevelNodes()) {
        // Remembers whether the start element was written, so that the end element after the loop
        // is written exactly when needed. A group with three units and no checked test case leaves
        // no trace in the file.
        bool groupOpen = false;
        for (int u = 0; u < groupRow->childCount(); ++u) {
            const QvoTreeNode* unitRow = groupRow->childAt(u);
            const QStringList testCases = selectedTestCases(unitRow);
            if (testCases.isEmpty())
                continue;
            // A group is written only once it has a unit with a selection.
            if (!groupOpen) {
                xml.writeStartElement(QStringLiteral("ConformanceGroup"));
                xml.writeAttribute(QStringLiteral("name"), qvoXmlText(groupRow->name()));
                groupOpen = true;
            }
            xml.writeStartElement(QStringLiteral("ConformanceUnit"));
            xml.writeAttribute(QStringLiteral("name"), qvoXmlText(unitRow->name()));
            xml.writeStartElement(QStringLiteral("TestCases"));
            for (const QString& name : testCases) {
                xml.writeEmptyElement(QStringLiteral("TestCase"));
                xml.writeAttribute(QStringLiteral("name"), qvoXmlText(name));
            }
            // Closes TestCases and then ConformanceUnit. The TestCase elements were written as
            // empty ones and need no end.
            xml.writeEndElement();
            xml.writeEndElement();
        }
        if (groupOpen)
            xml.writeEndElement();
    }
    // Also closes the elements still open, ConformanceGroups among them, so the text is complete
    // before it is saved.
    xml.writeEndDocument();
    // The writer starts an element on a new line even when it is the first.
    if (text.startsWith('\n'))
        text.remove(0, 1);

    // Written beside the old file and renamed over it: a failed save keeps
    // the previous selection.
    QString reason;
    if (!qvoSaveXmlDocument(xml, path, text, &reason)) {
        qvoReportFileNotWritten(tr("Cannot write \"%1\": %2").arg(QDir::toNativeSeparators(path), reason),
                                QStringLiteral("QvoConformanceModel::saveSelection"));
        if (failure)
            *failure = reason;
        return false;
    }
    return true;
}

// Matches the file against the rows that exist now, so the groups must have been loaded before. It
// only adds checks: a row that is already checked and not named in the file stays checked.
bool QvoConformanceModel::loadSelection(const QString& path)
{
    // Cleared before anything can fail, so a failed load does not leave the entries of an earlier
    // file behind.
    m_lstUnmatchedSelection.clear();
    // A missing file is logged as a warning only, while one that exists but cannot be read is
    // reported as an error below.
    if (!QFile::exists(path)) {
        qvoLog(Warning, tr("Cannot open file %1.\nThe tool is fully operational but no test cases are preselected now.").arg(path),
               loadSource());
        return false;
    }
    QDomDocument document;
    QString reason;
    // The file is parsed completely before the first row is touched, so a damaged one cannot leave
    // half a selection.
    if (!qvoReadXmlFile(path, document, &reason)) {
        qvoReportFileProblem(Error,
                             tr("The selection file \"%1\" cannot be read: %2\nNo test case is selected.")
                                 .arg(QDir::toNativeSeparators(path), reason),
                             loadSource());
        return false;
    }

    // If the root or the section is missing, the element is null, the loop has nothing to visit
    // and the call returns true without checking anything.
    const QDomElement groups =
        document.firstChildElement(QStringLiteral("UaTestCaseSelection")).firstChildElement(QStringLiteral("ConformanceGroups"));
    for (const QDomElement& groupElement : childElements(groups, QStringLiteral("ConformanceGroup"))) {
        const QString groupName = groupElement.attribute(QStringLiteral("name"));
        QvoTreeNode* groupRow = nullptr;
        for (QvoTreeNode* row : topLevelNodes()) {
            if (row->name() == groupName) {
                groupRow = row;
                break;
            }
        }
        // An unknown name does not stop the load: it is logged and noted, and the next group
        // follows. Units below an unknown group are not listed separately.
        if (!groupRow) {
            qvoLog(Error, tr("Cannot find conformance group %1").arg(groupName), loadSource());
            m_lstUnmatchedSelection.append(groupName);
            continue;
        }

        for (const QDomElement& unitElement : childElements(groupElement, QStringLiteral("ConformanceUnit"))) {
            const QString unitName = unitElement.attribute(QStringLiteral("name"));
            const QvoTreeNode* unitRow = childNamed(groupRow, unitName);
            if (!unitRow) {
                qvoLog(Error, tr("Cannot find conformance unit %1").arg(unitName), loadSource());
                m_lstUnmatchedSelection.append(groupName + QLatin1Char('/') + unitName);
                continue;
            }
            // Only the test cases named are chosen: a unit named without any
            // chooses nothing of it (the program's own saves never write one).
            const QDomElement testCases = unitElement.firstChildElement(QStringLiteral("TestCases"));
            if (testCases.isNull())
                continue;
            // Searched by the stored folder name, not the translated one that views show, so a
            // selection file works in every display language.
            const QvoTreeNode* folder = childNamed(unitRow, testCasesFolderName());
            if (!folder) {
                qvoLog(Error, tr("Cannot find test cases folder %1").arg(unitName), loadSource());
                m_lstUnmatchedSelection.append(groupName + QLatin1Char('/') + unitName);
                continue;
            }

            for (const QDomElement& testCaseElement : childElements(testCases, QStringLiteral("TestCase"))) {
                const QString testCaseName = testCaseElement.attribute(QStringLiteral("name"));
                QvoTreeNode* row = childNamed(folder, testCaseName);
                if (!row) {
                    qvoLog(Error, tr("Cannot find test case %1").arg(testCaseName), loadSource());
                    // The folder is left out of the entry: test case "x.js" of unit "U" in group
                    // "G" is noted as "G/U/x.js".
                    m_lstUnmatchedSelection.append(groupName + QLatin1Char('/') + unitName + QLatin1Char('/') + testCaseName);
                    continue;
                }
                recursivSetCheckedState(row, Qt::Checked);
                // Going upwards also brings in the unit's init and cleanup test cases through
                // settleParent, which is why the file need not name them.
                upwardsSetCheckedState(row);
                // Loading counts as a change like a click does. Whoever wants the tree to count as
                // unmodified afterwards has to clear the flag.
                m_bModified = true;
            }
        }
    }
    // True means the file was read, not that every entry was found. The entries without a match
    // are available from unmatchedSelection.
    return true;
}
