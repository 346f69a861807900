/*
 * Writes a small project folder into a temporary directory and gives tests a loaded project object
 * over it, with lookups and dialog helpers. The constructor writes the catalogue first, then the
 * script files it names, and marks the folder valid last. The project object is built only on the
 * first project() call, so a test can change files on disk before that. row() and childNames() go
 * through project() and so trigger the load themselves.
 */
#include "projectopstest.h"

#include "qvoconformancemodel.h"
#include "qvotreenode.h"
#include "qvowexproject.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace
{
// Builds the XML from the inside out with lambdas: test case, unit, then the groups around them.
// The units and script names are listed again by hand in the TestProject constructor, so a change
// here needs the same change there.
QByteArray catalogue(bool server)
{
    // One name fills three places. Unit path "Base/B1" with "b1.js" gives the filename
    // "Base/B1/Test Cases/b1.js", relative to the script tree.
    const auto testCase = [](const char* element, const QString& unitPath, const char* name) {
        return QStringLiteral("     <%1 name=\"%3\" description=\"%3 of the unit\" filename=\"%2/Test Cases/%3\" "
                              "checkedState=\"0\"/>\n")
            .arg(QLatin1String(element), unitPath, QLatin1String(name));
    };
    const auto unit = [&](const QString& group, const char* name, bool editable, const QStringList& testCases) {
        const QString unitPath = group + QLatin1Char('/') + QLatin1String(name);
        QString text = QStringLiteral("    <ConformanceUnit name=\"%1\" description=\"Unit %1\" category=\"Cat\" used=\"true\"%2>\n")
                           .arg(QLatin1String(name), editable ? QStringLiteral(" editable=\"true\"") : QString());
        if (server)
            text += testCase("InitTestCase", unitPath, "initialize.js");
        text += QStringLiteral("     <TestCases>\n");
        // This name is the test case's and hides the unit's. The toLatin1() temporary lives until
        // the end of the statement, so its pointer is still valid while testCase() reads it.
        for (const QString& name : testCases)
            text += QLatin1String(" ") + testCase("TestCase", unitPath, name.toLatin1().constData());
        text += QStringLiteral("     </TestCases>\n");
        if (server)
            text += testCase("CleanupTestCase", unitPath, "cleanup.js");
        return text + QStringLiteral("    </ConformanceUnit>\n");
    };
    QString text = QStringLiteral("<UaProfiles>\n <ProjectInfo ProjectType=\"%1\" ProjectProfile=\"Standard\" "
                                  "Version=\"1.2.336.273\" ScriptVersion=\"3\"/>\n <Categories>\n  <Category name=\"Cat\"/>\n"
                                  " </Categories>\n <ConformanceGroups>\n")
                       .arg(server ? QStringLiteral("ServerProject") : QStringLiteral("ClientProject"));
    text += QStringLiteral("  <ConformanceGroup name=\"Base\" description=\"fixed\">\n   <ConformanceUnits>\n");
    text += unit(QStringLiteral("Base"), "B1", false, {QStringLiteral("b1.js")});
    text += QStringLiteral("   </ConformanceUnits>\n  </ConformanceGroup>\n");
    text += QStringLiteral("  <ConformanceGroup name=\"User Defined\" description=\"own\" editable=\"true\">\n   <ConformanceUnits>\n");
    text += unit(QStringLiteral("User Defined"), "U1", true, {QStringLiteral("t1.js"), QStringLiteral("t2.js")});
    text += unit(QStringLiteral("User Defined"), "U2", true, {});
    text += QStringLiteral("   </ConformanceUnits>\n  </ConformanceGroup>\n </ConformanceGroups>\n <Profiles/>\n</UaProfiles>\n");
    return text.toUtf8();
}
} // namespace

TestProject::TestProject(Kind kind)
    : m_kind(kind)
{
    // Without a temporary directory nothing is written and isValid() stays false.
    if (!m_dir.isValid())
        return;
    const bool server = kind == Server;
    writeFile(QStringLiteral("uaprofiles.xml"), catalogue(server));
    QStringList scripts = {QStringLiteral("Base/B1/Test Cases/b1.js"), QStringLiteral("User Defined/U1/Test Cases/t1.js"),
                           QStringLiteral("User Defined/U1/Test Cases/t2.js")};
    // Three units with two scripts each add six files; U2 has no test cases of its own, so these
    // two are all it gets.
    if (server) {
        for (const char* unit : {"Base/B1", "User Defined/U1", "User Defined/U2"}) {
            scripts << QStringLiteral("%1/Test Cases/initialize.js").arg(QLatin1String(unit))
                    << QStringLiteral("%1/Test Cases/cleanup.js").arg(QLatin1String(unit));
        }
    }
    // Each script contains its own relative path as a comment, so its content still tells which
    // file it was.
    for (const QString& script : scripts)
        writeFile(QStringLiteral("maintree/") + script, ("// " + script + "\n").toUtf8());
    QDir(path()).mkpath(QStringLiteral("library"));
    m_bValid = true;
}

QString TestProject::path(const QString& relative) const
{
    return relative.isEmpty() ? m_dir.path() : m_dir.filePath(relative);
}

void TestProject::writeFile(const QString& relative, const QByteArray& data) const
{
    // QFile does not create directories, so the parents are made first. An existing file is
    // replaced whole.
    QDir().mkpath(QFileInfo(path(relative)).absolutePath());
    QFile file(path(relative));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(data);
}

QByteArray TestProject::readFile(const QString& relative) const
{
    QFile file(path(relative));
    // A missing file and an empty one both give an empty array; exists() tells them apart.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool TestProject::exists(const QString& relative) const
{
    return QFileInfo::exists(path(relative));
}

QvoWexProject& TestProject::project()
{
    // Later calls return the same object and do not load again. The settings file is set before
    // load() and lies inside the temporary folder.
    if (!m_pProject) {
        m_pProject = std::make_unique<QvoWexProject>();
        m_pProject->setSettingsFile(path(QStringLiteral("p.zel.xml")));
        m_pProject->load(QStringLiteral("xml://") + path(QStringLiteral("uaprofiles.xml")));
    }
    return *m_pProject;
}

QModelIndex findRow(const QAbstractItemModel* model, const QStringList& names)
{
    // Starts at the invalid root index and goes down one level per name. An empty list therefore
    // returns an invalid index, just like a name that is not found.
    QModelIndex parent;
    for (const QString& name : names) {
        QModelIndex found;
        // The loop stops at the first match, so among rows with equal text the topmost wins.
        for (int row = 0; row < model->rowCount(parent) && !found.isValid(); ++row) {
            if (model->index(row, 0, parent).data().toString() == name)
                found = model->index(row, 0, parent);
        }
        if (!found.isValid())
            return QModelIndex();
        parent = found;
    }
    return parent;
}

QModelIndex TestProject::row(const QStringList& names)
{
    return findRow(project().conformanceModel(), names);
}

QStringList TestProject::childNames(const QStringList& names)
{
    QvoConformanceModel* model = project().conformanceModel();
    const QModelIndex parent = row(names);
    QStringList result;
    // Takes the name from the node, whereas findRow() compares the text the row displays.
    for (int i = 0; i < model->rowCount(parent); ++i)
        result << QvoCheckTreeModel::nodeFromIndex(model->index(i, 0, parent))->name();
    return result;
}

int answerNameDialog(QDialog* dialog, const QString& name, const QString& description)
{
    auto* nameEdit = dialog->findChild<QLineEdit*>(QStringLiteral("nameEdit"));
    if (!name.isEmpty()) {
        // Selecting everything first makes the typed text replace the old name instead of adding
        // to it.
        nameEdit->selectAll();
        QTest::keyClicks(nameEdit, name);
    }
    // A null string, the default, leaves the description alone; an empty but non-null one clears
    // it.
    if (!description.isNull())
        dialog->findChild<QPlainTextEdit*>(QStringLiteral("descriptionEdit"))->setPlainText(description);
    QPushButton* ok = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok);
    // A disabled OK button is not pressed, so the result is then whatever the dialog already held.
    if (ok->isEnabled())
        ok->click();
    return dialog->result();
}

QStringList nameDialogFields(QDialog* dialog)
{
    return {dialog->findChild<QLineEdit*>(QStringLiteral("nameEdit"))->text(),
            dialog->findChild<QPlainTextEdit*>(QStringLiteral("descriptionEdit"))->toPlainText(),
            dialog->findChild<QLineEdit*>(QStringLiteral("locationEdit"))->text()};
}
