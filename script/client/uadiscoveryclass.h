#ifndef UADISCOVERYCLASS_H
#define UADISCOVERYCLASS_H

#include <QAtomicInt>
#include <QObject>

#include "uachannelprivate.h"
#include "uastatuscodeclass.h"

class QScriptContext;
class QScriptEngine;
class UaChannelClass;
class UaFindServersRequestClass;
class UaFindServersResponseClass;
class UaGetEndpointsRequestClass;
class UaGetEndpointsResponseClass;
class UaRegisterServerRequestClass;
class UaRegisterServerResponseClass;

// The payload shared by discovery handles: the channel state the services
// go over, held by one reference.
class UaDiscoveryPrivate
{
public:
    // A new, unconnected channel of its own, or the given channel's state.
    explicit UaDiscoveryPrivate(const UaChannelClass* channel = nullptr);
    UaDiscoveryPrivate(const UaDiscoveryPrivate&) = delete;
    UaDiscoveryPrivate& operator=(const UaDiscoveryPrivate&) = delete;

    int addRef() const;
    int release() const;

    UaChannelPrivate* channel() const { return m_pChannel.get(); }
    void setChannel(UaChannelPrivate* channel) { uaShareIfSet(m_pChannel, channel); }

private:
    ~UaDiscoveryPrivate() = default;

    mutable QAtomicInt m_ref{0};
    UaRef<UaChannelPrivate> m_pChannel;
};

// The script class "UaDiscovery": FindServers, GetEndpoints and
// RegisterServer over a script channel, each one synchronous stack call.
// The channel is connected and closed by its owner, never here. The server
// browser and the settings dialog use it natively over a connected
// UaChannelClass.
class UaDiscoveryClass : public QObject
{
    Q_OBJECT
    Q_PROPERTY(UaChannelClass* Channel READ getChannel WRITE setChannel)

public:
    UaDiscoveryClass();
    explicit UaDiscoveryClass(const UaChannelClass* channel);
    UaDiscoveryClass(const UaDiscoveryClass& other);
    explicit UaDiscoveryClass(const UaDiscoveryPrivate* payload);
    ~UaDiscoveryClass() override;
    UaDiscoveryClass& operator=(const UaDiscoveryClass& other);

    operator UaDiscoveryPrivate*() const { return d; }

    // A new handle over the channel state, owned by the caller.
    UaChannelClass* getChannel() const;
    // Null changes nothing.
    void setChannel(const UaChannelClass* channel);

    static void registerObjectType(QScriptEngine* engine);
    static QScriptValue construct(QScriptContext* context, QScriptEngine* engine);

public slots:
    UaStatusCodeClass findServers(UaFindServersRequestClass* pRequest, UaFindServersResponseClass* pResponse);
    UaStatusCodeClass getEndpoints(UaGetEndpointsRequestClass* pRequest, UaGetEndpointsResponseClass* pResponse);
    UaStatusCodeClass registerServer(UaRegisterServerRequestClass* pRequest,
                                     UaRegisterServerResponseClass* pResponse);

private:
    template <class CRequest, class CResponse, class Request, class Response>
    UaStatusCodeClass call(const char* source,
                           Request* pRequest,
                           Response* pResponse,
                           OpcUa_StatusCode (*invoke)(OpcUa_Channel, CRequest&, CResponse&));

    UaDiscoveryPrivate* d;
};

#endif // UADISCOVERYCLASS_H
