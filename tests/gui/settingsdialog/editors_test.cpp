// The value editors of the settings table: which editor each value type
// gets, how it shows the stored text and what it writes back, and the path,
// file and certificate choosers with their relative paths.
#include "settingsdialogtest.h"

#include "qvoglobals.h"
#include "qvosettingsdelegate.h"
#include "qvosettingsdetailsproxymodel.h"
#include "qvoselectcertificatedialog.h"
#include "qvowidgetcertificateselect.h"
#include "qvowidgetrelativefile.h"
#include "qvowidgetrelativepath.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>

#include <functional>

namespace
{
using T = QvoSettingsNode;

// One setting of the default project given another value type and value,
// shown in a table of its folder with the delegate on the value column.
class EditorBench
{
public:
    // The key must name an existing setting below a folder: the model is built from
    // m_pNode->parentNode() while the members are still being initialised, and nodeAt() returns
    // null for a path it cannot find. The settings are held by reference, so the project has to
    // outlive the bench.
    EditorBench(QvoSettingsModel& settings, const QString& key)
        : m_settings(settings)
        , m_strKey(key)
        , m_pNode(nodeAt(settings, key))
        , m_model(m_pNode->parentNode())
    {
        m_view.setModel(&m_model);
        m_view.setItemDelegateForColumn(1, &m_delegate);
        // The proxy model lists the settings of one folder, so the row is found by the node's
        // name. Without a match m_cell stays an invalid index.
        for (int row = 0; row < m_model.rowCount(); ++row)
            if (m_model.index(row, 0).data().toString() == m_pNode->name())
                m_cell = m_model.index(row, 1);
    }

    // A fresh editor for the value type and stored text, filled.
    QWidget* editorFor(int valueType, const QString& stored)
    {
        // The delegate is handed only the cell, so type and text must both be in the node before
        // createEditor() runs.
        m_pNode->setValueType(static_cast<T::NodeValueType>(valueType));
        m_settings.writeSetting(m_strKey, stored, false);
        // Drops a pending value left over from an earlier case, which would otherwise hide the
        // text just stored.
        m_settings.discardChanges();
        QWidget* editor = m_delegate.createEditor(m_view.viewport(), QStyleOptionViewItem(), m_cell);
        if (editor)
            m_delegate.setEditorData(editor, m_cell);
        // The caller deletes the editor, and must do so before the bench goes away: it is a child
        // of the view's viewport, which would delete it too.
        return editor;
    }
    // What the editor writes back, as the pending text.
    QString written(QWidget* editor)
    {
        // Starts without a pending value, so that what is read below comes from this
        // setModelData() call. If the delegate writes nothing, the read falls back to the stored
        // text.
        m_settings.discardChanges();
        m_delegate.setModelData(editor, &m_model, m_cell);
        return m_settings.readSetting(m_strKey, true).toString();
    }

    QvoSettingsModel& m_settings;
    QString m_strKey;
    QvoSettingsNode* m_pNode;
    QvoSettingsDetailsProxyModel m_model;
    QvoSettingsDelegate m_delegate;
    // Declared after the model and the delegate, because the view owns neither and must be
    // destroyed before them.
    QTableView m_view;
    // A plain index, not a persistent one: it holds as long as the folder's rows do not change, so
    // the tests with a bench change types and values but add or delete nothing.
    QModelIndex m_cell;
};

QString shown(QWidget* editor)
{
    // A spin box shows its special text only at its minimum: with "Infinite" set, 0 reads
    // "Infinite" and 5000 reads "5000". The lowest plain integer has no special text and so reads
    // as its number.
    if (auto* spin = qobject_cast<QSpinBox*>(editor))
        return spin->value() == spin->minimum() && !spin->specialValueText().isEmpty() ? spin->specialValueText()
                                                                                     : QString::number(spin->value());
    if (auto* combo = qobject_cast<QComboBox*>(editor))
        return combo->currentText();
    // The number is the Qt check state: 0 unchecked, 1 partially checked, 2 checked. That is also
    // the form in which the value is stored.
    if (auto* box = qobject_cast<QCheckBox*>(editor))
        return QString::number(box->checkState());
    if (auto* chooser = qobject_cast<QvoWidgetPathChooser*>(editor))
        return chooser->getText();
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        return line->text();
    return QStringLiteral("<none>");
}

// Lists a combo box in row order as "text=data", for example "Sign=2", or as the text alone where
// an item has no data. Anything but a combo box gives an empty list, because the loop condition
// fails on the null pointer.
QStringList items(QWidget* editor)
{
    QStringList texts;
    auto* combo = qobject_cast<QComboBox*>(editor);
    for (int i = 0; combo && i < combo->count(); ++i)
        texts << (combo->itemData(i).isValid() ? QStringLiteral("%1=%2").arg(combo->itemText(i), combo->itemData(i).toString())
                                               : combo->itemText(i));
    return texts;
}

// Each test runs on its own fixture and so on its own project copy, which keeps changed value
// types and stored texts from reaching the next test.
class EditorsTest : public ::testing::Test
{
protected:
    EditorsTest()
    {
        // The certificate editor's chooser is the select-certificate dialog:
        // choose a file there and confirm.
        m_responder.dialogAnswer = [](QDialog* dialog) {
            // Any other dialog is rejected, so one that opens unexpectedly cannot pass for a
            // confirmed choice.
            if (!qobject_cast<QvoSelectCertificateDialog*>(dialog))
                return int(QDialog::Rejected);
            // The click asks for a file and gets m_responder.fileAnswer before it returns, so the
            // dialog already has its file when it is accepted.
            dialog->findChild<QToolButton*>("btnSelectFile")->click();
            return int(QDialog::Accepted);
        };
    }

    ProjectCopy m_project;
    ScriptedResponder m_responder;
};
} // namespace

TEST_F(EditorsTest, EachValueTypeShowsAndWritesBackItsValue)
{
    // The expected font names are taken from the machine running the test, as no family can be
    // assumed to be installed. value() gives an empty string instead of failing when the list is
    // empty.
    const QString firstFamily = QFontDatabase().families().value(0);
    const QString lastFamily = QFontDatabase().families().value(QFontDatabase().families().size() - 1);
    struct Case
    {
        int valueType;
        QString stored;
        // Compared with inherits(), so a class derived from the named one passes as well.
        const char* editorClass;
        QString shown;
        QString written;
    };
    // Stored and written text differ where the editor cannot hold what was stored. An unsigned
    // "-5" is raised to the lower bound 0, and "twelve" or "true" is no number and counts as 0. In
    // lists that store numbers, PkiType "7" matches no item, so the first one stays selected and
    // its data 0 is written. Trace levels are matched by exact text, so "warning" falls back to
    // "All".
    const Case cases[] = {
        {T::ValueType_Default, "opc.tcp://x:1", "QLineEdit", "opc.tcp://x:1", "opc.tcp://x:1"},
        {T::ValueType_Int, "-12", "QSpinBox", "-12", "-12"},
        // The lowest integer is one above the 32-bit minimum.
        {T::ValueType_Int, "-2147483648", "QSpinBox", "-2147483647", "-2147483647"},
        {T::ValueType_Int, "twelve", "QSpinBox", "0", "0"},
        {T::ValueType_UInt, "-5", "QSpinBox", "0", "0"},
        {T::ValueType_UInt, "2147483647", "QSpinBox", "2147483647", "2147483647"},
        {T::ValueType_UInt_ZeroInfinite, "0", "QSpinBox", "Infinite", "0"},
        {T::ValueType_UInt_ZeroInfinite, "5000", "QSpinBox", "5000", "5000"},
        {T::ValueType_Bool, "2", "QCheckBox", "2", "2"},
        {T::ValueType_Bool, "1", "QCheckBox", "1", "1"},
        {T::ValueType_Bool, "true", "QCheckBox", "0", "0"},
        {T::ValueType_NodeId, "ns=1;s=A", "QLineEdit", "ns=1;s=A", "ns=1;s=A"},
        {T::ValueType_Font, lastFamily, "QComboBox", lastFamily, lastFamily},
        // A family that is not installed leaves the first one, which is then stored.
        {T::ValueType_Font, "No Such Family 42", "QComboBox", firstFamily, firstFamily},
        {T::ValueType_TraceLevel, "Warning", "QComboBox", "Warning", "Warning"},
        {T::ValueType_TraceLevel, "warning", "QComboBox", "All", "All"},
        {T::ValueType_RelativeAppPath, "logs", "QvoWidgetRelativePath", "logs", "logs"},
        {T::ValueType_RelativeProjectPath, "PKI/CA/certs", "QvoWidgetRelativePath", "PKI/CA/certs", "PKI/CA/certs"},
        {T::ValueType_RelativeAppFileDER, "a.der", "QvoWidgetRelativeFile", "a.der", "a.der"},
        {T::ValueType_RelativeProjectFilePEM, "k.pem", "QvoWidgetRelativeFile", "k.pem", "k.pem"},
        {T::ValueType_MessageSecurityMode, "2", "QComboBox", "Sign", "2"},
        {T::ValueType_MessageSecurityMode, "SignAndEncrypt", "QComboBox", "Invalid", "0"},
        {T::ValueType_PkiType, "4", "QComboBox", "Override", "4"},
        {T::ValueType_PkiType, "7", "QComboBox", "Invalid PkiType", "0"},
        {T::ValueType_SecurityPolicy, "3", "QComboBox", "Basic256Sha256", "3"},
        {T::ValueType_CertificateSelector, "server.der", "QvoWidgetCertificateSelect", "server.der", "server.der"},
        // Types the table does not know get the plain editor.
        {20, "x", "QLineEdit", "x", "x"},
        {-1, "y", "QLineEdit", "y", "y"},
    };
    // One bench serves all the cases, since editorFor() sets type and stored text and drops
    // pending changes each time.
    EditorBench bench(m_project.settings(), g_strKeyServerUrl);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(QStringLiteral("type %1, stored \"%2\"").arg(c.valueType).arg(c.stored).toStdString());
        QWidget* editor = bench.editorFor(c.valueType, c.stored);
        // Stops the whole test, because the lines below dereference the editor.
        ASSERT_NE(editor, nullptr);
        EXPECT_TRUE(editor->inherits(c.editorClass)) << editor->metaObject()->className();
        EXPECT_EQ(shown(editor), c.shown);
        // Nothing was edited in between, so this shows what merely opening an editor and
        // committing it does to a value: "twelve" turns into "0", while valid texts come back
        // unchanged.
        EXPECT_EQ(bench.written(editor), c.written);
        delete editor;
    }
}

TEST_F(EditorsTest, ListsOfferTheirItemsInOrder)
{
    EditorBench bench(m_project.settings(), g_strKeyServerUrl);
    // An item's data is the stored value and need not equal its row. In the PkiType list
    // "Override=4" stands in row 2 and "OpenSSL=2" in row 3, so selecting by row number would show
    // the wrong type. Trace levels carry their own text as data, because they are stored by name.
    const std::pair<int, QStringList> lists[] = {
        {T::ValueType_MessageSecurityMode, {"Invalid=0", "None=1", "Sign=2", "SignAndEncrypt=3"}},
        {T::ValueType_PkiType, {"Invalid PkiType=0", "None=1", "Override=4", "OpenSSL=2", "WIN32=3"}},
        {T::ValueType_SecurityPolicy, {"None=0", "Basic128Rsa15=1", "Basic256=2", "Basic256Sha256=3"}},
        {T::ValueType_TraceLevel, {"All=All", "Paranoid=Paranoid", "Data=Data", "Function=Function", "Info=Info",
                                   "Warning=Warning", "Error=Error"}},
    };
    for (const auto& list : lists)
    {
        std::unique_ptr<QWidget> editor(bench.editorFor(list.first, "0"));
        EXPECT_EQ(items(editor.get()), list.second) << list.first;
    }
    std::unique_ptr<QWidget> fonts(bench.editorFor(T::ValueType_Font, ""));
    // Only the number is compared here, as the families differ between machines.
    EXPECT_EQ(qobject_cast<QComboBox*>(fonts.get())->count(), QFontDatabase().families().size());
}

TEST_F(EditorsTest, InfiniteStepsUpToOne)
{
    EditorBench bench(m_project.settings(), g_strKeyServerUrl);
    std::unique_ptr<QWidget> editor(bench.editorFor(T::ValueType_UInt_ZeroInfinite, "0"));
    auto* spin = qobject_cast<QSpinBox*>(editor.get());
    ASSERT_NE(spin, nullptr);
    // The special text belongs to the minimum alone, so one step up from 0 leaves "Infinite" and
    // gives the plain number 1, which is also what gets written.
    spin->stepUp();
    EXPECT_EQ(spin->text(), "1");
    EXPECT_EQ(bench.written(spin), "1");
}

TEST_F(EditorsTest, EditorOfAnotherTypeIsNeitherReadNorWritten)
{
    EditorBench bench(m_project.settings(), g_strKeyServerUrl);
    std::unique_ptr<QWidget> spin(bench.editorFor(T::ValueType_Int, "7"));
    // The debug action changed the type while the spin box stayed open.
    bench.m_pNode->setValueType(T::ValueType_Font);
    // Written directly and not through editorFor(), which would make a new editor of the new type.
    // The point is the old spin box meeting a cell that now holds a font.
    bench.m_settings.writeSetting(g_strKeyServerUrl, "Sans", false);
    bench.m_delegate.setEditorData(spin.get(), bench.m_cell);
    // The spin box keeps 7: "Sans" read as a number would have turned it into 0.
    EXPECT_EQ(shown(spin.get()), "7");
    bench.m_delegate.setModelData(spin.get(), &bench.m_model, bench.m_cell);
    // Had the spin box been written back, its 7 would now be the pending value in place of "Sans".
    EXPECT_EQ(m_project.settings().readSetting(g_strKeyServerUrl, true).toString(), "Sans");

    bench.m_pNode->setValueType(T::ValueType_RelativeProjectPath);
    // File and directory choosers share the base class QvoWidgetPathChooser, so a check for the
    // base alone would accept this file chooser for a directory value. It must stay empty although
    // "Sans" is stored.
    std::unique_ptr<QWidget> file(new QvoWidgetRelativeFile("DER files (*.der)", QString(), nullptr));
    bench.m_delegate.setEditorData(file.get(), bench.m_cell);
    EXPECT_EQ(shown(file.get()), "");
}

TEST_F(EditorsTest, IndexesOfOtherModelsGetNoEditor)
{
    QStandardItemModel other(1, 2);
    // The cell sits in the value column and carries a number, so it resembles a setting. The
    // delegate still has to refuse it, because its model is not the settings table's.
    other.setData(other.index(0, 1), 5, Qt::UserRole);
    QvoSettingsDelegate delegate;
    QWidget parent;
    EXPECT_EQ(delegate.createEditor(&parent, QStyleOptionViewItem(), other.index(0, 1)), nullptr);
}

TEST_F(EditorsTest, ChoosersStorePathsRelativeToTheirBase)
{
    struct Case
    {
        const char* what;
        // A factory and not a finished widget, so each chooser is created only when its case runs.
        // The lambdas capture base by reference, which is still in scope then.
        std::function<QvoWidgetPathChooser*()> make;
        QvoDialogResponder::FileRequest request;
        QString filter;
    };
    // Every expected path below follows from this base: the start path is the base joined with the
    // current text, and the result is the chosen path relative to the base.
    const QString base = QStringLiteral("/home/u/proj");
    const Case cases[] = {
        {"directory", [&] { return new QvoWidgetRelativePath(base, nullptr); }, QvoDialogResponder::ExistingDirectory, ""},
        {"file", [&] { return new QvoWidgetRelativeFile("CRL files (*.crl)", base, nullptr); }, QvoDialogResponder::OpenFile,
         "CRL files (*.crl)"},
        {"certificate", [&] { return new QvoWidgetCertificateSelect(base, nullptr); }, QvoDialogResponder::OpenFile,
         "DER files (*.der)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::unique_ptr<QvoWidgetPathChooser> chooser(c.make());
        chooser->setText("pki/old.der");
        // Attached after setText(), so only signals caused by the clicks are counted.
        QSignalSpy finished(chooser.get(), &QvoWidgetPathChooser::editingFinished);
        QToolButton* more = chooser->findChild<QToolButton*>();
        ASSERT_NE(more, nullptr);
        EXPECT_EQ(more->text(), "...");

        // The responder collects requests across cases, and the checks below expect exactly the
        // one made by this click.
        m_responder.fileRequests.clear();
        m_responder.fileAnswer = "/home/u/proj/pki/own.der";
        // The request is asked and answered within the click, so the results can be checked right
        // after it. For the certificate chooser the click first opens the certificate dialog,
        // which the fixture's dialogAnswer operates.
        more->click();
        ASSERT_EQ(m_responder.fileRequests.size(), 1);
        // The dialog starts at the current file, not just in the base directory: "pki/old.der"
        // under the base becomes "/home/u/proj/pki/old.der". The request also carries its kind, an
        // empty title and the filter, which is empty for a directory.
        EXPECT_EQ(m_responder.fileRequests.first(),
                  (QStringList{QString::number(c.request), "", "/home/u/proj/pki/old.der", c.filter}));
        EXPECT_EQ(chooser->getText(), "pki/own.der");
        EXPECT_EQ(finished.count(), 1);

        m_responder.fileAnswer = "/etc/x.der";
        more->click();
        // A path outside the base is accepted and stays relative. Three steps up lead from
        // /home/u/proj to the root, and from there etc/x.der follows.
        EXPECT_EQ(chooser->getText(), "../../../etc/x.der");
        EXPECT_EQ(finished.count(), 2);

        // Cancelled: nothing changes, nothing is reported.
        m_responder.fileAnswer.clear();
        // An empty answer stands for a cancelled dialog. The text and the signal count must be the
        // same as after the previous click.
        more->click();
        EXPECT_EQ(chooser->getText(), "../../../etc/x.der");
        EXPECT_EQ(finished.count(), 2);
    }
}

TEST_F(EditorsTest, SameCertificateAgainIsNoEdit)
{
    QvoWidgetCertificateSelect chooser("/home/u/proj", nullptr);
    chooser.setText("pki/server.der");
    QSignalSpy finished(&chooser, &QvoWidgetPathChooser::editingFinished);
    m_responder.fileAnswer = "/home/u/proj/pki/server.der";
    chooser.findChild<QToolButton*>()->click();
    // The chosen absolute path becomes "pki/server.der" again, which is already the text. Without
    // this comparison, confirming the dialog unchanged would report an edit and so mark the
    // settings as modified.
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(chooser.getText(), "pki/server.der");
}

TEST_F(EditorsTest, ProjectEditorsWorkFromTheProjectOrTheWorkingDirectory)
{
    EditorBench bench(m_project.settings(), g_strKeyServerUrl);
    // Makes a new editor for every call, sets the answer before the click that consumes it, and
    // returns the text while the editor still exists.
    auto choose = [&](int valueType, const QString& answer) {
        std::unique_ptr<QWidget> editor(bench.editorFor(valueType, ""));
        m_responder.fileAnswer = answer;
        editor->findChild<QToolButton*>()->click();
        return qobject_cast<QvoWidgetPathChooser*>(editor.get())->getText();
    };
    const QString inProject = QDir(m_project.path()).filePath("pki/own.der");
    EXPECT_EQ(choose(T::ValueType_RelativeProjectFileDER, inProject), "pki/own.der");
    EXPECT_EQ(choose(T::ValueType_CertificateSelector, inProject), "pki/own.der");
    // Application paths are relative to the working directory even while a project is open, unlike
    // the two project paths above.
    EXPECT_EQ(choose(T::ValueType_RelativeAppFileDER, QDir::current().filePath("sub/app.der")), "sub/app.der");

    // No open project: the working directory stands in.
    RecordingApplication noProject;
    // The same value type as in the first call now resolves against the working directory, so the
    // base depends on the project open at the time and is not fixed once for the delegate.
    EXPECT_EQ(choose(T::ValueType_RelativeProjectFileDER, QDir::current().filePath("sub/own.der")), "sub/own.der");
}

TEST_F(EditorsTest, ChosenPathIsCommittedAsPendingValue)
{
    EditorBench bench(m_project.settings(), g_strKeyServerUrl);
    bench.m_pNode->setValueType(T::ValueType_RelativeProjectPath);
    // The view has to open this editor itself. One made by editorFor() is unknown to the view,
    // which would then ignore the delegate's request to commit it.
    bench.m_view.openPersistentEditor(bench.m_cell);
    QWidget* editor = bench.m_view.indexWidget(bench.m_cell);
    ASSERT_NE(qobject_cast<QvoWidgetRelativePath*>(editor), nullptr);
    m_responder.fileAnswer = QDir(m_project.path()).filePath("PKI/trusted");
    editor->findChild<QToolButton*>()->click();
    // No setModelData() is called here: choosing a path must be enough to get it through the
    // delegate and the view into the pending value, without leaving the cell first.
    EXPECT_EQ(m_project.settings().readSetting(g_strKeyServerUrl, true).toString(), "PKI/trusted");
    EXPECT_TRUE(m_project.settings().m_bModified);
}

TEST_F(EditorsTest, OwnEditorsCoverTheirCell)
{
    EditorBench bench(m_project.settings(), g_strKeyServerUrl);
    // The types run from 0, the default, to 19, the certificate selector. Type 0 and the node id
    // use the plain line edit and are left out.
    for (int valueType = 1; valueType <= 19; ++valueType)
    {
        if (valueType == T::ValueType_NodeId)
            continue;
        std::unique_ptr<QWidget> editor(bench.editorFor(valueType, "1"));
        // The cell's painted text lies beneath the editor and would show through one that does not
        // fill its background.
        EXPECT_TRUE(editor->autoFillBackground()) << valueType;
    }
    std::unique_ptr<QWidget> box(bench.editorFor(T::ValueType_Bool, "0"));
    EXPECT_EQ(box->backgroundRole(), QPalette::Base);
    const QRect cell(10, 20, 130, 24);
    QStyleOptionViewItem option;
    option.rect = cell;
    // A check box needs far less room than a cell. It has to take the full rectangle all the same,
    // or parts of the cell would stay uncovered.
    bench.m_delegate.updateEditorGeometry(box.get(), option, bench.m_cell);
    EXPECT_EQ(box->geometry(), cell);
}

TEST_F(EditorsTest, OutsideEditingAValueIsPaintedAsItsEditorShowsIt)
{
    struct Case
    {
        int valueType;
        QString stored;
        QString painted;
    };
    // The painted text is what the editor would show, not what is stored: "3" appears as
    // "SignAndEncrypt" and an unlimited "0" as "Infinite".
    const Case cases[] = {
        {T::ValueType_Default, "opc.tcp://x:1", "opc.tcp://x:1"},
        {T::ValueType_UInt, "5000", "5000"},
        {T::ValueType_UInt_ZeroInfinite, "0", "Infinite"},
        {T::ValueType_UInt_ZeroInfinite, "5000", "5000"},
        {T::ValueType_TraceLevel, "Warning", "Warning"},
        {T::ValueType_MessageSecurityMode, "3", "SignAndEncrypt"},
        // Text that is no number is the first item, as in the editor.
        {T::ValueType_MessageSecurityMode, "SignAndEncrypt", "Invalid"},
        {T::ValueType_PkiType, "4", "Override"},
        {T::ValueType_SecurityPolicy, "1", "Basic128Rsa15"},
        // A check box instead of the number.
        {T::ValueType_Bool, "2", ""},
        {T::ValueType_RelativeProjectPath, "PKI/CA/certs", "PKI/CA/certs"},
    };
    EditorBench bench(m_project.settings(), g_strKeyServerUrl);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(QStringLiteral("type %1, stored \"%2\"").arg(c.valueType).arg(c.stored).toStdString());
        // Made before shownText() is called, because editorFor() is also what puts the case's type
        // and text into the cell.
        std::unique_ptr<QWidget> editor(bench.editorFor(c.valueType, c.stored));
        EXPECT_EQ(QvoSettingsDelegate::shownText(bench.m_cell), c.painted);
        // Check boxes are left out since the two differ by design there: the painted text is
        // empty, while shown() gives the state number, such as "2".
        if (!qobject_cast<QCheckBox*>(editor.get()))
            EXPECT_EQ(QvoSettingsDelegate::shownText(bench.m_cell), shown(editor.get()));
    }
    // The name column is the name.
    EXPECT_EQ(QvoSettingsDelegate::shownText(bench.m_cell.siblingAtColumn(0)), bench.m_pNode->name());
}

TEST_F(EditorsTest, ACheckBoxValueTogglesByClickOrSpaceWithoutAnEditor)
{
    EditorBench bench(m_project.settings(), g_strKeyServerUrl);
    // Called only to set the type and the stored "0". The editor is deleted at once, because as a
    // child of the viewport it would appear along with the view and could catch the click.
    delete bench.editorFor(T::ValueType_Bool, "0");
    bench.m_view.show();
    // Cell positions depend on the view's layout, so the window has to be up before the rectangle
    // is read.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bench.m_view));
    const QPoint centre = bench.m_view.visualRect(bench.m_cell).center();
    QTest::mouseClick(bench.m_view.viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    // Checking stores 2, the Qt value for checked, and not 1, which means partially checked.
    EXPECT_EQ(m_project.settings().readSetting(g_strKeyServerUrl, true).toString(), "2");
    // The toggle went straight to the model. An editor left open here would take the next click in
    // place of the cell.
    EXPECT_EQ(bench.m_view.indexWidget(bench.m_cell), nullptr);
    QTest::mouseClick(bench.m_view.viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_EQ(m_project.settings().readSetting(g_strKeyServerUrl, true).toString(), "0");
    // A key press acts on the current cell, unlike a click, which carries its own position. Keys
    // also go to the view itself and mouse events to its viewport.
    bench.m_view.setCurrentIndex(bench.m_cell);
    QTest::keyClick(&bench.m_view, Qt::Key_Space);
    EXPECT_EQ(m_project.settings().readSetting(g_strKeyServerUrl, true).toString(), "2");
    EXPECT_EQ(bench.m_view.indexWidget(bench.m_cell), nullptr);
}

TEST_F(EditorsTest, ADialogOpenedFromAnEditorLeavesItOpen)
{
    EditorBench bench(m_project.settings(), g_strKeyServerUrl);
    bench.m_pNode->setValueType(T::ValueType_RelativeProjectPath);
    bench.m_view.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&bench.m_view));
    bench.m_view.setCurrentIndex(bench.m_cell);
    bench.m_view.edit(bench.m_cell);
    // The pointer becomes null if the view deletes the editor, so the check below can detect that
    // without touching a dead object.
    QPointer<QWidget> editor = bench.m_view.indexWidget(bench.m_cell);
    ASSERT_NE(editor, nullptr);
    QApplication::setActiveWindow(&bench.m_view);
    // The editor must really have the focus, otherwise the dialog could not take it away and the
    // test would show nothing.
    editor->setFocus();
    QCoreApplication::processEvents();

    // A file dialog takes the focus while the editor waits for its answer.
    QDialog chooser(&bench.m_view);
    chooser.setModal(true);
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&chooser));
    // A view disposes of a closed editor through deleteLater(). Deferred deletions are forced
    // through here, so that an editor that was closed cannot still look alive in the checks below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_FALSE(editor.isNull());
    // Being alive is not enough: the view must also still know the editor as that of this cell, or
    // a later commit would be lost.
    EXPECT_EQ(bench.m_view.indexWidget(bench.m_cell), editor.data());
    chooser.close();
}
