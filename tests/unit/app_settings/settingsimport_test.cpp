// Import of another project's settings file into pending values.
#include "itemmodelxml.h"
#include "settingstree.h"

#include "qvoglobals.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace
{
// The file is closed when it goes out of scope on return, so the content is complete before the
// caller has it imported.
QString writeFile(const QString& name, const QByteArray& content)
{
    const QString path = tempPath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
    return path;
}

// One row of the item-model XML: name, value and type columns, in the form
// the storage engine writes (every column with a ChildRows element).
QByteArray row(const QString& name, const QString& value, int type, const QByteArray& children = QByteArray(),
               int typeRole = 0)
{
    // Each call of arg fills the lowest marker left: first the column number, then the role. The
    // last call fills text and children together, so a "%4" inside a name would not be replaced.
    // Texts go in unescaped and must be valid XML as they are.
    const QString column = QStringLiteral("<Column column=\"%1\"><ItemData role=\"%2\" rolename=\"DisplayRole\">"
                                          "<Value type=\"10\" data=\"%3\" typename=\"QString\"/></ItemData>%4</Column>");
    // All rows carry the number 0, siblings included, so the tests with several rows also show
    // that the import does not depend on it.
    QString text = QStringLiteral("<Row row=\"0\">");
    text += column.arg(0).arg(0).arg(name, QStringLiteral("<ChildRows>") + QString::fromUtf8(children) + QStringLiteral("</ChildRows>"));
    text += column.arg(1).arg(0).arg(value, QStringLiteral("<ChildRows size=\"0\"/>"));
    // Column 3 holds the node type, 0 for a folder and 1 for a setting. Only this column uses
    // typeRole, which lets a test put the type where it is not looked for.
    text += column.arg(3).arg(typeRole).arg(QString::number(type), QStringLiteral("<ChildRows size=\"0\"/>"));
    text += QStringLiteral("</Row>");
    return text.toUtf8();
}

// Another tag gives a well-formed document of a foreign kind.
QByteArray document(const QByteArray& rows, const QByteArray& tag = "AbstractItemModelData")
{
    return "<" + tag + "><Headers size=\"0\"/><Rows>" + rows + "</Rows></" + tag + ">";
}
} // namespace

TEST(SettingsImport, OwnSettingsFileMakesEverySavedValuePending)
{
    std::unique_ptr<QvoSettingsModel> model = makeModel(typicalSettings());
    const QString path = tempPath(QStringLiteral("own.zel.xml"));
    ASSERT_TRUE(saveItemModelXml(model.get(), path));
    // Written after the file was saved, so the file lacks this key and the import must not touch
    // it.
    model->writeSetting(QStringLiteral("/Not/In/File"), QStringLiteral("kept"), false);
    // Created after the write above, so that only signals from the import are counted.
    QSignalSpy unsaved(model.get(), &QvoSettingsModel::newUnsavedData);

    model->importSettings(path);

    int expected = 0;
    for (const SettingSpec& spec : typicalSettings())
    {
        SCOPED_TRACE(spec.key.toStdString());
        const QVariant pending = model->readSetting(spec.key, true);
        // A setting without a valid value gets no pending value and is left out of the expected
        // count.
        if (spec.value.isValid())
        {
            ++expected;
            EXPECT_EQ(pending.userType(), QMetaType::QString) << "every imported value is a text";
            EXPECT_EQ(pending.toString(), spec.value.toString());
            EXPECT_FALSE(pending.isNull()) << "an empty value is still a value";
        }
        else
        {
            EXPECT_FALSE(pending.isValid());
        }
    }
    // One signal for each imported value, not one for the whole import.
    EXPECT_EQ(unsaved.count(), expected);
    EXPECT_EQ(model->findSettings(QStringLiteral("kept"), true), QStringList());
    // Importing only fills pending values; the model counts as modified once saveChanges takes
    // them over.
    EXPECT_FALSE(model->m_bModified);
    model->saveChanges();
    EXPECT_TRUE(model->m_bModified);
    EXPECT_EQ(model->readSetting(g_strKeyDefaultTimeoutHint, false), QStringLiteral("10000"));
}

TEST(SettingsImport, OnlyKeysTheProjectHasTakeValues)
{
    // Three cases: a key that both sides have, one that only the project has, and one whose folder
    // has a different name in the file.
    std::unique_ptr<QvoSettingsModel> model = makeModel({
        {QStringLiteral("/Server Test/Server URL"), QStringLiteral("opc.tcp://mine")},
        {QStringLiteral("/Server Test/Only Mine"), QStringLiteral("mine")},
        {QStringLiteral("/Renamed/Setting"), QStringLiteral("mine")},
    });
    const QString path = writeFile(QStringLiteral("other.zel.xml"), document(
        row(QStringLiteral("Server Test"), QString(), 0,
            row(QStringLiteral("Server URL"), QStringLiteral("opc.tcp://theirs"), 1)
                + row(QStringLiteral("Only Theirs"), QStringLiteral("theirs"), 1))
        + row(QStringLiteral("Old Name"), QString(), 0, row(QStringLiteral("Setting"), QStringLiteral("theirs"), 1))));
    QSignalSpy unsaved(model.get(), &QvoSettingsModel::newUnsavedData);

    model->importSettings(path);

    EXPECT_EQ(model->readSetting(QStringLiteral("/Server Test/Server URL"), true), QStringLiteral("opc.tcp://theirs"));
    // Without a pending value, reading a pending one falls back to the saved value.
    EXPECT_EQ(model->readSetting(QStringLiteral("/Server Test/Only Mine"), true), QStringLiteral("mine"));
    EXPECT_EQ(model->readSetting(QStringLiteral("/Renamed/Setting"), true), QStringLiteral("mine"));
    EXPECT_FALSE(model->readSetting(QStringLiteral("/Server Test/Only Theirs"), true).isValid());
    EXPECT_FALSE(model->readSetting(QStringLiteral("/Old Name/Setting"), true).isValid());
    // The file holds three settings, but only Server URL matches a key of the project.
    EXPECT_EQ(unsaved.count(), 1);
    EXPECT_EQ(model->rowCount(folderIndex(*model, QStringLiteral("/Server Test"))), 2) << "no nodes are created";
}

TEST(SettingsImport, RowsWithoutTheNeededColumnsAreSkippedWithTheirSubtree)
{
    const QString key = QStringLiteral("/F/S");
    const QByteArray setting = row(QStringLiteral("S"), QStringLiteral("new"), 1);
    // QByteArray::replace changes the object it is called on, so each variant starts from a copy
    // and the plain row stays usable.
    const QByteArray valueRoleThree = QByteArray(setting).replace("<Column column=\"1\"><ItemData role=\"0\"",
                                                                   "<Column column=\"1\"><ItemData role=\"3\"");
    const QByteArray noValueColumn = QByteArray(setting).replace("column=\"1\"", "column=\"x\"");
    // Adds a second type column with 7, which is neither folder nor setting. It overrides the
    // valid 1 before it, so the row is skipped.
    const QByteArray twoTypeColumns = QByteArray(setting).replace(
        "</Row>", "<Column column=\"3\"><ItemData role=\"0\"><Value data=\"7\"/></ItemData></Column></Row>");
    // Each row breaks one thing in a folder F with a setting S. A fault in the folder also costs
    // its setting, although that row is intact.
    const struct
    {
        const char* what;
        QByteArray rows;
        bool imported;
    } cases[] = {
        {"plain", row("F", "", 0, setting), true},
        {"folder type in role 32", row("F", "", 0, setting, 32), false},
        {"setting type in role 32", row("F", "", 0, row("S", "new", 1, {}, 32)), false},
        {"empty folder name", row("", "", 0, setting), false},
        {"unknown node type", row("F", "", 2, setting), false},
        {"type that is no number reads as folder", QByteArray(row("F", "", 0, setting)).replace("data=\"0\"", "data=\"f\""), true},
        {"value in another role", row("F", "", 0, valueRoleThree), false},
        {"value column missing", row("F", "", 0, noValueColumn), false},
        {"later type column counts", row("F", "", 0, twoTypeColumns), false},
        {"other document", document(row("F", "", 0, setting), "UaProfiles"), false},
        {"not xml", "<AbstractItemModelData><Rows>", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new model for each case, as a value imported by one case would otherwise still be
        // pending in the next.
        std::unique_ptr<QvoSettingsModel> model = makeModel({{key, QStringLiteral("old")}});
        // Plain rows get the usual document around them; the last two cases bring their own outer
        // element and are written as they are.
        const QByteArray content = c.rows.startsWith("<Row") ? document(c.rows) : c.rows;
        model->importSettings(writeFile(QStringLiteral("case.zel.xml"), content));
        EXPECT_EQ(model->readSetting(key, true), c.imported ? QStringLiteral("new") : QStringLiteral("old"));
    }
}

TEST(SettingsImport, MissingFileImportsNothing)
{
    std::unique_ptr<QvoSettingsModel> model = makeModel(typicalSettings());
    QSignalSpy unsaved(model.get(), &QvoSettingsModel::newUnsavedData);
    // The first path names a file that was not written, the second is empty; both must return
    // quietly.
    model->importSettings(tempPath(QStringLiteral("missing.zel.xml")));
    model->importSettings(QString());
    EXPECT_EQ(unsaved.count(), 0);
}

TEST(SettingsImport, LaterBadRowsKeepWhatWasImportedBefore)
{
    std::unique_ptr<QvoSettingsModel> model = makeModel({{QStringLiteral("/A/S"), 1}, {QStringLiteral("/B/S"), 2}});
    // The middle row has a name column without data. It is skipped alone: A before it and B after
    // it are both imported, and the integers 1 and 2 are replaced by the texts "10" and "20".
    model->importSettings(writeFile(QStringLiteral("partial.zel.xml"), document(
        row("A", "", 0, row("S", "10", 1)) + "<Row><Column column=\"0\"/></Row>" + row("B", "", 0, row("S", "20", 1)))));
    EXPECT_EQ(model->readSetting(QStringLiteral("/A/S"), true), QStringLiteral("10"));
    EXPECT_EQ(model->readSetting(QStringLiteral("/B/S"), true), QStringLiteral("20"));
}

TEST(SettingsImport, FileNestedBeyondAnySettingsTreeIsRefused)
{
    // Leaves the exact limit open: 50 levels must work and 20000 must be refused.
    const struct
    {
        int depth;
        bool imported;
    } cases[] = {{50, true}, {20000, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.depth);
        // A folder row split around its child rows.
        const QByteArray folder = row("F", "", 0, "@");
        // The "@" marks where children belong. Repeating the part before it opens the folders and
        // repeating the part after it closes them, so depth 2 gives open, open, S, close, close.
        const int split = folder.indexOf('@');
        const QByteArray rows = folder.left(split).repeated(c.depth) + row("S", "new", 1)
                                + folder.mid(split + 1).repeated(c.depth);
        const QString key = QStringLiteral("/F").repeated(c.depth) + QStringLiteral("/S");
        std::unique_ptr<QvoSettingsModel> model(new QvoSettingsModel());
        // The model gets the same deep key, /F/F/S for depth 2, so a value that stays "old" is due
        // to the refused file and not to a missing key.
        model->writeSetting(key, QStringLiteral("old"), false);
        model->importSettings(writeFile(QStringLiteral("deep.zel.xml"), document(rows)));
        EXPECT_EQ(model->readSetting(key, true), c.imported ? QStringLiteral("new") : QStringLiteral("old"));
    }
}
