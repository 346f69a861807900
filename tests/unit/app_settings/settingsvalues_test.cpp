// Saved and pending values, string arrays and the namespace renumbering.
#include "settingstree.h"

#include "qvoglobals.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace
{
const QString g_strInt32 = QStringLiteral("/Server Test/NodeIds/Static/Int32");
const QString g_strServer = QStringLiteral("/Server Test/NodeIds/Static/Server");
const QString g_strUnknown = QStringLiteral("/Server Test/NodeIds/Static/Unknown");
const QString g_strEmpty = QStringLiteral("/Server Test/NodeIds/Static/Empty");
const QString g_strPendingOnly = QStringLiteral("/Server Test/NodeIds/Static/Pending only");
} // namespace

// The last argument of writeSetting() and readSetting() picks the pending layer. Reading with true
// takes the pending value if there is one and otherwise falls back to the saved value; reading
// with false sees saved values alone.
TEST(SettingsValues, ReadPrefersPendingOnlyWhenAsked)
{
    std::unique_ptr<QvoSettingsModel> model = makeModel(typicalSettings());
    QSignalSpy unsaved(model.get(), &QvoSettingsModel::newUnsavedData);
    model->writeSetting(g_strKeyServerUrl, QStringLiteral("opc.tcp://pending"), true);
    model->writeSetting(QStringLiteral("/Only/Pending"), 7, true);
    EXPECT_EQ(unsaved.count(), 2);

    EXPECT_EQ(model->readSetting(g_strKeyServerUrl, true), QStringLiteral("opc.tcp://pending"));
    EXPECT_EQ(model->readSetting(g_strKeyServerUrl, false), QStringLiteral("opc.tcp://localhost:4840"));
    EXPECT_EQ(model->readSetting(g_strKeyLoginName, true), QStringLiteral("operator"));
    EXPECT_EQ(model->readSetting(QStringLiteral("/Only/Pending"), true), 7);
    EXPECT_FALSE(model->readSetting(QStringLiteral("/Only/Pending"), false).isValid());
    // A value that is merely pending does not make the setting exist.
    EXPECT_FALSE(model->settingExists(QStringLiteral("/Only/Pending")));
    EXPECT_FALSE(model->readSetting(QStringLiteral("/Missing"), true).isValid());

    // A write to the saved layer makes the key exist at once, but it sends no newUnsavedData, so
    // the count stays at 2, and it leaves m_bModified alone.
    model->writeSetting(QStringLiteral("/Saved/Without/Node"), 1, false);
    EXPECT_EQ(unsaved.count(), 2);
    EXPECT_TRUE(model->settingExists(QStringLiteral("/Saved/Without/Node")));
    EXPECT_FALSE(model->m_bModified);
}

TEST(SettingsValues, SaveAndDiscardPendingValues)
{
    std::unique_ptr<QvoSettingsModel> model = makeModel(typicalSettings());
    model->saveChanges();
    EXPECT_FALSE(model->m_bModified) << "nothing pending leaves the flag as it was";
    // Run again from true: without pending values saveChanges() neither sets nor clears the flag.
    model->m_bModified = true;
    model->saveChanges();
    EXPECT_TRUE(model->m_bModified);
    model->m_bModified = false;

    model->writeSetting(g_strKeyServerUrl, QStringLiteral("opc.tcp://localhost:4840"), true);
    model->saveChanges();
    EXPECT_TRUE(model->m_bModified) << "a pending value equal to the saved one still counts";
    // Saved and pending text were equal, so reading could not show that the pending value is gone;
    // searching just the pending values does.
    EXPECT_TRUE(model->findSettings(QStringLiteral("opc.tcp://localhost:4840"), true).isEmpty());

    model->writeSetting(g_strKeyServerUrl, QStringLiteral("opc.tcp://other"), true);
    model->discardChanges();
    EXPECT_EQ(model->readSetting(g_strKeyServerUrl, true), QStringLiteral("opc.tcp://localhost:4840"));
}

TEST(SettingsValues, FindSettingsByValue)
{
    // The keys are added out of order, /B first, while the expected results are sorted by key.
    std::unique_ptr<QvoSettingsModel> model = makeModel({
        {QStringLiteral("/B/Text five"), QStringLiteral("5")},
        {QStringLiteral("/A/Int five"), 5},
        {QStringLiteral("/A/Double five"), 5.0},
        {QStringLiteral("/A/Bool"), true},
        {QStringLiteral("/A/Text"), QStringLiteral("abc")},
        {QStringLiteral("/A/Text true"), QStringLiteral("true")},
    });
    // A searched number is matched with a boolean as a number, so 1 finds /A/Bool and 5 does not.
    // The text "5.0" misses /A/Int five because it does not convert to an int, misses /B/Text five
    // because the texts differ, and equals the double 5.0.
    const struct
    {
        QVariant value;
        QStringList keys;
    } cases[] = {
        {5, {"/A/Double five", "/A/Int five", "/B/Text five"}},
        {5.0, {"/A/Double five", "/A/Int five", "/B/Text five"}},
        // A text converts to the kept type; any text but "", "0" and "false"
        // is a true boolean, as the variant conversion has it.
        {QStringLiteral("5"), {"/A/Bool", "/A/Double five", "/A/Int five", "/B/Text five"}},
        {QStringLiteral("5.0"), {"/A/Bool", "/A/Double five"}},
        {QStringLiteral("false"), {}},
        {1, {"/A/Bool"}},
        {true, {"/A/Bool", "/A/Text true"}},
        {QStringLiteral("abc"), {"/A/Bool", "/A/Text"}},
        {6, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value.toString().toStdString());
        EXPECT_EQ(model->findSettings(c.value, false), c.keys);
    }
    EXPECT_TRUE(model->findSettings(5, true).isEmpty()) << "no pending values";
    model->writeSetting(QStringLiteral("/C/Pending"), 5, true);
    EXPECT_EQ(model->findSettings(5, true), QStringList({"/C/Pending"}));
}

TEST(SettingsValues, StringArrayEscaping)
{
    // Each entry is put in quotes, with a backslash before every quote and backslash inside it,
    // and entries are joined by comma and blank. An empty list gives empty text, while a list of
    // one empty string gives two quotes, so the two stay apart. Commas, blanks and line breaks are
    // kept as they are.
    const struct
    {
        QStringList list;
        QString text;
    } cases[] = {
        {{}, ""},
        {{""}, "\"\""},
        {{"", ""}, "\"\", \"\""},
        {{"http://opcfoundation.org/UA/", "urn:demo"}, "\"http://opcfoundation.org/UA/\", \"urn:demo\""},
        {{"a\"b"}, "\"a\\\"b\""},
        {{"back\\slash", "\\\""}, "\"back\\\\slash\", \"\\\\\\\"\""},
        {{"a,b", "c d", "e\", f"}, "\"a,b\", \"c d\", \"e\\\", f\""},
        {{"line\nbreak"}, "\"line\nbreak\""},
        {{"ends in a backslash\\", "\\"}, "\"ends in a backslash\\\\\", \"\\\\\""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(QvoSettingsModel::escapeStringArray(c.list), c.text);
        EXPECT_EQ(QvoSettingsModel::unescapeStringArray(c.text), c.list);
    }
    // Checks the C++ literal itself: three characters of a"b, one backslash and two outer quotes
    // make 6.
    EXPECT_EQ(QString("\"a\\\"b\"").size(), 6);
}

TEST(SettingsValues, StringArrayTextsThatDoNotRoundTrip)
{
    // The entry's two characters between quotes read quote, comma, blank, quote, which is also the
    // text between two entries, so reading splits it into two empty strings.
    const struct
    {
        QStringList list;
        QString text;
        QStringList readBack;
    } cases[] = {
        // The stored form of comma, blank holds the separator itself.
        {{", "}, "\", \"", {"", ""}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(QvoSettingsModel::escapeStringArray(c.list), c.text);
        EXPECT_EQ(QvoSettingsModel::unescapeStringArray(c.text), c.readBack);
    }
    // The reader drops the first and the last character without asking whether they are quotes:
    // "abc" leaves "b" and "a" leaves nothing.
    EXPECT_EQ(QvoSettingsModel::unescapeStringArray(QStringLiteral("abc")), QStringList({"b"}));
    EXPECT_EQ(QvoSettingsModel::unescapeStringArray(QStringLiteral("a")), QStringList({""}));
}

TEST(SettingsValues, NamespaceArrayRenumbersNodeIdSettings)
{
    std::unique_ptr<QvoSettingsModel> model = makeModel(typicalSettings());
    // This edit is there to be overwritten: renumbering starts from the saved "ns=1;s=Demo.Int32",
    // not from the pending text.
    model->writeSetting(g_strInt32, QStringLiteral("ns=1;s=Edited"), true);
    model->writeSetting(g_strPendingOnly, QStringLiteral("ns=1;i=1"), true);
    model->m_bModified = false;
    // Created after the two writes above, so their signals are not counted.
    QSignalSpy unsaved(model.get(), &QvoSettingsModel::newUnsavedData);

    // In the old array "urn:demo" has index 1; the entry inserted before it moves it to 2, so
    // saved ids with ns=1 are expected with ns=2.
    const QStringList newArray({"http://opcfoundation.org/UA/", "urn:inserted", "urn:demo"});
    model->setNamespaceArray(newArray);

    const struct
    {
        QString key;
        QVariant pending;
    } cases[] = {
        {g_strInt32, QStringLiteral("ns=2;s=Demo.Int32")}, // from the saved value, over the edit
        {g_strServer, QStringLiteral("i=2253")},           // ns=0 stays, rewritten as pending text
        {g_strUnknown, QVariant()},                        // index beyond the old array
        {g_strEmpty, QVariant()},
        {g_strPendingOnly, QStringLiteral("ns=1;i=1")},     // no saved value: not renumbered
        {g_strKeyNamespaceArray, QvoSettingsModel::escapeStringArray(newArray)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key.toStdString());
        // An invalid variant in the table means that no pending value is expected, which shows in
        // both reads giving the same result.
        if (c.pending.isValid())
            EXPECT_EQ(model->readSetting(c.key, true), c.pending);
        else
            EXPECT_EQ(model->readSetting(c.key, true), model->readSetting(c.key, false));
    }
    EXPECT_EQ(model->readSetting(g_strInt32, false), QStringLiteral("ns=1;s=Demo.Int32")) << "saved values wait for saveChanges";
    EXPECT_EQ(unsaved.count(), 0);
    EXPECT_FALSE(model->m_bModified);
}

TEST(SettingsValues, NamespaceArrayMapsMovedAndDroppedEntries)
{
    std::unique_ptr<QvoSettingsModel> model = makeModel({
        {g_strKeyNamespaceArray, QvoSettingsModel::escapeStringArray({"A", "B", "C"})},
        {QStringLiteral("/N/One"), QStringLiteral("ns=1;i=1"), QvoSettingsNode::ValueType_NodeId},
        {QStringLiteral("/N/Two"), QStringLiteral("ns=2;g=72962b91-fa75-4ae6-8d28-b404dc7daf63"), QvoSettingsNode::ValueType_NodeId},
        {QStringLiteral("/N/Three"), QStringLiteral("ns=2;b=0x0a1b"), QvoSettingsNode::ValueType_NodeId},
        {QStringLiteral("/N/Broken"), QStringLiteral("ns=1;x=1"), QvoSettingsNode::ValueType_NodeId},
        {QStringLiteral("/N/Plain"), QStringLiteral("ns=1;i=1")},
    });
    // C moves to the front, B is gone (kept at its old index), A moves to 1.
    model->setNamespaceArray({"C", "A"});
    // The old indexes 0, 1, 2 map to 1, 1, 0. This id had index 1 and is written again with the
    // same text.
    EXPECT_EQ(model->readSetting(QStringLiteral("/N/One"), true), QStringLiteral("ns=1;i=1"));
    // Index 2 became 0, and namespace 0 is written without an "ns=" part.
    EXPECT_EQ(model->readSetting(QStringLiteral("/N/Two"), true), QStringLiteral("g=72962b91-fa75-4ae6-8d28-b404dc7daf63"));
    // The text is built anew from the parsed id, hence the upper-case hex digits.
    EXPECT_EQ(model->readSetting(QStringLiteral("/N/Three"), true), QStringLiteral("b=0x0A1B"));
    EXPECT_EQ(model->findSettings(QStringLiteral("ns=1;x=1"), true), QStringList()) << "text that does not parse stays alone";
    // /N/Plain holds the same text but has the default value type, so it gets no pending value.
    EXPECT_EQ(model->findSettings(QStringLiteral("ns=1;i=1"), true), QStringList({"/N/One"})) << "only NodeId settings";
}

TEST(SettingsValues, NamespaceArrayWithoutChangeDoesNothing)
{
    std::unique_ptr<QvoSettingsModel> model = makeModel(typicalSettings());
    // An empty list is ignored; it does not clear the stored array.
    model->setNamespaceArray({});
    model->setNamespaceArray({"http://opcfoundation.org/UA/", "urn:demo"});
    EXPECT_TRUE(model->findSettings(QVariant(), true).isEmpty());
    EXPECT_EQ(model->readSetting(g_strKeyNamespaceArray, true), model->readSetting(g_strKeyNamespaceArray, false));
    // Used as a probe: with anything pending, saveChanges() would set m_bModified.
    model->saveChanges();
    EXPECT_FALSE(model->m_bModified) << "nothing was pending";
}

TEST(SettingsValues, FirstNamespaceArrayIsStoredWithoutRenumbering)
{
    std::unique_ptr<QvoSettingsModel> model = makeModel({
        {QStringLiteral("/N/One"), QStringLiteral("ns=1;i=1"), QvoSettingsNode::ValueType_NodeId},
    });
    // No array is saved yet, so there are no old indexes to map from; the array becomes pending
    // and the id stays without a pending value.
    model->setNamespaceArray({"urn:x", "urn:y"});
    EXPECT_EQ(model->readSetting(g_strKeyNamespaceArray, true), QStringLiteral("\"urn:x\", \"urn:y\""));
    EXPECT_EQ(model->findSettings(QStringLiteral("ns=1;i=1"), true), QStringList());
}

TEST(SettingsValues, HoldsSecretWhenThePasswordHasAValue)
{
    std::unique_ptr<QvoSettingsModel> model = makeModel(typicalSettings());
    EXPECT_FALSE(model->holdsSecret()) << "empty saved password";
    model->writeSetting(g_strKeyLoginPassword, QStringLiteral("s3cret"), true);
    EXPECT_TRUE(model->holdsSecret()) << "pending password";
    model->saveChanges();
    EXPECT_TRUE(model->holdsSecret()) << "saved password";
    // saveChanges() has moved the pending password to the saved layer, so emptying the saved value
    // leaves no password in either.
    model->writeSetting(g_strKeyLoginPassword, QString(), false);
    EXPECT_FALSE(model->holdsSecret());
}
