#ifndef UAPKIIDENTITYPRIVATE_H
#define UAPKIIDENTITYPRIVATE_H

#include <QString>

#include <array>

#include "uasharedpayload.h"

// The payload of "UaPkiIdentity": the name fields of a certificate's issuer
// or subject, all null when built.
class UaPkiIdentityPrivate : public UaSharedPayload
{
public:
    // In the order of the text.
    enum Field
    {
        Organization,
        OrganizationUnit,
        Locality,
        State,
        Country,
        CommonName,
        DomainComponent,
        FieldCount
    };

    UaPkiIdentityPrivate() = default;
    UaPkiIdentityPrivate(const UaPkiIdentityPrivate& other) = default;
    UaPkiIdentityPrivate& operator=(const UaPkiIdentityPrivate&) = delete;

    QString field(Field field) const { return m_fields[field]; }
    void setField(Field field, const QString& value) { m_fields[field] = value; }

    // "Organization: ..., OrganizationUnit: ..., ..., DomainComponent: ...".
    QString toString() const;

private:
    std::array<QString, FieldCount> m_fields;
};

#endif // UAPKIIDENTITYPRIVATE_H
