// The browser panel of the settings dialog, with a browser that stands in for
// the address-space browser: opening and closing, a failed connection, the
// renumbering of NodeId settings, and the node shown in the two tabs.
#include "settingsdialogtest.h"

#include "eventwait.h"
#include "qvoglobals.h"
#include "qvoserverbrowser.h"
#include "qvosettingsdelegate.h"

#include <QDataStream>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPointer>
#include <QTimer>
#include <QLineEdit>
#include <QMimeData>
#include <QSplitter>
#include <QStandardItemModel>

namespace
{
const QString s_strBooleanKey = QStringLiteral("/Server Test/NodeIds/Static/Scalar/Boolean");

struct BrowserLog
{
    int made = 0;
    int alive = 0;
    bool connects = true;
    QStringList namespaces;
    QStringList shownNodes;
    // showNode waits this long for its "server", processing events, and
    // runs during the wait what the test puts here.
    int waitMs = 0;
    std::function<void()> duringWait;
    // showNode returned into a live browser.
    int returned = 0;
};

// Answers like a server with a fixed address space.
class StandInBrowser : public QvoServerBrowser
{
public:
    StandInBrowser(BrowserLog& log, QObject* parent)
        : QvoServerBrowser(parent)
        , m_log(log)
    {
        ++m_log.made;
        ++m_log.alive;
    }
    ~StandInBrowser() override { --m_log.alive; }

    // The outcome comes from the event loop, as the browser's does.
    void beginConnect() override
    {
        m_bConnecting = true;
        QTimer::singleShot(0, this, [this]() {
            if (!m_bConnecting)
                return;
            m_bConnecting = false;
            if (!m_log.connects)
                emit newLog(QStringLiteral("Error connecting channel: BadTimeout (0x800A0000)"), true);
            emit sigConnectFinished(m_log.connects);
        });
    }
    void cancelConnect() override { m_bConnecting = false; }
    bool isConnecting() const override { return m_bConnecting; }
    void browseRoot() override
    {
        m_tree.appendRow(new QStandardItem(QStringLiteral("Objects")));
        m_tree.appendRow(new QStandardItem(QStringLiteral("Types")));
    }
    QStringList readNamespaceArray() override { return m_log.namespaces; }
    QAbstractItemModel* addressSpaceModel() const override { return &m_tree; }
    QAbstractItemModel* attributesModel() const override { return &m_attributes; }
    QAbstractItemModel* referencesModel() const override { return &m_references; }
    void showNode(const QModelIndex& browseIndex) override
    {
        const QString name = browseIndex.data().toString();
        m_log.shownNodes << name;
        if (m_log.waitMs > 0)
            wait();
        m_attributes.clear();
        m_attributes.setHorizontalHeaderLabels({QStringLiteral("Attribute"), QStringLiteral("Value")});
        m_attributes.appendRow({new QStandardItem(QStringLiteral("AccessLevelEx")), new QStandardItem(name)});
        ++m_log.returned;
    }
    bool isBusy() const override { return m_bBusy; }

    // Waits like a session does: events are processed until the answer is
    // there.
    void wait()
    {
        m_bBusy = true;
        if (m_log.duringWait)
            QTimer::singleShot(m_log.waitMs / 5, m_log.duringWait);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < m_log.waitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        m_bBusy = false;
        emit sigCallReturned();
    }

private:
    BrowserLog& m_log;
    bool m_bBusy = false;
    bool m_bConnecting = false;
    mutable QStandardItemModel m_tree;
    mutable QStandardItemModel m_attributes;
    mutable QStandardItemModel m_references;
};

class BrowserPanelTest : public SettingsDialogTest
{
protected:
    void SetUp() override
    {
        QvoServerBrowser::setFactory([this](QvoWexProject*, QObject* parent) { return new StandInBrowser(m_log, parent); });
        SettingsDialogTest::SetUp();
    }
    void TearDown() override
    {
        SettingsDialogTest::TearDown();
        QvoServerBrowser::setFactory({});
    }

    bool panelOpen() { return !part<QSplitter>(*m_pDialog, "splitter_Browse")->isHidden(); }
    // Clicks the browser button and waits for the connection's outcome.
    static void clickBrowse(QvoSettingsDialog& dialog)
    {
        QPushButton& browse = *button(dialog, "btn_Browse");
        browse.click();
        EXPECT_TRUE(kelvo::waitTurningEvents([&browse] { return browse.text() != "Cancel Connecting"; }));
    }
    // Lets posted events (queued calls, deferred deletes) run.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
        {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }

    BrowserLog m_log;
};
} // namespace

TEST_F(BrowserPanelTest, OpensAndClosesWithItsOwnModelsEachTime)
{
    QvoSettingsDialog& dialog = *m_pDialog;
    QPushButton& browse = *button(dialog, "btn_Browse");
    ASSERT_TRUE(browse.isEnabled());
    // Room to grow within the screen.
    dialog.resize(500, 300);
    const int width = dialog.width();

    clickBrowse(dialog);
    EXPECT_TRUE(panelOpen());
    EXPECT_EQ(browse.text(), "Close Browser");
    const int opened = dialog.width();
    EXPECT_GT(opened, width);
    EXPECT_EQ(part<QTreeView>(dialog, "tv_Browse")->model()->rowCount(), 2);
    EXPECT_TRUE(description(dialog)->text().isEmpty());
    QAbstractItemModel* firstAttributes = part<QTreeView>(dialog, "tv_Attributes")->model();
    ASSERT_NE(firstAttributes, nullptr);

    // Choosing a node shows it in the tabs.
    QTreeView& tree = *part<QTreeView>(dialog, "tv_Browse");
    tree.setCurrentIndex(tree.model()->index(1, 0));
    EXPECT_EQ(m_log.shownNodes, QStringList{"Types"});
    EXPECT_EQ(firstAttributes->rowCount(), 1);
    // The attribute names in full: the column as wide as its texts.
    QTreeView& attributes = *part<QTreeView>(dialog, "tv_Attributes");
    EXPECT_GE(attributes.columnWidth(0), static_cast<QAbstractItemView&>(attributes).sizeHintForColumn(0));
    EXPECT_GE(attributes.columnWidth(0), attributes.header()->sectionSizeHint(0));

    clickBrowse(dialog);
    EXPECT_FALSE(panelOpen());
    EXPECT_EQ(browse.text(), "Open Browser");
    EXPECT_EQ(dialog.width(), width);
    EXPECT_EQ(m_log.alive, 0);
    for (const char* view : {"tv_Browse", "tv_Attributes", "tv_References"})
        EXPECT_EQ(part<QTreeView>(dialog, view)->model(), nullptr) << view;

    // Opened again: a browser of its own, tabs empty.
    clickBrowse(dialog);
    EXPECT_EQ(m_log.made, 2);
    EXPECT_EQ(m_log.alive, 1);
    EXPECT_EQ(part<QTreeView>(dialog, "tv_Attributes")->model()->rowCount(), 0);
    EXPECT_EQ(dialog.width(), opened);
    clickBrowse(dialog);
    EXPECT_EQ(dialog.width(), width);

    // Destroyed with the panel open: the browser goes with the dialog.
    clickBrowse(dialog);
    m_pDialog.reset();
    EXPECT_EQ(m_log.alive, 0);
}

TEST_F(BrowserPanelTest, FailedConnectionLeavesThePanelClosedWithTheReasonInRed)
{
    m_log.connects = false;
    QvoSettingsDialog& dialog = *m_pDialog;
    const int width = dialog.width();
    clickBrowse(dialog);
    EXPECT_FALSE(panelOpen());
    EXPECT_EQ(button(dialog, "btn_Browse")->text(), "Open Browser");
    EXPECT_EQ(dialog.width(), width);
    EXPECT_EQ(m_log.alive, 0);
    EXPECT_EQ(description(dialog)->text(), "Error connecting channel: BadTimeout (0x800A0000)");
    EXPECT_EQ(description(dialog)->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(part<QTreeView>(dialog, "tv_Browse")->model(), nullptr);
}

TEST_F(BrowserPanelTest, OpeningRenumbersNodeIdSettingsToTheServersNamespaces)
{
    QvoSettingsModel& settings = m_project.settings();
    settings.writeSetting(g_strKeyNamespaceArray,
                          QvoSettingsModel::escapeStringArray({"http://opcfoundation.org/UA/", "urn:kelvo"}), false);
    m_log.namespaces = QStringList{"http://opcfoundation.org/UA/", "urn:other", "urn:kelvo"};

    QvoSettingsDialog& dialog = *m_pDialog;
    ASSERT_TRUE(selectFolder(dialog, "/Server Test/NodeIds/Static/Scalar"));
    clickBrowse(dialog);
    ASSERT_TRUE(panelOpen());
    EXPECT_EQ(settings.readSetting(s_strBooleanKey, true).toString(), "ns=2;s=Kelvo.Boolean");
    EXPECT_EQ(settings.readSetting(s_strBooleanKey, false).toString(), "ns=1;s=Kelvo.Boolean");
    // The table shows the renumbered value.
    EXPECT_EQ(QvoSettingsDelegate::shownText(settingCell(dialog, "Boolean")), "ns=2;s=Kelvo.Boolean");
}

TEST_F(BrowserPanelTest, NodeIdDroppedOnAValueBecomesItsPendingValue)
{
    QvoSettingsDialog& dialog = *m_pDialog;
    dialog.show();
    ASSERT_TRUE(selectFolder(dialog, "/Server Test/NodeIds/Static/Scalar"));
    button(dialog, "btn_Apply")->click();
    QByteArray drag;
    QDataStream stream(&drag, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_4_8);
    stream << qint32(1) << QStringLiteral("ns=3;i=2045");
    QMimeData data;
    data.setData(QStringLiteral("application/UaZelNodeInformation"), drag);

    QTableView& table = *details(dialog);
    const QPoint target = table.visualRect(settingCell(dialog, "Int32")).center();
    QDragEnterEvent enter(target, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(target, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table.viewport(), &move);
    EXPECT_TRUE(move.isAccepted());
    QDropEvent drop(target, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table.viewport(), &drop);
    EXPECT_EQ(m_project.settings().readSetting("/Server Test/NodeIds/Static/Scalar/Int32", true).toString(), "ns=3;i=2045");
    EXPECT_TRUE(button(dialog, "btn_Apply")->isEnabled());
    EXPECT_EQ(QvoSettingsDelegate::shownText(settingCell(dialog, "Int32")), "ns=3;i=2045");
}

// While a browser call waits, events are processed: Cancel, Ok, Escape and
// the window's close button can arrive in the middle of it.
TEST_F(BrowserPanelTest, ClosingWhileACallWaitsWaitsForTheCall)
{
    // A dialog that deletes itself when it closes, as a non-modal one would.
    QPointer<QvoSettingsDialog> dialog = new QvoSettingsDialog(&m_project.settings(), &m_project.project());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    clickBrowse(*dialog);
    QTreeView& tree = *part<QTreeView>(*dialog, "tv_Browse");
    m_log.waitMs = 500;
    bool visibleAfterCancel = false;
    m_log.duringWait = [&]() {
        button(*dialog, "btn_Cancel")->click();
        visibleAfterCancel = dialog && dialog->isVisible();
    };
    tree.setCurrentIndex(tree.model()->index(0, 0));
    ASSERT_FALSE(dialog.isNull()) << "deleted while the call waited";
    EXPECT_TRUE(visibleAfterCancel);
    EXPECT_EQ(m_log.returned, 1);
    EXPECT_EQ(part<QTreeView>(*dialog, "tv_Attributes")->model()->rowCount(), 1) << "the answer reached its table";

    // Once the call has returned, the dialog closes as asked.
    settle();
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(m_log.alive, 0);
}

TEST_F(BrowserPanelTest, ClosingThePanelWhileACallWaitsClosesItAfterwards)
{
    QvoSettingsDialog& dialog = *m_pDialog;
    dialog.show();
    QPushButton& browse = *button(dialog, "btn_Browse");
    clickBrowse(dialog);
    QTreeView& tree = *part<QTreeView>(dialog, "tv_Browse");
    m_log.waitMs = 500;
    m_log.duringWait = [&browse]() { browse.click(); };
    tree.setCurrentIndex(tree.model()->index(1, 0));
    EXPECT_EQ(m_log.alive, 1) << "the browser lives until its call is done";
    EXPECT_EQ(m_log.returned, 1);
    settle();
    EXPECT_FALSE(panelOpen());
    EXPECT_EQ(browse.text(), "Open Browser");
    EXPECT_EQ(m_log.alive, 0);
    EXPECT_TRUE(dialog.isVisible()) << "only the panel closed";
}

// Should the dialog itself be destroyed from below a waiting call, the
// browser it made outlives it until the call has returned.
TEST_F(BrowserPanelTest, BrowserOutlivesADialogDestroyedWhileItsCallWaits)
{
    StandInBrowser* browser = nullptr;
    QvoServerBrowser::setFactory([this, &browser](QvoWexProject*, QObject* parent) {
        browser = new StandInBrowser(m_log, parent);
        return browser;
    });
    clickBrowse(*m_pDialog);
    ASSERT_NE(browser, nullptr);
    QStandardItemModel nodes;
    nodes.appendRow(new QStandardItem(QStringLiteral("Server")));
    m_log.waitMs = 300;
    m_log.duringWait = [this]() { m_pDialog.reset(); };
    browser->showNode(nodes.index(0, 0));
    EXPECT_EQ(m_log.returned, 1);
    EXPECT_EQ(m_log.alive, 1);
    settle();
    EXPECT_EQ(m_log.alive, 0);
}
