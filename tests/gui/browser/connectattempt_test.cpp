// Opening the browser against a server that takes the connection and never
// answers: the settings dialog stays responsive and says it is connecting,
// and Cancel Connecting (or the dialog's Cancel) ends the attempt at once;
// what the attempt opened is closed in the background once the stack
// returns.
#include "browsertest.h"

#include "eventwait.h"
#include "qvoserverbrowser.h"

#include <QPointer>
#include <QSplitter>
#include <QTcpServer>

namespace
{
class BrowserConnectAttemptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Connections complete in the kernel's backlog; no byte ever comes back.
        ASSERT_TRUE(m_silent.listen(QHostAddress::LocalHost));
        m_project.set("/Server Test/Server URL", url());
        // Long enough that nothing of the attempt ends by itself while the
        // test acts; the background cleanup waits this long.
        m_project.set("/Server Test/Secure Channel/NetworkTimeout", "8000");
        m_pDialog.reset(new QvoSettingsDialog(&m_project.settings(), &m_project.project(), nullptr));
        m_pDialog->show();
    }

    QString url() const { return QStringLiteral("opc.tcp://127.0.0.1:%1").arg(m_silent.serverPort()); }
    QPushButton& browse() { return *button(*m_pDialog, "btn_Browse"); }
    QLabel& line() { return *description(*m_pDialog); }

    // Opens the browser over an error left from before; the browser that
    // connects.
    QPointer<QvoServerBrowser> startConnecting()
    {
        m_pDialog->findChild<QLabel*>("lb_Description")->setText("Error connecting channel: an earlier attempt");
        browse().click();
        return m_pDialog->findChild<QvoServerBrowser*>();
    }

    QTcpServer m_silent;
    BrowserProject m_project;
    std::unique_ptr<QvoSettingsDialog> m_pDialog;
};
} // namespace

TEST_F(BrowserConnectAttemptTest, DialogSaysItIsConnectingAndCancelEndsTheAttempt)
{
    const QPointer<QvoServerBrowser> browser = startConnecting();
    // The click has returned while the server is silent: the dialog runs on.
    ASSERT_FALSE(browser.isNull());
    EXPECT_TRUE(browser->isConnecting());
    EXPECT_EQ(browse().text(), "Cancel Connecting");
    EXPECT_EQ(line().text(), QStringLiteral("Connecting to %1 ...\nCancel Connecting ends the attempt.").arg(url()));
    EXPECT_NE(line().palette().color(QPalette::WindowText), QColor(Qt::red)) << "the earlier error is gone";
    // The dialog answers meanwhile: the settings can be worked on.
    ASSERT_TRUE(selectFolder(*m_pDialog, "/Server Test/Session"));
    EXPECT_FALSE(tableNames(*m_pDialog).isEmpty());
    EXPECT_TRUE(browser->isConnecting());

    browse().click();
    EXPECT_EQ(browse().text(), "Open Browser");
    EXPECT_EQ(line().text(), "The connection attempt was cancelled.");
    EXPECT_TRUE(part<QSplitter>(*m_pDialog, "splitter_Browse")->isHidden());
    EXPECT_EQ(part<QTreeView>(*m_pDialog, "tv_Browse")->model(), nullptr);

    // Once the stack gives the silent server up, the cancelled browser
    // closes what it opened and goes, and nothing of it reaches the dialog.
    EXPECT_TRUE(kelvo::waitTurningEvents([&browser] { return browser.isNull(); }, std::chrono::minutes(2)));
    EXPECT_EQ(line().text(), "The connection attempt was cancelled.");
    EXPECT_EQ(browse().text(), "Open Browser");
    EXPECT_TRUE(m_pDialog->isVisible());
}

TEST_F(BrowserConnectAttemptTest, CancelOfTheDialogClosesItAtOnceWhileConnecting)
{
    const QPointer<QvoServerBrowser> browser = startConnecting();
    ASSERT_FALSE(browser.isNull());
    ASSERT_TRUE(browser->isConnecting());
    button(*m_pDialog, "btn_Cancel")->click();
    EXPECT_FALSE(m_pDialog->isVisible());
    // The dialog may go before the attempt has wound down.
    m_pDialog.reset();
    EXPECT_TRUE(kelvo::waitTurningEvents([&browser] { return browser.isNull(); }, std::chrono::minutes(2)));
}
