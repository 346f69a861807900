#ifndef UASTATUSCODEPRIVATE_H
#define UASTATUSCODEPRIVATE_H

#include <QString>

#include "opcua_platformdefs.h"
#include "qvoserializeuaobject.h"
#include "uasharedpayload.h"

// The payload of a StatusCode: one 32-bit code, 0 (Good) by default.
class UaStatusCodePrivate : public QvoSerializeUaObject, public UaSharedPayload
{
public:
    UaStatusCodePrivate() = default;
    explicit UaStatusCodePrivate(const unsigned int& code);
    UaStatusCodePrivate(const UaStatusCodePrivate& other) = default;

    unsigned int code() const { return m_uCode; }
    void setCode(unsigned int code) { m_uCode = code; }

    // "BadTimeout (0x800a0000)", as the program shows every status code.
    QString toString() const;

    OpcUa_StatusCode copyTo(unsigned int& target) const;
    void attach(unsigned int& source);

    bool operator==(const UaStatusCodePrivate& other) const { return m_uCode == other.m_uCode; }
    bool operator!=(const UaStatusCodePrivate& other) const { return m_uCode != other.m_uCode; }

    bool load(QDataStream& stream, int version) override;
    bool save(QDataStream& stream) const override;

private:
    unsigned int m_uCode = 0;
};

#endif // UASTATUSCODEPRIVATE_H
