// The project's catalogue file "uaprofiles.xml": project information,
// categories, conformance groups with their units and test cases, profiles
// with the units and profiles they include.
#include "qvowexproject.h"

#include "qvoapplicationinterface.h"
#include "qvoconformancegroup.h"
#include "qvoconformancemodel.h"
#include "qvoconformanceunit.h"
#include "qvoglobals.h"
#include "qvoprofile.h"
#include "qvoprofilemodel.h"
#include "qvoprojectnames.h"
#include "qvosavefile.h"
#include "qvotestcasenode.h"
#include "qvouserfile.h"
#include "qvoxmlsupport.h"

#include <QDomDocument>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamWriter>

namespace
{
// Saved files carry this fixed version, whatever numbers loadXml took into the members. Read back,
// its second captured number is 3, which is not below 2, so a saved file goes through the current
// format and keeps its ScriptVersion. A new value has to give the same result with loadXml's
// pattern.
const QString s_strWrittenVersion = QStringLiteral("1.2.336.273");
const QString s_strServerProject = QStringLiteral("ServerProject");
// Flags are compared with this text exactly, case included: "True" or "1" reads as not set, the
// same as a missing attribute.
const QString s_strTrue = QStringLiteral("true");

// Each reader takes the first child of the expected name and walks its
// siblings of that name, so other elements between them are skipped.
template <typename Visit>
void forEachChild(const QDomElement& parent, const QString& name, Visit visit)
{
    // A null parent has no first child, so the loop ends at once and a missing section reads like
    // an empty one. The visitors capture by reference, so what they collect lands in the caller's
    // variables even though visit is passed by value.
    for (QDomElement element = parent.firstChildElement(name); !element.isNull(); element = element.nextSiblingElement(name))
        visit(element);
}

// The node must not be null: callers test the init and cleanup cases first. writeEmptyElement
// leaves its tag open until the next element is written, which is why the attributes have to
// follow it directly.
void writeTestCase(QXmlStreamWriter& xml, const QString& elementName, const QvoTestCaseNode* testCase)
{
    xml.writeEmptyElement(elementName);
    xml.writeAttribute(QStringLiteral("name"), qvoXmlText(testCase->name()));
    xml.writeAttribute(QStringLiteral("description"), qvoXmlText(testCase->description()));
    xml.writeAttribute(QStringLiteral("filename"), qvoXmlText(testCase->fileName()));
    xml.writeAttribute(QStringLiteral("checkedState"), testCase->activeState() ? QStringLiteral("1") : QStringLiteral("0"));
}
} // namespace

// Builds the document in memory and hands it to the file in one last step, so nothing is saved
// before the whole text exists. With an empty excludedCategories the whole catalogue is written;
// otherwise categories, units and profiles of the excluded names drop out, together with the
// groups left without a unit.
bool QvoWexProject::saveXml(const QString& path, const QStringList& excludedCategories) const
{
    QByteArray text;
    QXmlStreamWriter xml(&text);
    qvoStartXmlDocument(xml, QStringLiteral("UaProfiles"), QStringLiteral("uaprofiles.xsd"));

    xml.writeEmptyElement(QStringLiteral("ProjectInfo"));
    // A type other than ServerProject is written as a client project, and the readers likewise
    // take anything but the exact server text as a client project.
    xml.writeAttribute(QStringLiteral("ProjectType"), m_iProjectType == ServerProject ? s_strServerProject : QStringLiteral("ClientProject"));
    xml.writeAttribute(QStringLiteral("ProjectProfile"), qvoXmlText(m_strProjectProfile));
    xml.writeAttribute(QStringLiteral("Version"), s_strWrittenVersion);
    xml.writeAttribute(QStringLiteral("ScriptVersion"), QString::number(m_iScriptVersion));

    xml.writeStartElement(QStringLiteral("Categories"));
    for (const Category& category : m_mapCategories) {
        if (excludedCategories.contains(category.name))
            continue;
        xml.writeEmptyElement(QStringLiteral("Category"));
        xml.writeAttribute(QStringLiteral("name"), qvoXmlText(category.name));
        xml.writeAttribute(QStringLiteral("description"), qvoXmlText(category.description));
    }
    xml.writeEndElement();

    const bool server = m_iProjectType == ServerProject;
    // Remembers the group name for each unit, for the "group" attribute in the profiles section
    // further down. The key is the node and not its name, so two units of one name in different
    // groups each keep their own group.
    QHash<const QvoConformanceUnit*, QString> groupOfUnit;
    xml.writeStartElement(QStringLiteral("ConformanceGroups"));
    // The map is keyed by name, so groups are saved in name order and not in the order of the file
    // they came from. The units inside a group keep the group's own order.
    for (const QvoConformanceGroup* group : m_mapGroups) {
        const QList<QvoConformanceUnit*>& units = group->conformanceUnits();
        // Runs before the group can be skipped, so profiles can still name the group of a unit
        // that is left out. Inserting the value already present, if there is one, lets the first
        // group win: a unit listed in groups A and B is written with A.
        for (const QvoConformanceUnit* unit : units)
            groupOfUnit.insert(unit, groupOfUnit.value(unit, group->name()));
        // For a group without units this is false, as there is none to find.
        const bool keepsUnit = std::any_of(units.cbegin(), units.cend(), [&](const QvoConformanceUnit* unit) {
            return !excludedCategories.contains(unit->category());
        });
        // The first test matters for empty groups: a full save keeps them, while a save with
        // exclusions drops them just like groups whose units are all excluded.
        if (!excludedCategories.isEmpty() && !keepsUnit)
            continue;

        xml.writeStartElement(QStringLiteral("ConformanceGroup"));
        xml.writeAttribute(QStringLiteral("name"), qvoXmlText(group->name()));
        xml.writeAttribute(QStringLiteral("description"), qvoXmlText(group->description()));
        // Written only when set, since readConformanceGroups takes a missing attribute as not
        // editable. The unit's "editable" below works the same way.
        if (group->allowAddUnits())
            xml.writeAttribute(QStringLiteral("editable"), s_strTrue);
        xml.writeStartElement(QStringLiteral("ConformanceUnits"));
        for (const QvoConformanceUnit* unit : units) {
            if (excludedCategories.contains(unit->category()))
                continue;
            xml.writeStartElement(QStringLiteral("ConformanceUnit"));
            xml.writeAttribute(QStringLiteral("name"), qvoXmlText(unit->name()));
            xml.writeAttribute(QStringLiteral("description"), qvoXmlText(unit->description()));
            xml.writeAttribute(QStringLiteral("category"), qvoXmlText(unit->category()));
            xml.writeAttribute(QStringLiteral("used"), s_strTrue);
            if (unit->allowDeleting())
                xml.writeAttribute(QStringLiteral("editable"), s_strTrue);
            // Init stands before the test cases and cleanup after them, but the reader finds both
            // by element name, so it does not depend on this order. A client project's file gets
            // neither, even if a unit has them.
            if (server && unit->initTestCase())
                writeTestCase(xml, QStringLiteral("InitTestCase"), unit->initTestCase());
            xml.writeStartElement(QStringLiteral("TestCases"));
            for (const QvoTestCaseNode* testCase : unit->testCaseList())
                writeTestCase(xml, QStringLiteral("TestCase"), testCase);
            xml.writeEndElement();
            if (server && unit->cleanupTestCase())
                writeTestCase(xml, QStringLiteral("CleanupTestCase"), unit->cleanupTestCase());
            xml.writeEndElement();
        }
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndElement();

    // A profile's includes are written in full, also those of units left
    // out above.
    xml.writeStartElement(QStringLiteral("Profiles"));
    for (const QvoProfile* profile : m_mapProfiles) {
        // A profile is filtered by its own category; the categories of the units it includes play
        // no part.
        if (excludedCategories.contains(profile->m_strCategory))
            continue;
        xml.writeStartElement(QStringLiteral("Profile"));
        xml.writeAttribute(QStringLiteral("name"), qvoXmlText(profile->name()));
        xml.writeAttribute(QStringLiteral("description"), qvoXmlText(profile->m_strDescription));
        xml.writeAttribute(QStringLiteral("category"), qvoXmlText(profile->m_strCategory));
        xml.writeAttribute(QStringLiteral("uri"), qvoXmlText(profile->m_strUri));
        xml.writeStartElement(QStringLiteral("IncludeConformanceUnits"));
        for (const QvoConformanceUnit* unit : profile->conformanceUnits()) {
            xml.writeEmptyElement(QStringLiteral("IncludeConformanceUnit"));
            xml.writeAttribute(QStringLiteral("name"), qvoXmlText(unit->name()));
            xml.writeAttribute(QStringLiteral("optional"), QStringLiteral("false"));
            // Empty when the unit is in none of the groups. The reader then logs a message about
            // the group but still includes the unit, which it looks up by name.
            xml.writeAttribute(QStringLiteral("group"), qvoXmlText(groupOfUnit.value(unit)));
        }
        xml.writeEndElement();
        xml.writeStartElement(QStringLiteral("IncludeProfiles"));
        // Included profiles are listed even if their category is excluded and they have no element
        // of their own. On loading, such a name is logged and passed over.
        for (const QvoProfile* subProfile : profile->subProfiles()) {
            xml.writeEmptyElement(QStringLiteral("IncludeProfile"));
            xml.writeAttribute(QStringLiteral("name"), qvoXmlText(subProfile->name()));
        }
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndElement();
    // Closes the root element that qvoStartXmlDocument opened. The line break that follows goes
    // straight into the buffer, past the writer, so it has to come after the last write through
    // xml.
    xml.writeEndElement();
    text.append('\n');

    return qvoSaveXmlDocument(xml, path, text);
}

// All failing returns come before the first member is changed, so false means the project is as it
// was. Loading adds to the maps without emptying them: a group, unit or profile of a name already
// there takes its place through fileByName.
bool QvoWexProject::loadXml(const QString& path)
{
    QByteArray bytes;
    if (!qvoReadRegularFile(path, &bytes)) {
        qvoLog(Error, tr("Cannot open file %1").arg(path), QStringLiteral("QvoWexProject::loadXml"));
        return false;
    }
    QDomDocument document;
    const bool parsed = qvoParseBoundedXml(document, bytes);
    if (!parsed)
        return false;
    const QDomElement info = document.firstChildElement(QStringLiteral("UaProfiles")).firstChildElement(QStringLiteral("ProjectInfo"));
    // A missing child gives a null element whose own children are null too, so this one test also
    // catches a file with another root element.
    if (info.isNull())
        return false;

    // Must be settled before the units are read: readConformanceUnit looks at it to decide whether
    // init and cleanup test cases are taken.
    m_iProjectType = info.attribute(QStringLiteral("ProjectType")) == s_strServerProject ? ServerProject : ClientProject;
    m_strProjectProfile = info.attribute(QStringLiteral("ProjectProfile"));
    if (m_strProjectProfile.isEmpty())
        m_strProjectProfile = g_strDefaultProfile;

    // The dots match any character, and the match may start anywhere: the
    // written "1.2.336.273" reads as 2, 3, 6, 273. Without a match the
    // numbers stay as they were.
    static const QRegularExpression versionPattern(QStringLiteral("(\\d).(\\d).(\\d\\d?).(\\d\\d\\d)"));
    const QRegularExpressionMatch match = versionPattern.match(info.attribute(QStringLiteral("Version")));
    // The four numbers change together or not at all.
    if (match.hasMatch()) {
        m_iMajorVersion = match.captured(1).toInt();
        m_iMinorVersion = match.captured(2).toInt();
        m_iRevision = match.captured(3).toInt();
        m_iBuildNumber = match.captured(4).toInt();
    }
    if (m_iMinorVersion < 2) {
        m_iScriptVersion = 0;
        return m_iBuildNumber > 147 ? loadXml148(document) : loadXmlOld(document);
    }
    // A missing or non-numeric ScriptVersion gives 0, the same value the earlier versions get.
    m_iScriptVersion = info.attribute(QStringLiteral("ScriptVersion")).toInt();
    return loadXml148(document);
}

// Reads with "editable" flags honoured and script names taken from the "filename" attribute.
bool QvoWexProject::loadXml148(const QDomDocument& document)
{
    return readCatalogue(document, true);
}

// Reads with every group and unit marked not editable and script names taken from the "FileName"
// parameter.
bool QvoWexProject::loadXmlOld(const QDomDocument& document)
{
    return readCatalogue(document, false);
}

bool QvoWexProject::loadValue(const QDomElement& element, QVariant& value)
{
    return qvoLoadXmlValue(element, value);
}

// The latest node of a name wins the map's slot. The one it pushes out is not deleted but put on
// m_listDisplacedNodes, because others may still point to it: a unit whose name comes up again in
// a second group stays listed in its first group.
template <typename Node>
void QvoWexProject::fileByName(QMap<QString, Node*>& map, Node* node)
{
    // The reference points into the map, and a new name starts with a null slot. The comparison
    // below keeps a node that is filed twice from being listed as displaced while it is still in
    // use.
    Node*& slot = map[node->name()];
    if (slot && slot != node)
        m_listDisplacedNodes.append(slot);
    slot = node;
}

// The two formats differ only in the "editable" attributes, which the old
// one lacks, and in where a test case keeps its script file name.
bool QvoWexProject::readCatalogue(const QDomDocument& document, bool currentFormat)
{
    // Both formats come through here. The order is fixed by what each step looks up: the project
    // type for the units, the units and groups for the profiles, and the finished maps for the two
    // models.
    const QDomElement root = document.firstChildElement(QStringLiteral("UaProfiles"));
    const QDomElement info = root.firstChildElement(QStringLiteral("ProjectInfo"));
    if (!info.isNull())
        m_iProjectType = info.attribute(QStringLiteral("ProjectType")) == s_strServerProject ? ServerProject : ClientProject;

    QStringList categoryNames;
    forEachChild(root.firstChildElement(QStringLiteral("Categories")), QStringLiteral("Category"), [&](const QDomElement& element) {
        const Category category{element.attribute(QStringLiteral("name")), element.attribute(QStringLiteral("description"))};
        m_mapCategories.insert(category.name, category);
        categoryNames.append(category.name);
    });

    // Profiles find their units and groups in the maps this call fills. Read the other way round,
    // a first load would log every include as not found and leave the profiles without units.
    readConformanceGroups(root, currentFormat);
    readProfiles(root);

    // The models are filled last, when all nodes are linked. Categories go in as the file orders
    // them; groups and profiles come from the maps and so go in by name.
    m_pProfileModel->setCategories(categoryNames);
    m_pProfileModel->setProfiles(m_mapProfiles.values());
    m_pConformanceModel->setConformanceGroups(m_mapGroups.values());
    return true;
}

// Each unit is reachable in two ways: through its group, in the order of the file, and through
// m_mapUnits by name, which is how readProfiles finds it.
void QvoWexProject::readConformanceGroups(const QDomElement& root, bool currentFormat)
{
    const QDomElement groups = root.firstChildElement(QStringLiteral("ConformanceGroups"));
    forEachChild(groups, QStringLiteral("ConformanceGroup"), [&](const QDomElement& groupElement) {
        auto* group = new QvoConformanceGroup(groupElement.attribute(QStringLiteral("name")));
        group->setDescription(groupElement.attribute(QStringLiteral("description")));
        // This flag is also what marks the group that the user-defined export and import work on,
        // so groups read from the old format do not qualify there.
        group->setAllowAddUnits(currentFormat && groupElement.attribute(QStringLiteral("editable")) == s_strTrue);
        fileByName(m_mapGroups, group);
        const QDomElement units = groupElement.firstChildElement(QStringLiteral("ConformanceUnits"));
        forEachChild(units, QStringLiteral("ConformanceUnit"), [&](const QDomElement& unitElement) {
            QvoConformanceUnit* unit = readConformanceUnit(unitElement, currentFormat);
            group->addConformanceUnit(unit);
            fileByName(m_mapUnits, unit);
        });
    });
}

// The new unit belongs to nobody yet; the caller has to add it to its group and file it by name.
QvoConformanceUnit* QvoWexProject::readConformanceUnit(const QDomElement& element, bool currentFormat)
{
    auto* unit = new QvoConformanceUnit(element.attribute(QStringLiteral("name")));
    unit->setCategory(element.attribute(QStringLiteral("category")));
    unit->setDescription(element.attribute(QStringLiteral("description")));
    unit->setAllowDeleting(currentFormat && element.attribute(QStringLiteral("editable")) == s_strTrue);
    unit->setUsed(element.attribute(QStringLiteral("used")) == s_strTrue);
    unit->setDerived(element.attribute(QStringLiteral("derived")));

    // A client project's units have no init and cleanup test cases.
    const bool server = m_iProjectType == ServerProject;
    const QDomElement init = element.firstChildElement(QStringLiteral("InitTestCase"));
    if (server && !init.isNull())
        unit->setInitTestCase(readTestCase(init, currentFormat));
    forEachChild(element.firstChildElement(QStringLiteral("TestCases")), QStringLiteral("TestCase"),
                 [&](const QDomElement& testCase) { unit->addTestCase(readTestCase(testCase, currentFormat)); });
    const QDomElement cleanup = element.firstChildElement(QStringLiteral("CleanupTestCase"));
    if (server && !cleanup.isNull())
        unit->setCleanupTestCase(readTestCase(cleanup, currentFormat));
    return unit;
}

// Gives back a node in every case, even when its script name is refused, so the unit keeps all its
// test cases in order.
QvoTestCaseNode* QvoWexProject::readTestCase(const QDomElement& element, bool currentFormat)
{
    auto* testCase = new QvoTestCaseNode(element.attribute(QStringLiteral("name")));
    testCase->setDescription(element.attribute(QStringLiteral("description")));

    QString fileName;
    if (currentFormat) {
        fileName = element.attribute(QStringLiteral("filename"));
    } else {
        // The last readable "FileName" parameter wins.
        const QDomElement parameters = element.firstChildElement(QStringLiteral("TestCaseParameters"));
        // A parameter whose value cannot be loaded leaves the name found before it: "a.js"
        // followed by an unreadable one stays "a.js".
        forEachChild(parameters, QStringLiteral("TestCaseParameter"), [&](const QDomElement& parameter) {
            QVariant value;
            if (parameter.attribute(QStringLiteral("key")) == QLatin1String("FileName")
                && loadValue(parameter.firstChildElement(QStringLiteral("Value")), value))
                fileName = value.toString();
        });
    }
    // The run loops run the script below the "maintree" folder: a name that
    // leads out of it is not taken.
    if (!qvoIsRelativePathInside(fileName)) {
        qCDebug(qvoStorageLog) << "uaprofiles.xml:" << element.lineNumber() << ":error: test case file name leaves the maintree folder"
                 << fileName;
        // An empty name stands for "no script": testScriptPath, readTestScript and writeTestScript
        // all turn it down before they touch the disk.
        fileName.clear();
    }
    testCase->setFileName(fileName);
    return testCase;
}

// Works in two passes over the same elements: the first creates and files the profiles and links
// their units, the second links profiles to each other.
void QvoWexProject::readProfiles(const QDomElement& root)
{
    const QDomElement profiles = root.firstChildElement(QStringLiteral("Profiles"));
    forEachChild(profiles, QStringLiteral("Profile"), [&](const QDomElement& profileElement) {
        auto* profile = new QvoProfile(profileElement.attribute(QStringLiteral("name")));
        profile->m_strCategory = profileElement.attribute(QStringLiteral("category"));
        profile->m_strDescription = profileElement.attribute(QStringLiteral("description"));
        profile->m_strUri = profileElement.attribute(QStringLiteral("uri"));
        fileByName(m_mapProfiles, profile);
        const QDomElement includes = profileElement.firstChildElement(QStringLiteral("IncludeConformanceUnits"));
        forEachChild(includes, QStringLiteral("IncludeConformanceUnit"), [&](const QDomElement& include) {
            const QString name = include.attribute(QStringLiteral("name"));
            // An unknown unit costs the profile that one include; the rest of the file is still
            // read.
            if (QvoConformanceUnit* unit = m_mapUnits.value(name, nullptr))
                profile->addConformanceUnit(unit);
            else
                qCDebug(qvoStorageLog) << "uaprofiles.xml:" << include.lineNumber() << ":error: could not find conformance unit" << name;
            // This check just reports. The unit was already added by its name, whatever the group
            // attribute says.
            const QString group = include.attribute(QStringLiteral("group"));
            if (!m_mapGroups.contains(group))
                qCDebug(qvoStorageLog) << "uaprofiles.xml:" << include.lineNumber() << ":error: could not find conformance group" << group;
        });
    });

    // Included profiles may stand later in the file: resolved once all are read.
    forEachChild(profiles, QStringLiteral("Profile"), [&](const QDomElement& profileElement) {
        // Cannot be null, since the first pass filed a profile under the name of each of these
        // elements.
        QvoProfile* profile = m_mapProfiles.value(profileElement.attribute(QStringLiteral("name")));
        const QDomElement includes = profileElement.firstChildElement(QStringLiteral("IncludeProfiles"));
        forEachChild(includes, QStringLiteral("IncludeProfile"), [&](const QDomElement& include) {
            const QString name = include.attribute(QStringLiteral("name"));
            if (QvoProfile* subProfile = m_mapProfiles.value(name, nullptr))
                profile->addSubProfile(subProfile);
            else
                qCDebug(qvoStorageLog) << "uaprofiles.xml:" << include.lineNumber() << ":error: could not find profile" << name;
        });
    });
}
