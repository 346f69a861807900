/*
 * Opens one unsecured channel through the OPC UA client stack, sends requests on it and reports
 * when it is lost. connect() has to succeed before beginInvoke() is of use; a connect that fails
 * leaves no channel, only the reason text. The stack reports state changes to onStateChanged(),
 * which picks who hears of a loss: the beginInvoke() running on the same thread for the same
 * object, otherwise the loss function. A thread-local pointer links the two, so that choice takes
 * no lock.
 */
#include "uaunderlyingchannel.h"

#include <cstring>

#include "opcua_core.h"
#include "opcua_p_cryptofactory.h"
#include "opcua_p_pkifactory.h"
#include "opcua_pki.h"
#include "uatransportprofile.h"

namespace
{
// The call under way on this thread and the loss it found.
struct Invoking
{
    const UaUnderlyingChannel* channel;
    OpcUa_StatusCode lost;
};
// One per thread, so that a loss seen on the network thread is not taken for one found by a send
// on another thread.
thread_local Invoking* t_pInvoking = nullptr;
} // namespace

UaUnderlyingChannel::UaUnderlyingChannel(LostFunction onLost)
    : m_onLost(std::move(onLost))
{
}

UaUnderlyingChannel::~UaUnderlyingChannel()
{
    if (m_hChannel) {
        // The callback hears nothing of a disconnect of our own. Deleting
        // the channel alone closes its socket and sends nothing.
        if (m_bClose)
            OpcUa_Channel_Disconnect(m_hChannel);
        OpcUa_Channel_Delete(&m_hChannel);
    }
}

OpcUa_StatusCode UaUnderlyingChannel::connect(const QByteArray& url, OpcUa_UInt32 timeout)
{
    if (m_hChannel)
        return OpcUa_BadInvalidState;
    OpcUa_StatusCode status = OpcUa_Channel_Create(&m_hChannel, OpcUa_Channel_SerializerType_Binary);
    if (OpcUa_IsBad(status))
        return status;
    const char* profile = uaTransportProfileOf(url);
    OpcUa_CertificateStoreConfiguration pki;
    OpcUa_CertificateStoreConfiguration_Initialize(&pki);
    // Security None needs no store; the configuration frees its text.
    static const char noStore[] = OpcUa_PKI_Type_None;
    pki.strPkiType = static_cast<OpcUa_StringA>(OpcUa_Memory_Alloc(sizeof(noStore)));
    if (pki.strPkiType)
        std::memcpy(pki.strPkiType, noStore, sizeof(noStore));
    OpcUa_String policy;
    OpcUa_String_Initialize(&policy);
    OpcUa_String_AttachCopy(&policy, OpcUa_SecurityPolicy_None);
    OpcUa_ByteString none[3];
    for (OpcUa_ByteString& bytes : none)
        OpcUa_ByteString_Initialize(&bytes);
    OpcUa_Channel_SecurityToken* token = nullptr;
    status = OpcUa_Channel_Connect(m_hChannel, url.constData(), profile, &UaUnderlyingChannel::onStateChanged, this,
                                   &none[0], &none[1], &none[2], &pki, &policy, 0, OpcUa_MessageSecurityMode_None,
                                   &token, timeout);
    OpcUa_String_Clear(&policy);
    OpcUa_CertificateStoreConfiguration_Clear(&pki);
    if (OpcUa_IsBad(status)) {
        // Read before the delete: errorReason() asks the live channel, and once the handle is null
        // it can only return this copy.
        m_refusal = errorReason();
        OpcUa_Channel_Delete(&m_hChannel);
    }
    return status;
}

OpcUa_StatusCode UaUnderlyingChannel::beginInvoke(const char* serviceName,
                                                  void* request,
                                                  OpcUa_EncodeableType* requestType,
                                                  OpcUa_Channel_ResponseCallback* callback,
                                                  void* callbackData,
                                                  OpcUa_StatusCode* lost)
{
    Invoking invoking{this, OpcUa_Good};
    // The outer record is put back after the call, so a beginInvoke() made from within another on
    // this thread does not take the outer one's place for good. Left as it is, the pointer would
    // name a stack frame that has ended.
    Invoking* const outer = t_pInvoking;
    t_pInvoking = &invoking;
    const OpcUa_StatusCode status =
        OpcUa_Channel_BeginInvokeService(m_hChannel, serviceName, request, requestType, callback, callbackData);
    t_pInvoking = outer;
    *lost = invoking.lost;
    return status;
}

QByteArray UaUnderlyingChannel::errorReason() const
{
    if (!m_hChannel)
        return m_refusal;
    OpcUa_String reason;
    if (OpcUa_IsBad(OpcUa_Channel_GetErrorReason(m_hChannel, &reason)))
        return QByteArray();
    const QByteArray text(OpcUa_String_GetRawString(&reason), int(OpcUa_String_StrSize(&reason)));
    OpcUa_String_Clear(&reason);
    return text;
}

OpcUa_StatusCode UaUnderlyingChannel::onStateChanged(OpcUa_Channel,
                                                     OpcUa_Void* callbackData,
                                                     eOpcUa_Channel_Event event,
                                                     OpcUa_StatusCode status,
                                                     OpcUa_Channel_SecurityToken*)
{
    auto* self = static_cast<UaUnderlyingChannel*>(callbackData);
    if (!self || event != eOpcUa_Channel_Event_Disconnected)
        return OpcUa_Good;
    // A disconnect that comes with a Good status is still a loss, so it is turned into
    // BadConnectionClosed; a bad status such as BadTimeout is passed on as it is.
    const OpcUa_StatusCode lost = OpcUa_IsBad(status) ? status : OpcUa_BadConnectionClosed;
    // The channel is compared too: another channel's loss reported during this call goes to that
    // channel's own function.
    if (t_pInvoking && t_pInvoking->channel == self)
        t_pInvoking->lost = lost;
    else if (self->m_onLost)
        self->m_onLost(self, lost);
    return OpcUa_Good;
}
