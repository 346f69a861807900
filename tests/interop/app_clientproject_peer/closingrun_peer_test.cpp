// A run with -c -k that ends while its client under test is still reading
// through the proxy: every call the proxy answered is in the "trace.dat" it
// saved, the Read in flight as the proxy stopped with the fault it got, and
// nothing recorded is reported as discarded.
#include "clientprojectrun.h"
#include "savedtrace.h"

#include "opcua_statuscodes.h"
#include "qvomessagedata.h"
#include "uareadresponseclass.h"
#include "uaresponseheaderclass.h"

#include <QJsonArray>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace
{
using clientproject::application;
using clientproject::ClientProjectRun;

const QString s_waitForReads = QStringLiteral(KELVO_FIXTURE_DIR "/waitforreads.js");

// The request handles of the Read responses a trace file holds, and of the
// faults it holds for Reads.
QSet<quint32> readsAnsweredIn(const QString& path, QSet<quint32>* faults)
{
    QSet<quint32> handles;
    clientproject::visitSavedTrace(path, [&](const QvoServiceData& record) {
        if (record.m_uTypeId != ReadRequestId)
            return;
        const std::unique_ptr<QObject> object = record.m_pResponse->object();
        if (auto* response = qobject_cast<UaReadResponseClass*>(object.get())) {
            const std::unique_ptr<UaResponseHeaderClass> header(response->getResponseHeader());
            handles.insert(header->getRequestHandle());
        } else if (auto* fault = qobject_cast<UaResponseHeaderClass*>(object.get())) {
            faults->insert(fault->getRequestHandle());
        }
    });
    return handles;
}

TEST(ClosingRunPeerTest, EveryReadTheProxyAnsweredUntilTheRunEndedIsKept)
{
    application();
    ClientProjectRun run;
    ASSERT_TRUE(run.launch({"-h", "-c", "-k"}, s_waitForReads));
    ASSERT_TRUE(run.waitForEndpoint()) << run.output().toStdString();
    // The client reads on, each Read sent as soon as the last is answered,
    // until the proxy goes with the program; far fewer Reads than the rows
    // the trace holds.
    QTemporaryDir state;
    const QStringList arguments{QStringLiteral(KELVO_PROXY_CLIENT_SCRIPT), run.endpointUrl(), state.path(),
                                QStringLiteral("readon"), QStringLiteral("4000")};
    QProcess client;
    clientproject::startNode(client, arguments);
    const int exitCode = run.waitForEnd();
    const QJsonObject readOn = clientproject::finishNode(client, arguments).value("readon");
    ASSERT_FALSE(readOn.isEmpty());
    ASSERT_FALSE(readOn.value("capped").toBool()) << "the client was still reading when it stopped by itself";
    const QJsonArray answered = readOn.value("handles").toArray();
    // The run waited for 200 Reads; the last of them may have been given
    // up as the proxy stopped.
    ASSERT_GE(answered.size(), 199) << run.output().toStdString();

    // A Read still waiting for the real server as the proxy stopped got a
    // fault, and the run a Warning for it.
    const QJsonObject fault = readOn.value("fault").toObject();
    EXPECT_EQ(exitCode, fault.isEmpty() ? 0 : 1) << run.output().toStdString();
    QSet<quint32> faults;
    const QSet<quint32> kept = readsAnsweredIn(run.path(QStringLiteral("trace.dat")), &faults);
    if (!fault.isEmpty()) {
        EXPECT_EQ(quint32(fault.value("status").toDouble()), OpcUa_BadShutdown);
        EXPECT_EQ(fault.value("handle"), fault.value("sentHandle"));
        EXPECT_EQ(faults, QSet<quint32>{quint32(fault.value("handle").toDouble())});
    } else {
        EXPECT_TRUE(faults.isEmpty());
    }
    int missing = 0;
    for (const QJsonValue& handle : answered)
        missing += kept.contains(quint32(handle.toDouble())) ? 0 : 1;
    EXPECT_EQ(missing, 0) << "answered Reads not in trace.dat, of " << answered.size() << "; the client ended with \""
                          << readOn.value("ended").toString().toStdString() << "\"";
    EXPECT_FALSE(run.output().contains(QLatin1String("discarded"))) << run.output().toStdString();
}

} // namespace
