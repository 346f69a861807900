/*
 * Holds the code's conversions to text, number and stream record. load and save must agree on four
 * bytes, written as a signed number.
 */
#include "uastatuscodeprivate.h"

#include <QDataStream>

#include "qvostatuscodetext.h"

UaStatusCodePrivate::UaStatusCodePrivate(const unsigned int& code)
    : m_uCode(code)
{
}

QString UaStatusCodePrivate::toString() const
{
    return statusCodeText(m_uCode);
}

OpcUa_StatusCode UaStatusCodePrivate::copyTo(unsigned int& target) const
{
    target = m_uCode;
    return OpcUa_Good;
}

void UaStatusCodePrivate::attach(unsigned int& source)
{
    // Taking the code leaves the source at 0, which is Good.
    m_uCode = source;
    source = 0;
}

bool UaStatusCodePrivate::load(QDataStream& stream, int)
{
    qint32 code = 0;
    stream >> code;
    // The bits survive the signed form: 0x800A0000 is saved as -2146828288 and becomes 0x800A0000
    // again.
    m_uCode = static_cast<quint32>(code);
    return true;
}

bool UaStatusCodePrivate::save(QDataStream& stream) const
{
    stream << static_cast<qint32>(m_uCode);
    return true;
}
