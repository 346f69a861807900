/*
 * Converts string elements between owned QStrings and the stack's strings; what fromC returns
 * belongs to the caller.
 */
#include "uastringelements.h"

#include "uaarraysupport.h"
#include "uascriptsupport.h"

UaStringElements::Stored UaStringElements::fromC(const CValue& value)
{
    return new QString(uaStringFromUa(value));
}

OpcUa_StatusCode UaStringElements::toC(Stored element, CValue& value)
{
    // Initializing frees nothing, so the target must not own a string yet.
    OpcUa_String_Initialize(&value);
    return uaStringToUa(*element, value);
}

OpcUa_StatusCode UaStringElements::madeToC(Stored element, CValue& value)
{
    OpcUa_String_Initialize(&value);
    // Unlike toC, a null element is turned into an empty string first.
    return uaStringToUa(uaEmptyWhenNull(*element), value);
}

void UaStringElements::clearC(CValue& value)
{
    OpcUa_String_Clear(&value);
}

QString UaStringElements::indentedText(int n, const CValue* data, int indent)
{
    return uaIndentedArrayText(n, indent, [data](int i) { return uaStringFromUa(data[i]); });
}
