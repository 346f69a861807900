#ifndef UAPAYLOADCOST_H
#define UAPAYLOADCOST_H

#include <QScriptEngine>

#include <climits>

#include "uasharedpayload.h"

// Tells the engine what a payload weighs that a handle it owns has come to
// hold (a response a service filled, an answer handed to a callback): the
// engine sees only the handle's small object, and without this a script
// dropping large answers one after another would keep them until its
// collector happened to run.
template <class P>
void uaReportPayloadCost(QScriptEngine* engine, const P& payload)
{
    if (engine)
        engine->reportAdditionalMemoryCost(static_cast<int>(qMin<qint64>(uaPayloadWeight(payload), INT_MAX)));
}

#endif // UAPAYLOADCOST_H
