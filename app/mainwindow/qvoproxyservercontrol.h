#ifndef QVOPROXYSERVERCONTROL_H
#define QVOPROXYSERVERCONTROL_H

#include <QString>
#include <QtGlobal>

#include <functional>

class QScriptValue;
class QvoMainWindow;

// The client-test proxy server as the main window drives it: made and started
// on entering client-test state, shut down and deleted on leaving it and at
// the window's clean-up. Its stack threads may log until shutdown() returns.
class QvoProxyServerControl
{
public:
    virtual ~QvoProxyServerControl();
    virtual void startup() = 0;
    virtual void shutdown() = 0;
    // Whether startup() opened the endpoint clients connect to (it logs why
    // not), until shutdown().
    virtual bool isListening() const { return true; }
    // Why startup() did not open the endpoint, as it was logged.
    virtual QString openFailure() const { return QString(); }
    // Whether clients wait for answers to calls it forwarded: shutdown()
    // answers them with BadShutdown. Any thread.
    virtual bool holdsCalls() const { return false; }
    // Recording into the client trace, and the script hooks, on or off; the
    // stack threads read it per request and per response. Starts on.
    virtual void setTraceEnabled(bool on) = 0;

    // Script hooks: a function of the script engine called with the request
    // and the response of one response type (the id of the response's data
    // type) before the response goes back to the client under test. One hook
    // per id, a later one replaces; the map has its own lock.
    virtual void addHook(quint32 responseTypeId, const QScriptValue& hookFunction) = 0;
    virtual void removeHook(quint32 responseTypeId) = 0;
    virtual void clearAllHooks() = 0;
    // While the window asks whether to close no hook starts (held): the
    // hooked answers wait their turns. Once it has decided to, none starts
    // any more (ended): the answers waiting, and those that come until the
    // proxy stops, go out as they came. A close cancelled after all lets
    // them run again. GUI thread.
    virtual void holdHooks(bool) {}
    virtual void endHooks(bool) {}
};

// Makes the proxy server for a window; installed once by whoever provides it.
using QvoProxyServerFactory = std::function<QvoProxyServerControl*(QvoMainWindow*)>;

#endif // QVOPROXYSERVERCONTROL_H
