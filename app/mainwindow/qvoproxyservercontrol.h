#ifndef QVOPROXYSERVERCONTROL_H
#define QVOPROXYSERVERCONTROL_H

#include <functional>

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
};

// Makes the proxy server for a window; installed once by whoever provides it.
using QvoProxyServerFactory = std::function<QvoProxyServerControl*(QvoMainWindow*)>;

#endif // QVOPROXYSERVERCONTROL_H
