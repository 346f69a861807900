// A settings file that holds the login password is readable by its owner only.
#include "itemmodelxml.h"
#include "settingstree.h"

#include "qvoglobals.h"
#include "qvosettingsdetailsproxymodel.h"
#include "qvosettingsfileprotection.h"
#include "recordingapplication.h"

#include <QFile>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace
{
// Keeps only the permission bits, because st_mode also holds the file type. A file that cannot be
// examined gives 0, which fails the comparisons with 0600.
mode_t modeOf(const QString& path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 0777;
}

// The umask can only be read by setting a new one, so it is set to 0 and put back at once. With a
// umask of 022 the result is 0666 & ~022 = 0644.
mode_t defaultMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The project's save: protection around the storage engine's write, which
// goes through a temporary file renamed over the old one.
bool saveSettings(QvoSettingsModel& model, const QString& path)
{
    // Must be created before the write: a file for a secret has to be owner-only from this moment
    // on, not just after saving.
    QvoSettingsFileProtection protection(model, path);
    if (protection.holdsSecret())
        EXPECT_EQ(modeOf(path), 0600u) << "owner-only before the password is written";
    return protection.finish(saveItemModelXml(&model, path));
}

// The typical settings with their login password replaced; an empty text gives a model without a
// secret.
std::unique_ptr<QvoSettingsModel> modelWithPassword(const QString& password)
{
    QList<SettingSpec> settings = typicalSettings();
    for (SettingSpec& spec : settings)
    {
        if (spec.key == g_strKeyLoginPassword)
            spec.value = password;
    }
    return makeModel(settings);
}
// Global because a Qt message handler is a plain function pointer and cannot carry state of its
// own.
QStringList g_lstOutput;

void recordOutput(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_lstOutput << message;
}
} // namespace

TEST(SettingsFileProtection, PasswordNeverReachesLogOrDebugOutput)
{
    RecordingApplication application;
    g_lstOutput.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordOutput);
    {
        // The inner block destroys the model and the table while the handler is still installed,
        // so output from their destructors is checked as well.
        std::unique_ptr<QvoSettingsModel> model = modelWithPassword(QStringLiteral("s3cret"));
        const QString path = tempPath(QStringLiteral("output.zel.xml"));
        saveSettings(*model, path);
        std::unique_ptr<QvoSettingsModel> loaded(new QvoSettingsModel());
        loadItemModelXml(loaded.get(), path);
        // From here the password passes through import, namespace change, table editing and
        // saving, each of which could print it.
        loaded->importSettings(path);
        loaded->setNamespaceArray({"urn:a"});
        QvoSettingsDetailsProxyModel table(static_cast<QvoSettingsNode*>(
            folderIndex(*loaded, QStringLiteral("/Server Test/Session")).internalPointer()));
        // Writing a value back unchanged still goes through the editing code.
        for (int row = 0; row < table.rowCount(); ++row)
            table.setData(table.index(row, 1), table.index(row, 1).data(), Qt::EditRole);
        loaded->saveChanges();
    }
    qInstallMessageHandler(previous);
    // Searches both channels: Qt's debug output and the application's own log.
    for (const QString& text : g_lstOutput + application.messages())
        EXPECT_FALSE(text.contains(QLatin1String("s3cret"))) << text.toStdString();
}

TEST(SettingsFileProtection, FileWithPasswordIsOwnerOnly)
{
    const struct
    {
        const char* what;
        bool existing;
        mode_t existingMode;
    } cases[] = {
        {"new file", false, 0},
        {"existing world-readable file", true, 0644},
        {"existing group-writable file", true, 0664},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const QString path = tempPath(QStringLiteral("secret.zel.xml"));
        // Removes what an earlier case or run left behind, or the "new file" case would meet an
        // existing file.
        QFile::remove(path);
        std::unique_ptr<QvoSettingsModel> model = modelWithPassword(QStringLiteral("s3cret"));
        if (c.existing)
        {
            ASSERT_TRUE(saveItemModelXml(makeModel(typicalSettings()).get(), path));
            // The mode is set explicitly because the umask affects newly created files but not
            // chmod.
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.existingMode), 0);
            model = modelWithPassword(QStringLiteral("s3cret"));
        }
        EXPECT_TRUE(saveSettings(*model, path));
        // Holds for all three cases: the old file's wider mode must not carry over to the one that
        // replaces it.
        EXPECT_EQ(modeOf(path), 0600u);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().contains("s3cret")) << "unattended runs need it in the file";
    }
}

TEST(SettingsFileProtection, PendingPasswordCounts)
{
    const QString path = tempPath(QStringLiteral("pending.zel.xml"));
    QFile::remove(path);
    std::unique_ptr<QvoSettingsModel> model = makeModel(typicalSettings());
    // The last argument makes this a pending value. It has not been taken over by saveChanges, yet
    // the file must be protected for it.
    model->writeSetting(g_strKeyLoginPassword, QStringLiteral("typed in the dialog"), true);
    EXPECT_TRUE(saveSettings(*model, path));
    EXPECT_EQ(modeOf(path), 0600u);
}

TEST(SettingsFileProtection, FileWithoutPasswordIsLeftAlone)
{
    const QString path = tempPath(QStringLiteral("plain.zel.xml"));
    QFile::remove(path);
    std::unique_ptr<QvoSettingsModel> model = modelWithPassword(QString());
    EXPECT_TRUE(saveSettings(*model, path));
    // Without a password the file gets the mode of any newly created file, so others keep the
    // access that the umask allows.
    EXPECT_EQ(modeOf(path), defaultMode());
}

TEST(SettingsFileProtection, FailedWriteLeavesNoEmptyFileBehind)
{
    const QString path = tempPath(QStringLiteral("failed.zel.xml"));
    QFile::remove(path);
    std::unique_ptr<QvoSettingsModel> model = modelWithPassword(QStringLiteral("s3cret"));
    // Used directly, without a write in between, to play through a save that fails.
    QvoSettingsFileProtection protection(*model, path);
    // The constructor has already created the file so that it can restrict it; finish must remove
    // this empty file when the write reports failure.
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(protection.finish(false));
    EXPECT_FALSE(QFile::exists(path));
}
