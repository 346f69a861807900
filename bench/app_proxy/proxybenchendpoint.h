// The proxy a benchmark's clients read through: its endpoint on a port
// nobody holds (a fixed one another program may have taken, and the
// benchmark stopped before its first figure), and a benchmark that cannot
// open it says why.
#ifndef PROXYBENCHENDPOINT_H
#define PROXYBENCHENDPOINT_H

#include <QString>

#include <benchmark/benchmark.h>

#include <string>

#include "freeport.h"
#include "qvosettingsmodel.h"
#include "qvowexproject.h"
#include "uaserver.h"

// Sets the project's proxy between a free port and the real server; the
// proxy's URL.
inline QString useFreeProxyEndpoint(QvoWexProject& project, const QString& realUrl)
{
    const QString proxyUrl = QStringLiteral("opc.tcp://127.0.0.1:%1").arg(kelvo::freeListenPort());
    project.settingsModel()->writeSetting(QStringLiteral("/Client Test/Endpoint URL"), proxyUrl, false);
    project.settingsModel()->writeSetting(QStringLiteral("/Client Test/Underlying Server URL"), realUrl, false);
    return proxyUrl;
}

// False, the benchmark skipped with the reason, when the endpoint did not
// open; failure keeps the text the benchmark's report points to.
inline bool openProxyOrSkip(UaServer& proxy, benchmark::State& state, std::string& failure)
{
    if (OpcUa_IsGood(proxy.openEndpoint()))
        return true;
    failure = "the proxy's endpoint did not open: " + proxy.openFailure().toStdString();
    state.SkipWithError(failure.c_str());
    return false;
}

#endif // PROXYBENCHENDPOINT_H
