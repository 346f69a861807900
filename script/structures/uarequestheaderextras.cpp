// The request header's raw-payload setters, declared in
// uarequestheaderextras.inc.
#include "uadatetimeclass.h"
#include "uanodeidclass.h"
#include "uarequestheaderclass.h"

// A null payload leaves the token unchanged; otherwise the header takes its own reference before
// it lets go of the payload held so far.
void UaRequestHeaderClass::setAuthenticationTokenPrivate(UaNodeIdPrivate* payload)
{
    d->share(UaRequestHeaderPrivate::Fields::AuthenticationToken, payload);
}

void UaRequestHeaderClass::setTimestampPrivate(UaDateTimePrivate* payload)
{
    d->share(UaRequestHeaderPrivate::Fields::Timestamp, payload);
}
