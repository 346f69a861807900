/*
 * Defines the interface's virtual destructor out of line, with default behaviour.
 */
#include "qvoproxyservercontrol.h"

QvoProxyServerControl::~QvoProxyServerControl() = default;
