// HostInfo: lookups of a name, of an address literal and of a name that
// cannot resolve, and the local names.
#include "clienttest.h"

#include <QHostInfo>

namespace
{
using HostInfoTest = ClientTest;

TEST_F(HostInfoTest, NewObjectHasNoResult)
{
    eval("var h = new HostInfo();");
    // The host name is still empty, which leaves two blanks in a row after "HostName:".
    EXPECT_EQ(text("h.toString()"), QStringLiteral("HostName:  - LocalHostName: %1 - LocalDomainName: %2")
                                        .arg(QHostInfo::localHostName(), QHostInfo::localDomainName()));
    EXPECT_EQ(eval("h.addresses().length").toInt32(), 0);
    EXPECT_EQ(text("h.hostName()"), "");
    // A native QHostInfo that never looked anything up supplies the expected text, so the test
    // holds whatever wording or language Qt uses.
    EXPECT_EQ(text("h.errorString()"), QHostInfo(-1).errorString());
}

TEST_F(HostInfoTest, LocalhostResolves)
{
    eval("var h = HostInfo(); var status = h.lookupHost('localhost'); var a = h.addresses();"
         "var found = false; for (var i = 0; i < a.length; ++i) found = found || a[i] == '127.0.0.1';");
    EXPECT_TRUE(isTrue("status.isGood()"));
    EXPECT_TRUE(isTrue("found"));
    EXPECT_EQ(text("h.hostName()"), "localhost");
}

TEST_F(HostInfoTest, AddressLiteralIsItsOwnResult)
{
    eval("var h = new HostInfo(); var status = h.lookupHost('127.0.0.2');");
    EXPECT_TRUE(isTrue("status.isGood()"));
    EXPECT_EQ(eval("h.addresses().length").toInt32(), 1);
    EXPECT_EQ(text("h.addresses()[0]"), "127.0.0.2");
}

TEST_F(HostInfoTest, FailedLookupIsBadWithQtsText)
{
    // The first lookup fills the address list, so the empty list expected below shows that a
    // failed lookup drops the result of the one before.
    eval("var h = new HostInfo(); h.lookupHost('localhost'); var status = h.lookupHost('');");
    EXPECT_EQ(eval("status.StatusCode >>> 0").toUInt32(), 0x80000000u);
    EXPECT_EQ(eval("h.addresses().length").toInt32(), 0);
    EXPECT_EQ(text("h.errorString()"), QHostInfo::fromName(QString()).errorString());
}

TEST_F(HostInfoTest, LocalNamesNeedNoObject)
{
    EXPECT_EQ(text("HostInfo.localHostName()"), QHostInfo::localHostName());
    EXPECT_EQ(text("HostInfo.localDomainName()"), QHostInfo::localDomainName());
}
} // namespace
