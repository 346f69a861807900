/*
 * Forwards three discovery services from scripts to the stack through one shared template, call().
 * Script handles are thin: each points to a counted payload and the payload to a channel state, so
 * a channel set through one handle is seen by its copies. A service checks the channel and
 * arguments, copies the request to C, invokes the stack and moves the answer back before it
 * returns. The channel must be connected beforehand, since no method here opens one.
 */
#include "uadiscoveryclass.h"

#include <QScriptContext>
#include <QScriptEngine>

#include "opcua_statuscodes.h"
#include "qvoapplicationinterface.h"
#include "uachannelclass.h"
#include "uacstruct.h"
#include "uafindserversrequestclass.h"
#include "uafindserversresponseclass.h"
#include "uagetendpointsrequestclass.h"
#include "uagetendpointsresponseclass.h"
#include "uaregisterserverrequestclass.h"
#include "uaregisterserverresponseclass.h"
#include "uasessionservices.h"

// Without a given channel the payload makes an unconnected state of its own, so channel() is not
// null and call() can use it without a test.
UaDiscoveryPrivate::UaDiscoveryPrivate(const UaChannelClass* channel)
    : m_pChannel(channel ? static_cast<UaChannelPrivate*>(*channel) : new UaChannelPrivate)
{
}

int UaDiscoveryPrivate::addRef() const
{
    // fetchAndAddOrdered returns the count before the change: the first handle finds 0 and gets 1.
    return m_ref.fetchAndAddOrdered(1) + 1;
}

int UaDiscoveryPrivate::release() const
{
    const int left = m_ref.fetchAndAddOrdered(-1) - 1;
    if (left == 0)
        delete this;
    return left;
}

UaDiscoveryClass::UaDiscoveryClass()
    : UaDiscoveryClass(new UaDiscoveryPrivate)
{
}

UaDiscoveryClass::UaDiscoveryClass(const UaChannelClass* channel)
    : UaDiscoveryClass(new UaDiscoveryPrivate(channel))
{
}

UaDiscoveryClass::UaDiscoveryClass(const UaDiscoveryClass& other)
    : UaDiscoveryClass(other.d)
{
}

UaDiscoveryClass::UaDiscoveryClass(const UaDiscoveryPrivate* payload)
    : d(const_cast<UaDiscoveryPrivate*>(payload))
{
    d->addRef();
}

UaDiscoveryClass::~UaDiscoveryClass()
{
    d->release();
}

UaDiscoveryClass& UaDiscoveryClass::operator=(const UaDiscoveryClass& other)
{
    UaDiscoveryPrivate* old = d;
    d = other.d;
    // Taken before the old reference is released: a sole handle assigned to itself goes 1, 2, 1
    // and its payload never reaches 0.
    d->addRef();
    old->release();
    return *this;
}

UaChannelClass* UaDiscoveryClass::getChannel() const
{
    return new UaChannelClass(d->channel());
}

void UaDiscoveryClass::setChannel(const UaChannelClass* channel)
{
    if (channel)
        d->setChannel(*channel);
}

void UaDiscoveryClass::registerObjectType(QScriptEngine* engine)
{
    engine->globalObject().setProperty(
        QStringLiteral("UaDiscovery"), engine->newQMetaObject(&staticMetaObject, engine->newFunction(&construct)));
}

QScriptValue UaDiscoveryClass::construct(QScriptContext* context, QScriptEngine* engine)
{
    QObject* argument = context->argumentCount() > 0 ? context->argument(0).toQObject() : nullptr;
    UaDiscoveryClass* discovery;
    // A UaDiscovery argument gives a second handle on the same payload, a UaChannel shares that
    // channel, and anything else casts to null and gets a new channel state.
    if (const UaDiscoveryClass* other = qobject_cast<const UaDiscoveryClass*>(argument))
        discovery = new UaDiscoveryClass(*other);
    else
        discovery = new UaDiscoveryClass(qobject_cast<const UaChannelClass*>(argument));
    return engine->newQObject(discovery, QScriptEngine::ScriptOwnership);
}

// Returns the status of the call alone. When the call is Good but the server refused the service,
// the bad ServiceResult stays in the response header for the script to read.
template <class CRequest, class CResponse, class Request, class Response>
UaStatusCodeClass UaDiscoveryClass::call(const char* source,
                                         Request* pRequest,
                                         Response* pResponse,
                                         OpcUa_StatusCode (*invoke)(OpcUa_Channel, CRequest&, CResponse&))
{
    const OpcUa_Channel channel = d->channel()->channel();
    // As for a session: a lost connection stays closed until a connect succeeds.
    if (!channel && d->channel()->isLost())
        return UaStatusCodeClass(OpcUa_BadConnectionClosed);
    QString failure;
    if (!channel)
        failure = QStringLiteral("Invalid parameter Channel");
    else if (!pRequest)
        failure = QStringLiteral("Invalid parameter Request");
    else if (!pResponse)
        failure = QStringLiteral("Invalid parameter Response");
    if (!failure.isEmpty())
    {
        qvoLog(Error, failure, QLatin1String(source));
        // A missing stack channel gives BadInternalError, a missing request or response
        // BadInvalidArgument; only the first failed check is logged.
        return UaStatusCodeClass(channel ? OpcUa_BadInvalidArgument : OpcUa_BadInternalError);
    }
    // The header goes out as the script filled it.
    return UaStatusCodeClass(uaCallSynchronous(channel, *pRequest, *pResponse, invoke, [](CResponse&) {}));
}

UaStatusCodeClass UaDiscoveryClass::findServers(UaFindServersRequestClass* pRequest,
                                                UaFindServersResponseClass* pResponse)
{
    return call("UaDiscovery::findServers()", pRequest, pResponse, &uaInvokeFindServers);
}

UaStatusCodeClass UaDiscoveryClass::getEndpoints(UaGetEndpointsRequestClass* pRequest,
                                                 UaGetEndpointsResponseClass* pResponse)
{
    return call("UaDiscovery::getEndpoints()", pRequest, pResponse, &uaInvokeGetEndpoints);
}

UaStatusCodeClass UaDiscoveryClass::registerServer(UaRegisterServerRequestClass* pRequest,
                                                   UaRegisterServerResponseClass* pResponse)
{
    return call("UaDiscovery::registerServer()", pRequest, pResponse, &uaInvokeRegisterServer);
}
