// Conformance-group export files: any bytes imported into the user-defined
// group of a small project. Whatever the file holds, nothing is written
// outside that group's folder, and the other group's scripts stay as they
// were.
#include "appfuzz.h"
#include "qvoremovedirectory.h"
#include "qvowexproject.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace
{
// Written once at start-up and compared after each import, so the seeded file and the check share
// one constant.
const QByteArray s_baseScript = "// b1\n";

// A sibling of the input and scratch files, so they never show up in the listings of the project
// folder. Works only after appfuzz::start().
QString projectFolder()
{
    return QFileInfo(appfuzz::scratchPath()).absolutePath() + QStringLiteral("/project");
}

void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        appfuzz::fail("the project cannot be written");
}

// A file that cannot be opened reads as empty, which differs from s_baseScript, so a deleted
// script fails the comparison too.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden and System bring in dot files and dangling links, which a plain listing would miss; the
// order by name allows comparison with a fixed list.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    appfuzz::start();
    const QString folder = projectFolder();
    writeFile(folder + QStringLiteral("/uaprofiles.xml"),
              "<UaProfiles><ProjectInfo ProjectType=\"ServerProject\" ProjectProfile=\"Standard\"/><ConformanceGroups>"
              "<ConformanceGroup name=\"Base\"><ConformanceUnits><ConformanceUnit name=\"B1\"><TestCases>"
              "<TestCase name=\"b1.js\" filename=\"Base/B1/Test Cases/b1.js\"/></TestCases></ConformanceUnit>"
              "</ConformanceUnits></ConformanceGroup><ConformanceGroup name=\"User Defined\" editable=\"true\">"
              "<ConformanceUnits/></ConformanceGroup></ConformanceGroups></UaProfiles>");
    writeFile(folder + QStringLiteral("/maintree/Base/B1/Test Cases/b1.js"), s_baseScript);
    // The check expects this folder even after an import that adds nothing, so it must exist
    // before the first input.
    QDir().mkpath(folder + QStringLiteral("/maintree/User Defined"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString folder = projectFolder();
    const QString input = appfuzz::writeInput(data, size);
    {
        // The inner block destroys the project before the check, so that anything written on
        // destruction is seen as well.
        QvoWexProject project;
        project.setSettingsFile(folder + QStringLiteral("/p.zel.xml"));
        if (!project.load(QStringLiteral("xml://") + folder + QStringLiteral("/uaprofiles.xml")))
            appfuzz::fail("the project's catalogue cannot be read");
        project.importUserDefinedConformanceGroup(input);
    }
    // The lists must match exactly: a stray maintree/x.js makes three names instead of two and
    // aborts, and so does a missing folder. What lands inside "User Defined" is not looked at.
    if (entries(folder) != QStringList{QStringLiteral("maintree"), QStringLiteral("uaprofiles.xml")}
        || entries(folder + QStringLiteral("/maintree")) != QStringList{QStringLiteral("Base"), QStringLiteral("User Defined")}
        || entries(folder + QStringLiteral("/maintree/Base/B1/Test Cases")) != QStringList{QStringLiteral("b1.js")}
        || readFile(folder + QStringLiteral("/maintree/Base/B1/Test Cases/b1.js")) != s_baseScript)
        appfuzz::fail("an import wrote outside the group's folder");
    // The next input starts from an empty group folder.
    QDir group(folder + QStringLiteral("/maintree/User Defined"));
    qvoRemoveDirectory(group);
    // Only this folder is reset; the catalogue and the Base script serve the whole run.
    QDir().mkpath(folder + QStringLiteral("/maintree/User Defined"));
    return 0;
}
