/*
 * Supplies the helpers of the storage tests: access to the engines, capture of debug output, file
 * access, and text forms of XML, projects and models that can be compared as strings. The engines
 * come from one plugin loader that is created on first use and shared by the whole test program. A
 * DebugCapture diverts Qt's message handler into a list shared by the file, so only one may live
 * at a time. The text forms keep the order of elements and entries, so a change of order counts as
 * a difference.
 */
#include "storagetest.h"

#include "qvoconformancegroup.h"
#include "qvoconformanceunit.h"
#include "qvopluginloader.h"
#include "qvoprofile.h"
#include "qvotestcasenode.h"
#include "qvowexproject.h"
#include "qvostorageengineinterface.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>

namespace
{
// Guards s_lines, because Qt may call the message handler from any thread that logs.
QMutex s_mutexLines;
QStringList s_lines;
// Set while a DebugCapture is built and used by recordLine() and the destructor. A second capture
// at the same time would store recordLine() here, which would then call itself on the first
// warning.
QtMessageHandler s_pPreviousHandler = nullptr;

void recordLine(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Debug messages are kept and not passed on. Warnings and worse still reach the previous
    // handler, so they stay visible in the test output.
    if (type == QtDebugMsg) {
        QMutexLocker lock(&s_mutexLines);
        s_lines << message;
        return;
    }
    if (s_pPreviousHandler)
        s_pPreviousHandler(type, context, message);
}

void canonical(const QDomElement& element, QString& out, int depth)
{
    out += QString(depth, QLatin1Char(' ')) + element.tagName();
    // The map sorts the attributes by name, which makes their order in the source irrelevant.
    QMap<QString, QString> attributes;
    const QDomNamedNodeMap map = element.attributes();
    // Attributes in a namespace by their namespace, not by their prefix.
    for (int i = 0; i < map.count(); ++i) {
        const QDomNode attribute = map.item(i);
        // A prefixed attribute such as xsi:noNamespaceSchemaLocation is named by its namespace in
        // braces and its local name, so two documents may use different prefixes for the same
        // namespace.
        const QString name = attribute.namespaceURI().isEmpty()
            ? attribute.nodeName()
            : QStringLiteral("{%1}%2").arg(attribute.namespaceURI(), attribute.localName());
        attributes.insert(name, attribute.nodeValue());
    }
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it)
        out += QStringLiteral(" %1=\"%2\"").arg(it.key(), it.value());
    out += QLatin1Char('\n');
    // Text made only of white space is indentation and is left out; other text is kept untrimmed.
    // Comments match neither branch and are dropped.
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isElement())
            canonical(child.toElement(), out, depth + 1);
        else if (child.isText() && !child.nodeValue().trimmed().isEmpty())
            out += QString(depth + 1, QLatin1Char(' ')) + QStringLiteral("#text ") + child.nodeValue() + QLatin1Char('\n');
    }
}
} // namespace

QMap<QString, QvoStorageEngineInterface*> buildEngines()
{
    // The lambda runs once, on the first call. The loader is not deleted, so it outlives the
    // fixtures that use its engines.
    static QvoPluginLoader* loader = [] {
        auto* made = new QvoPluginLoader;
        made->loadPlugins(QStringLiteral(KELVO_BIN_DIR));
        return made;
    }();
    return loader->storageEngines();
}

QvoStorageEngineInterface* arbel()
{
    // Gives null if no plugin of that name was loaded; the fixture's SetUp() turns that into a
    // clear failure.
    return buildEngines().value(QStringLiteral("QArbelPlugin"), nullptr);
}

QvoStorageEngineInterface* ruvel()
{
    return buildEngines().value(QStringLiteral("QRuvelPlugin"), nullptr);
}

DebugCapture::DebugCapture(bool storageReports)
    : m_bStorageReports(storageReports)
{
    {
        // Lines of an earlier capture are dropped first. The lock ends with this block, before the
        // handler is installed, because recordLine() takes the same non-recursive mutex.
        QMutexLocker lock(&s_mutexLines);
        s_lines.clear();
    }
    s_pPreviousHandler = qInstallMessageHandler(recordLine);
    if (m_bStorageReports)
        QLoggingCategory::setFilterRules(QStringLiteral("kelvo.storage.debug=true"));
}

DebugCapture::~DebugCapture()
{
    // Filter rules are program-wide, so they are reset only if this capture has set them.
    if (m_bStorageReports)
        QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(s_pPreviousHandler);
}

QStringList DebugCapture::lines() const
{
    // Returns a copy made under the lock, so the caller can go through it while other threads go
    // on logging.
    QMutexLocker lock(&s_mutexLines);
    return s_lines;
}

int DebugCapture::count(const QString& part) const
{
    int found = 0;
    // Counts lines, not occurrences: a line that contains the part twice adds one.
    for (const QString& line : lines())
        found += line.contains(part) ? 1 : 0;
    return found;
}

QString canonicalXml(const QByteArray& xml)
{
    QDomDocument document;
    QString error;
    int line = 0;
    // The second argument turns on namespace processing, without which canonical() would find no
    // namespace URIs. A parse error becomes the returned text, so a failed comparison shows the
    // reason.
    if (!document.setContent(xml, true, &error, &line))
        return QStringLiteral("not well-formed: %1 at line %2").arg(error).arg(line);
    QString out;
    canonical(document.documentElement(), out, 0);
    return out;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives the same empty result as an empty file. Check for
    // existence separately where that matters.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // Opening for writing truncates an existing file. A missing folder is not created and gives
    // false.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

bool copyFixture(const QString& name, const QDir& target)
{
    const QDir source(QStringLiteral(KELVO_STORAGE_FIXTURES) + QLatin1Char('/') + name);
    if (!source.exists())
        return false;
    // Only files directly in the fixture folder are copied, not its subfolders.
    for (const QString& entry : source.entryList(QDir::Files)) {
        // QFile::copy() does not overwrite, so the target must not yet hold a file of that name.
        // Files copied before a failure stay there.
        if (!QFile::copy(source.filePath(entry), target.filePath(entry)))
            return false;
    }
    return true;
}

namespace
{
QString testCaseLine(const char* kind, const QvoTestCaseNode* testCase)
{
    return QStringLiteral("    %1 %2 file=%3 desc=%4 active=%5\n")
        .arg(QLatin1String(kind), testCase->name(), testCase->fileName(), testCase->description())
        .arg(testCase->activeState());
}
} // namespace

QString catalogueDump(const QvoWexProject& project)
{
    // The indentation shows the level: none for groups and profiles, two spaces for units, four
    // for test cases.
    QString out = QStringLiteral("type=%1 profile=%2\n").arg(project.projectType()).arg(project.projectProfile());
    for (const QvoWexProject::Category& category : project.categories())
        out += QStringLiteral("category %1 desc=%2\n").arg(category.name, category.description);
    for (const QvoConformanceGroup* group : project.conformanceGroups()) {
        out += QStringLiteral("group %1 desc=%2 addUnits=%3\n").arg(group->name(), group->description()).arg(group->allowAddUnits());
        for (const QvoConformanceUnit* unit : group->conformanceUnits()) {
            out += QStringLiteral("  unit %1 desc=%2 category=%3 used=%4 deletable=%5 derived=%6\n")
                       .arg(unit->name(), unit->description(), unit->category())
                       .arg(unit->used())
                       .arg(unit->allowDeleting())
                       .arg(unit->derived());
            // The init and cleanup test cases are optional; a null one is left out without a line.
            if (unit->initTestCase())
                out += testCaseLine("init", unit->initTestCase());
            for (const QvoTestCaseNode* testCase : unit->testCaseList())
                out += testCaseLine("test", testCase);
            if (unit->cleanupTestCase())
                out += testCaseLine("cleanup", unit->cleanupTestCase());
        }
    }
    for (const QvoProfile* profile : project.profiles()) {
        out += QStringLiteral("profile %1 desc=%2 category=%3 uri=%4\n")
                   .arg(profile->name(), profile->m_strDescription, profile->m_strCategory, profile->m_strUri);
        // Units and sub-profiles are listed by name only, without descending into them, so
        // profiles that include each other cannot cause endless recursion.
        for (const QvoConformanceUnit* unit : profile->conformanceUnits())
            out += QStringLiteral("  includes unit %1\n").arg(unit->name());
        for (const QvoProfile* subProfile : profile->subProfiles())
            out += QStringLiteral("  includes profile %1\n").arg(subProfile->name());
    }
    return out;
}

QStringList rowNames(const QAbstractItemModel& model, const QModelIndex& parent)
{
    QStringList names;
    // Takes the display text of column 0 of the direct children; deeper levels need another call
    // with their parent.
    for (int row = 0; row < model.rowCount(parent); ++row)
        names << model.index(row, 0, parent).data().toString();
    return names;
}
