/*
 * Gives scripts the name fields as properties, each backed by a getter and setter pair that a
 * macro generates and that reads or writes one slot of the payload. Scripts reach the text form
 * through a slot and create objects through construct().
 */
#ifndef UAPKIIDENTITYCLASS_H
#define UAPKIIDENTITYCLASS_H

#include "uacryptohandle.h"
#include "uapkiidentityprivate.h"

class QScriptContext;

// The script class "UaPkiIdentity": the name fields of a certificate's
// issuer or subject, each readable and writable.
class UaPkiIdentityClass : public UaCryptoHandle<UaPkiIdentityClass, UaPkiIdentityPrivate>
{
    Q_OBJECT
    Q_PROPERTY(QString Organization READ getOrganization WRITE setOrganization)
    Q_PROPERTY(QString OrganizationUnit READ getOrganizationUnit WRITE setOrganizationUnit)
    Q_PROPERTY(QString Locality READ getLocality WRITE setLocality)
    Q_PROPERTY(QString State READ getState WRITE setState)
    Q_PROPERTY(QString Country READ getCountry WRITE setCountry)
    Q_PROPERTY(QString CommonName READ getCommonName WRITE setCommonName)
    Q_PROPERTY(QString DomainComponent READ getDomainComponent WRITE setDomainComponent)

public:
    using UaCryptoHandle::UaCryptoHandle;
    // Q_DECLARE_METATYPE below needs a public default constructor, and construct() uses it when
    // there is nothing to copy.
    UaPkiIdentityClass() = default;

// The argument becomes both the method suffix and the Field enumerator, so it must match the enum
// and the Q_PROPERTY line: Organization gives getOrganization() and setOrganization().
#define UA_PKI_IDENTITY_ACCESSORS(xField)                                                   \
    QString get##xField() const { return d->field(UaPkiIdentityPrivate::xField); }         \
    void set##xField(const QString& value) { d->setField(UaPkiIdentityPrivate::xField, value); }
    UA_PKI_IDENTITY_ACCESSORS(Organization)
    UA_PKI_IDENTITY_ACCESSORS(OrganizationUnit)
    UA_PKI_IDENTITY_ACCESSORS(Locality)
    UA_PKI_IDENTITY_ACCESSORS(State)
    UA_PKI_IDENTITY_ACCESSORS(Country)
    UA_PKI_IDENTITY_ACCESSORS(CommonName)
    UA_PKI_IDENTITY_ACCESSORS(DomainComponent)
#undef UA_PKI_IDENTITY_ACCESSORS

    static void registerObjectType(QScriptEngine* engine);
    static QScriptValue construct(QScriptContext* context, QScriptEngine* engine);

public slots:
    // Being a public slot makes this callable from scripts.
    QString toString() const { return d->toString(); }
};

Q_DECLARE_METATYPE(const UaPkiIdentityClass*)
Q_DECLARE_METATYPE(UaPkiIdentityClass)

#endif // UAPKIIDENTITYCLASS_H
