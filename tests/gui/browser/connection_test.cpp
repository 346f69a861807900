// The browser against node-opcua's server: discovery with the trust prompt,
// the session, lazy browsing, the attribute and reference readers, the drag
// data, the failures of each stage and the keep-alive that ends when the
// server goes away.
#include "browsertest.h"

#include "qvoaddressspacebrowser.h"
#include "qvoaddressspacemodel.h"
#include "qvoaddressspacenode.h"
#include "qvoattributesmodel.h"
#include "qvoreferencemodel.h"
#include "uapkicertificateclass.h"
#include "eventwait.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <memory>

namespace
{
// Drives the address space model, and the settings dialog on top of it, through real connections
// and compares what comes back with nodes the peer is known to hold. Most tests take a model from
// connectedModel(), check m_bConnected, load the top level with browseRoot() and walk down by
// display name with expand(). Messages from the model collect in m_log with an "E:" or "I:"
// prefix, so a test can compare both the text and whether it was an error. The trust list tests
// use a model without connecting it, and the failure test builds its own project for each case.
const char* const s_connected =
    "Browser Connected\nYou can drag nodes from the browser and drop them into a settings field";

class BrowserConnectionTest : public ::testing::Test
{
protected:
    // Set before any connection starts, because the prompt appears while connectBrowser() is still
    // waiting. A test that needs another answer calls answerTrustPrompt() again on the same
    // responder.
    BrowserConnectionTest() { answerTrustPrompt(m_responder, "btn_Accept_Temporary"); }

    // Returns the model whether or not the connection succeeded. The outcome is left in
    // m_bConnected, which a test has to check before it relies on the model.
    std::unique_ptr<QvoAddressSpaceModel> connectedModel()
    {
        auto model = std::make_unique<QvoAddressSpaceModel>(&m_project.project());
        // Connected before connectBrowser() runs, so that messages sent during the connection are
        // recorded too.
        QObject::connect(model.get(), &QvoAddressSpaceModel::newLog,
                         [this](const QString& message, bool error) { m_log << (error ? "E:" : "I:") + message; });
        m_bConnected = connectBrowser(*model);
        return model;
    }

    // The row of the child with that display name, or -1.
    static int childRow(QAbstractItemModel& model, const QModelIndex& parent, const QString& name)
    {
        for (int row = 0; row < model.rowCount(parent); ++row)
        {
            // Compares the display role of column 0; with duplicate names the first row wins.
            if (model.index(row, 0, parent).data().toString() == name)
                return row;
        }
        return -1;
    }

    // Loads the children of the named child and returns its index. An unknown name gives an
    // invalid index, which in Qt's models also means the root: passed on unchecked, it makes the
    // next search look at the top level.
    QModelIndex expand(QvoAddressSpaceModel& model, const QModelIndex& parent, const QString& name)
    {
        const int row = childRow(model, parent, name);
        if (row < 0)
            return QModelIndex();
        const QModelIndex index = model.index(row, 0, parent);
        // A node that was already browsed is not fetched again, so expanding the same node twice
        // is harmless.
        if (model.canFetchMore(index))
            model.fetchMore(index);
        return index;
    }

    BrowserProject m_project;
    // Counts prompts over the whole test, also across several connections.
    ScriptedResponder m_responder;
    QStringList m_log;
    // Outcome of the latest connectedModel() call; a second call overwrites it.
    bool m_bConnected = false;
};

// Unpacks the drag format: a 32-bit count, then strings up to the end of the data. The count is
// handed back separately so that a test can compare it with the strings really present. Without
// data in this format the count becomes 0 and the list is empty.
QStringList dragTexts(const QMimeData& mime, qint32& count)
{
    QDataStream stream(mime.data("application/UaZelNodeInformation"));
    // The version has to be fixed before the first read, since it decides how the stream decodes
    // its values.
    stream.setVersion(QDataStream::Qt_4_8);
    stream >> count;
    QStringList texts;
    while (!stream.atEnd())
    {
        QString text;
        stream >> text;
        texts << text;
    }
    return texts;
}
} // namespace

TEST_F(BrowserConnectionTest, ConnectsBrowsesTheObjectsFolderAndReadsANode)
{
    std::unique_ptr<QvoAddressSpaceModel> model = connectedModel();
    ASSERT_TRUE(m_bConnected) << m_log.join("\n").toStdString();
    // Comparing the whole list also shows that a successful connection logs exactly one message
    // and no error.
    EXPECT_EQ(m_log, QStringList{QStringLiteral("I:") + s_connected});
    // The peer's certificate is not in the empty trust list: one prompt,
    // accepted for this connection only, nothing stored.
    EXPECT_EQ(m_responder.dialogs, 1);
    EXPECT_TRUE(QDir(m_project.trustList()).entryList(QDir::Files).isEmpty());

    // expand() only fetches below rows that exist already, so the top level has to be loaded
    // first.
    model->browseRoot();
    for (const char* folder : {"Objects", "Types", "Views"})
        EXPECT_GE(childRow(*model, QModelIndex(), folder), 0) << folder;
    const QModelIndex objects = expand(*model, QModelIndex(), "Objects");
    ASSERT_TRUE(objects.isValid());
    EXPECT_FALSE(model->canFetchMore(objects)) << "browsed once";
    EXPECT_GE(childRow(*model, objects, "Server"), 0);
    const QModelIndex kelvo = expand(*model, objects, "Kelvo");
    ASSERT_TRUE(kelvo.isValid());
    const QModelIndex dbl = model->index(childRow(*model, kelvo, "Double"), 0, kelvo);
    ASSERT_TRUE(dbl.isValid());
    EXPECT_TRUE(model->flags(dbl).testFlag(Qt::ItemIsDragEnabled));
    // Children come sorted by display name.
    QStringList names;
    // Both lists hold the same names, so they differ only if the model's order is not that of
    // QString's comparison, which goes by character code and puts upper case before lower case.
    for (int row = 0; row < model->rowCount(kelvo); ++row)
        names << model->index(row, 0, kelvo).data().toString();
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(names, sorted);

    // Drag data of the node.
    qint32 count = 0;
    // The caller owns the object mimeData() returns, hence the unique_ptr.
    std::unique_ptr<QMimeData> mime(model->mimeData({dbl}));
    EXPECT_EQ(dragTexts(*mime, count), QStringList{"ns=1;s=Kelvo.Double"});
    EXPECT_EQ(count, 1);
    std::unique_ptr<QMimeData> standard(model->mimeData({objects}));
    // The Objects folder is i=85 in namespace 0, and the text leaves out the "ns=0;" part. The
    // variable above lies in namespace 1 and keeps its prefix.
    EXPECT_EQ(dragTexts(*standard, count), QStringList{"i=85"});

    // Attributes and references of the variable.
    QList<QvoAttributeNode*> attributes;
    model->readAttributes(model->nodeFromIndex(dbl)->nodeId(), attributes);
    QMap<QString, QString> byName;
    // The map sorts by attribute name and loses the row order, so the order is kept in a list of
    // its own.
    QStringList order;
    for (QvoAttributeNode* row : attributes)
    {
        byName.insert(row->name(), row->value());
        order << row->name();
    }
    // Frees the rows, which belong to the test, once their texts are copied. The pointers stay in
    // the list, so it must be cleared before it is filled again.
    qDeleteAll(attributes);
    EXPECT_EQ(byName.value("NodeClass"), "Variable");
    // The data type is shown by name together with its node id; i=11 is the standard id of Double.
    EXPECT_EQ(byName.value("DataType"), "Double, NodeId: i=11");
    EXPECT_EQ(byName.value("NodeId"), "ns=1;s=Kelvo.Double");
    EXPECT_TRUE(byName.contains("Value"));
    EXPECT_TRUE(byName.contains("AccessLevel"));
    EXPECT_FALSE(byName.contains("EventNotifier")) << "a variable has none";
    // NodeId has attribute id 1 in OPC UA, the lowest one, so it has to lead the rows.
    EXPECT_EQ(order.first(), "NodeId") << "rows in attribute id order";

    QList<QvoReferenceNode*> references;
    model->readReferences(model->nodeFromIndex(dbl)->nodeId(), references);
    bool typeDefinition = false;
    bool inverseToKelvo = false;
    for (QvoReferenceNode* row : references)
    {
        // The flags gather over the rows, so one matching reference is enough and its position
        // does not matter. The parent folder shows up as the target of an inverse reference.
        typeDefinition |= row->referenceName() == "HasTypeDefinition" && row->isForward();
        inverseToKelvo |= !row->isForward() && row->targetName() == "Kelvo";
    }
    qDeleteAll(references);
    EXPECT_TRUE(typeDefinition);
    EXPECT_TRUE(inverseToKelvo);

    // An object: EventNotifier is readable, Value is not.
    attributes.clear();
    model->readAttributes(model->nodeFromIndex(objects)->nodeId(), attributes);
    QStringList objectAttributes;
    for (QvoAttributeNode* row : attributes)
        objectAttributes << row->name();
    qDeleteAll(attributes);
    EXPECT_TRUE(objectAttributes.contains("EventNotifier"));
    EXPECT_FALSE(objectAttributes.contains("Value"));

    const QStringList namespaces = model->readNamespaceArray();
    ASSERT_FALSE(namespaces.isEmpty());
    // Index 0 of a server's namespace array is reserved for the OPC UA namespace itself.
    EXPECT_EQ(namespaces.first(), "http://opcfoundation.org/UA/");
}

// The peer's paging folder holds 250 children, added out of name order;
// the browser asks for 100 references an answer.
TEST_F(BrowserConnectionTest, PagedChildrenAppearOnceInOrderAndNoContinuationPointIsLeft)
{
    // With 100 references an answer, 250 children take three answers of 100, 100 and 50, so the
    // model has to follow two continuation points before the list is complete.
    std::unique_ptr<QvoAddressSpaceModel> model = connectedModel();
    ASSERT_TRUE(m_bConnected) << m_log.join("\n").toStdString();
    model->browseRoot();
    const QModelIndex objects = expand(*model, QModelIndex(), "Objects");
    const QModelIndex folder = expand(*model, objects, "KelvoBrowse");
    ASSERT_TRUE(folder.isValid());
    const QModelIndex paging = expand(*model, folder, "Paging");
    ASSERT_TRUE(paging.isValid());

    QStringList expected;
    // Three digits with leading zeros, Item000 to Item249, make name order equal number order.
    // Without them Item10 would sort before Item2.
    for (int i = 0; i < 250; ++i)
        expected << QStringLiteral("Item%1").arg(i, 3, 10, QLatin1Char('0'));
    QStringList names;
    for (int row = 0; row < model->rowCount(paging); ++row)
        names << model->index(row, 0, paging).data().toString();
    // One comparison of the full lists catches a lost page, a repeated child and a wrong order
    // alike.
    EXPECT_EQ(names, expected) << "all children, sorted, each once";
    EXPECT_FALSE(model->canFetchMore(paging));

    // The references table pages too: every child, and the folder's own
    // inverse reference and type definition.
    QList<QvoReferenceNode*> references;
    model->readReferences(model->nodeFromIndex(paging)->nodeId(), references);
    // A set folds repeated targets into one, so its size proves 250 different children. The total
    // of 252 checked below then rules out duplicates: 250 children, one inverse reference and one
    // type definition.
    QSet<QString> forwardTargets;
    for (QvoReferenceNode* row : references)
    {
        if (row->isForward() && row->referenceName() == "HasComponent")
            forwardTargets.insert(row->targetName());
    }
    EXPECT_EQ(forwardTargets.size(), 250);
    EXPECT_EQ(references.size(), 252);
    qDeleteAll(references);

    // The peer counts the continuation points this session holds.
    const QModelIndex counter = model->index(childRow(*model, folder, "ContinuationPoints"), 0, folder);
    ASSERT_TRUE(counter.isValid());
    QList<QvoAttributeNode*> attributes;
    model->readAttributes(model->nodeFromIndex(counter)->nodeId(), attributes);
    // Stays null if no Value row is found, and then the comparison with "0" fails instead of
    // passing by accident.
    QString open;
    for (QvoAttributeNode* row : attributes)
    {
        if (row->name() == "Value")
            open = row->value();
    }
    qDeleteAll(attributes);
    EXPECT_EQ(open, "0");
}

TEST_F(BrowserConnectionTest, AcceptedPermanentlyIsStoredAndNotAskedAgain)
{
    // Replaces the answer the fixture's constructor set, which would store nothing.
    answerTrustPrompt(m_responder, "btn_Accept_Permanent");
    {
        // The inner scope destroys the first model before the second one connects, so the second
        // has only the project's folders to go by.
        std::unique_ptr<QvoAddressSpaceModel> model = connectedModel();
        ASSERT_TRUE(m_bConnected) << m_log.join("\n").toStdString();
    }
    // The file name is the SHA-1 hash of the DER bytes as 40 upper-case hex digits, followed by
    // ".der".
    const QString stored =
        QCryptographicHash::hash(peerCertificateDer(), QCryptographicHash::Sha1).toHex().toUpper() + ".der";
    EXPECT_TRUE(QFile::exists(QDir(m_project.trustList()).filePath(stored)));
    EXPECT_EQ(m_responder.dialogs, 1);
    std::unique_ptr<QvoAddressSpaceModel> again = connectedModel();
    EXPECT_TRUE(m_bConnected);
    // The counter runs on over both connections, so a value still at 1 means the second one raised
    // no prompt.
    EXPECT_EQ(m_responder.dialogs, 1) << "the stored certificate is trusted";
}

// Saving needs only the project's settings and a certificate, so the model is never connected
// here.
TEST(BrowserTrustList, AcceptedCertificateIsStoredUnderItsThumbprint)
{
    BrowserProject project;
    QvoAddressSpaceModel model(&project.project());
    const QByteArray der = peerCertificateDer();
    ASSERT_FALSE(der.isEmpty());
    const UaPkiCertificateClass certificate(new UaPkiCertificatePrivate(der));
    const QString name = QCryptographicHash::hash(der, QCryptographicHash::Sha1).toHex().toUpper() + ".der";

    // An older file of that name is replaced.
    QFile old(QDir(project.trustList()).filePath(name));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("stale");
    old.close();
    ASSERT_TRUE(model.saveCertificate(&certificate));
    QFile stored(QDir(project.trustList()).filePath(name));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // Comparing all bytes shows that the old content was replaced rather than added to. The folder
    // listing that follows shows that no second file was left beside it.
    EXPECT_EQ(stored.readAll(), der);
    EXPECT_EQ(QDir(project.trustList()).entryList(QDir::Files), QStringList{name});
}

// Covers three ways to fail: bytes that are no certificate, a configured folder that does not
// exist and an empty folder setting. Only the last one is logged.
TEST(BrowserTrustList, NothingIsWrittenForAnEmptyCertificateOrAMissingFolder)
{
    BrowserProject project;
    QvoAddressSpaceModel model(&project.project());
    QStringList log;
    QObject::connect(&model, &QvoAddressSpaceModel::newLog,
                     [&log](const QString& message, bool error) { log << (error ? "E:" : "I:") + message; });
    const UaPkiCertificateClass garbage(new UaPkiCertificatePrivate(QByteArray("junk")));
    EXPECT_FALSE(model.saveCertificate(&garbage));
    EXPECT_TRUE(QDir(project.trustList()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(log.isEmpty()) << "a failed write says nothing";

    const UaPkiCertificateClass certificate(new UaPkiCertificatePrivate(peerCertificateDer()));
    project.set("/Advanced/Certificates/CertificateTrustListLocation", "PKI/missing");
    EXPECT_FALSE(model.saveCertificate(&certificate));
    project.set("/Advanced/Certificates/CertificateTrustListLocation", "");
    EXPECT_FALSE(model.saveCertificate(&certificate));
    // The log was never cleared, so a single entry also proves that the missing folder was passed
    // over in silence.
    EXPECT_EQ(log, QStringList{"E:Can't get CertificateTrustListLocation from settings "
                               "/Advanced/Certificates/CertificateTrustListLocation"});
}

TEST_F(BrowserConnectionTest, EachStageReportsItsFailure)
{
    // One way to break a setup that otherwise connects: arrange changes the project or the
    // prompt's answer, and message is the start of the last log entry expected.
    struct Case
    {
        const char* what;
        std::function<void(BrowserProject&, ScriptedResponder&)> arrange;
        QString message;
    };
    const QString notTrusted = QStringLiteral("E:Server certificate is not trusted: ");
    // The cases follow the order of the stages, from reading the settings through the channel and
    // the endpoint search to the trust prompt. Rejecting the certificate and closing the prompt
    // must end in the same message.
    const Case cases[] = {
        {"no server URL", [](BrowserProject& p, ScriptedResponder&) { p.set("/Server Test/Server URL", ""); },
         "E:Can't get Server Url from settings /Server Test/Server URL"},
        {"no private key",
         [](BrowserProject& p, ScriptedResponder&) { p.set("/Advanced/Certificates/ClientPrivateKey", ""); },
         "E:Can't get ClientPrivateKey from settings /Advanced/Certificates/ClientPrivateKey"},
        {"certificate missing",
         [](BrowserProject& p, ScriptedResponder&) { p.set("/Advanced/Certificates/ClientCertificate", "none.der"); },
         "E:Error loading ClientCertificate: "},
        {"nobody listens",
         [](BrowserProject& p, ScriptedResponder&) {
             // Listening for a moment yields a port number that was free. The probe closes when
             // the lambda ends, so the connection finds nobody there.
             QTcpServer probe;
             probe.listen(QHostAddress::LocalHost);
             p.set("/Server Test/Server URL", QStringLiteral("opc.tcp://127.0.0.1:%1").arg(probe.serverPort()));
         },
         "E:Error connecting channel: "},
        {"no such endpoint",
         [](BrowserProject& p, ScriptedResponder&) {
             // Mode None offered only under the None policy.
             p.set("/Server Test/Secure Channel/RequestedSecurityPolicyUri", 3);
         },
         "E:Can't find configured Endpoint. Check the settings"},
        {"certificate rejected",
         [](BrowserProject&, ScriptedResponder& r) { answerTrustPrompt(r, "btn_Reject"); }, notTrusted},
        {"prompt closed", [](BrowserProject&, ScriptedResponder& r) { r.dialogAnswer = nullptr; }, notTrusted},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh project and responder for each case keep one case's change from reaching the
        // next.
        BrowserProject project;
        ScriptedResponder responder;
        answerTrustPrompt(responder, "btn_Accept_Temporary");
        c.arrange(project, responder);
        QvoAddressSpaceModel model(&project.project());
        QStringList log;
        QObject::connect(&model, &QvoAddressSpaceModel::newLog,
                         [&log](const QString& message, bool error) { log << (error ? "E:" : "I:") + message; });
        EXPECT_FALSE(connectBrowser(model));
        ASSERT_FALSE(log.isEmpty());
        // Only the start is compared, because some messages go on with details after the colon.
        EXPECT_TRUE(log.last().startsWith(c.message)) << log.join("\n").toStdString();
        // Disconnecting must also succeed on a model whose connection never came about.
        EXPECT_TRUE(model.disconnectServer());
    }
}

TEST_F(BrowserConnectionTest, SettingsDialogOpensTheRealBrowser)
{
    QvoSettingsDialog dialog(&m_project.settings(), &m_project.project(), nullptr);
    QPushButton* browse = dialog.findChild<QPushButton*>("btn_Browse");
    ASSERT_NE(browse, nullptr);
    browse->click();
    QTreeView* tree = dialog.findChild<QTreeView*>("tv_Browse");
    // The click returns before the connection is settled. The wait ends on either outcome, a model
    // in the tree or the button back at "Open Browser", so a failure shows at once with the
    // dialog's own message instead of running into the deadline.
    EXPECT_TRUE(kelvo::waitTurningEvents([&] { return tree->model() || browse->text() == "Open Browser"; }));
    ASSERT_NE(tree->model(), nullptr) << dialog.findChild<QLabel*>("lb_Description")->text().toStdString();
    const int objects = childRow(*tree->model(), QModelIndex(), "Objects");
    ASSERT_GE(objects, 0);
    // Selecting a row makes the browser read its attributes and references; both tables must be
    // filled by the time this call returns.
    tree->setCurrentIndex(tree->model()->index(objects, 0));
    EXPECT_GT(dialog.findChild<QTreeView*>("tv_Attributes")->model()->rowCount(), 0);
    EXPECT_GT(dialog.findChild<QTreeView*>("tv_References")->model()->rowCount(), 0);
    browse->click();
    EXPECT_EQ(tree->model(), nullptr);
}

// The peer's slow variable takes 2 seconds to read: Cancel pressed while
// the attributes are read closes the dialog only once the read has
// returned, and the answer still reaches the live tables.
TEST_F(BrowserConnectionTest, CancelWhileAReadWaitsClosesTheDialogAfterIt)
{
    // The dialog deletes itself on close, so it lives on the heap and is watched through a
    // QPointer, which turns null when it is gone.
    QPointer<QvoSettingsDialog> dialog = new QvoSettingsDialog(&m_project.settings(), &m_project.project(), nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    QPushButton* browse = dialog->findChild<QPushButton*>("btn_Browse");
    browse->click();
    QTreeView* tree = dialog->findChild<QTreeView*>("tv_Browse");
    EXPECT_TRUE(kelvo::waitTurningEvents([&] { return tree->model() || browse->text() == "Open Browser"; }));
    auto* model = qobject_cast<QvoAddressSpaceModel*>(tree->model());
    ASSERT_NE(model, nullptr) << dialog->findChild<QLabel*>("lb_Description")->text().toStdString();
    const QModelIndex folder = expand(*model, expand(*model, QModelIndex(), "Objects"), "KelvoBrowse");
    const QModelIndex slow = model->index(childRow(*model, folder, "Slow"), 0, folder);
    ASSERT_TRUE(slow.isValid());

    bool cancelledDuringTheCall = false;
    // Has to be armed before the selection below, since that call does not return until the read
    // is done. It fires 300 ms into the 2 second read, and only because events are turned while
    // the read waits.
    QTimer::singleShot(300, [&]() {
        cancelledDuringTheCall = model->isBusy();
        dialog->findChild<QPushButton*>("btn_Cancel")->click();
    });
    QElapsedTimer clock;
    clock.start();
    tree->setCurrentIndex(slow);
    EXPECT_TRUE(cancelledDuringTheCall);
    // Half of the 2 seconds is enough to show that the click at 300 ms fell inside the read.
    EXPECT_GE(clock.elapsed(), 1000) << "the read was not slow: the test proves nothing";
    // Checked before the dialog is used again: the cancel must not have deleted it while its own
    // code was still on the call stack.
    ASSERT_FALSE(dialog.isNull()) << "deleted while the read waited";
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_GT(dialog->findChild<QTreeView*>("tv_Attributes")->model()->rowCount(), 0);

    EXPECT_TRUE(kelvo::waitTurningEvents([&] { return dialog.isNull(); })) << "closed once the read returned";
}

TEST_F(BrowserConnectionTest, KeepAliveEndsAtTheFirstFailedRead)
{
    // Stopping the server is part of this test, so it needs a peer that no other test shares.
    OwnPeer peer;
    ASSERT_TRUE(peer.ready()) << peer.output().toStdString();
    // The settings have to be written before connectedModel() starts the connection that uses
    // them.
    m_project.set("/Server Test/Server URL", peer.url());
    // A short session timeout: a keep-alive read every two seconds or so,
    // which leaves a busy machine two seconds to get each one through.
    m_project.set("/Server Test/Session/RequestedSessionTimeout", 4000);
    m_project.set("/Server Test/Session/DefaultTimeoutHint", 5000);
    std::unique_ptr<QvoAddressSpaceModel> model = connectedModel();
    ASSERT_TRUE(m_bConnected) << m_log.join("\n").toStdString();
    model->browseRoot();
    // Alive across two intervals while the server runs: a while for an end
    // that must not come.
    QTest::qWait(5000);
    // With a read about every 2000 ms, the 5000 ms wait spans the ones near 2000 and 4000 ms.
    EXPECT_TRUE(model->isKeptAlive());

    peer.stop();
    EXPECT_TRUE(kelvo::waitTurningEvents([&] { return !model->isKeptAlive(); }, std::chrono::minutes(2)))
        << "the keep-alive ends at the first failure";
    // The one entry is the message from connecting; the lost server adds none.
    EXPECT_EQ(m_log.size(), 1) << "and says nothing";
    // The tree stays; closing returns.
    EXPECT_GT(model->rowCount(), 0);
    EXPECT_TRUE(model->disconnectServer());
}
