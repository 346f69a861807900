/*
 * Exposes one diagnostic record to scripts as Qt properties and slots. The handle declares no
 * fields of its own: its accessors forward to the payload behind d, so handles on the same payload
 * see each other's writes. Nested records leave as new handles around payloads that the record
 * goes on holding.
 */
#ifndef UADIAGNOSTICINFOCLASS_H
#define UADIAGNOSTICINFOCLASS_H

#include "uadiagnosticinfoprivate.h"
#include "uastatuscodeclass.h"
#include "uawrapper.h"

// The script value "UaDiagnosticInfo". Its InnerStatusCode and
// InnerDiagnosticInfo properties share the nested payloads both ways.
class UaDiagnosticInfoClass : public UaWrapper<UaDiagnosticInfoClass, UaDiagnosticInfoPrivate>
{
    Q_OBJECT
    Q_INTERFACES(QvoSerializeUaObject)
    Q_PROPERTY(qint32 SymbolicId READ getSymbolicId WRITE setSymbolicId)
    Q_PROPERTY(qint32 NamespaceUri READ getNamespaceUri WRITE setNamespaceUri)
    Q_PROPERTY(qint32 Locale READ getLocale WRITE setLocale)
    Q_PROPERTY(qint32 LocalizedText READ getLocalizedText WRITE setLocalizedText)
    Q_PROPERTY(QString AdditionalInfo READ getAdditionalInfo WRITE setAdditionalInfo)
    Q_PROPERTY(UaStatusCodeClass* InnerStatusCode READ getInnerStatusCode WRITE setInnerStatusCode)
    Q_PROPERTY(UaDiagnosticInfoClass* InnerDiagnosticInfo READ getInnerDiagnosticInfo WRITE setInnerDiagnosticInfo)

public:
    using UaWrapper::UaWrapper;
    UaDiagnosticInfoClass() = default;

    // The four integer fields start at -1 in a fresh payload, so -1 is what an untouched record
    // reads.
    qint32 getSymbolicId() const { return d->symbolicId(); }
    void setSymbolicId(int value) { d->setSymbolicId(value); }
    qint32 getNamespaceUri() const { return d->namespaceUri(); }
    void setNamespaceUri(int value) { d->setNamespaceUri(value); }
    qint32 getLocale() const { return d->locale(); }
    void setLocale(int value) { d->setLocale(value); }
    qint32 getLocalizedText() const { return d->localizedText(); }
    void setLocalizedText(int value) { d->setLocalizedText(value); }
    QString getAdditionalInfo() const { return d->additionalInfo(); }
    void setAdditionalInfo(const QString& value) { d->setAdditionalInfo(value); }
    // Each read makes another handle, yet all of them lead to the one status payload the record
    // holds at that time.
    UaStatusCodeClass* getInnerStatusCode() const { return new UaStatusCodeClass(d->innerStatusCode()); }
    void setInnerStatusCode(const UaStatusCodeClass* pStatusCode);
    // Null when there is no inner record.
    UaDiagnosticInfoClass* getInnerDiagnosticInfo() const;
    // The payload refuses a record whose chain leads back to this one; the property then keeps its
    // old value.
    void setInnerDiagnosticInfo(const UaDiagnosticInfoClass* pInner);

    // These two return borrowed pointers: the record keeps its own reference, and a later set may
    // drop it.
    UaStatusCodePrivate* getInnerStatusCodePrivate() const { return d->innerStatusCode(); }
    UaDiagnosticInfoPrivate* getInnerDiagnosticInfoPrivate() const { return d->innerDiagnosticInfo(); }

    static void registerObjectType(QScriptEngine* engine);

public slots:
    QString toString() const { return d->toString(); }
    UaDiagnosticInfoClass* clone() const { return new UaDiagnosticInfoClass(*this); }
    // Null compares unequal instead of being dereferenced.
    bool equals(const UaDiagnosticInfoClass* pOther) const { return pOther && *this == *pOther; }
};

UA_DECLARE_WRAPPER_METATYPES(UaDiagnosticInfoClass, UaDiagnosticInfoPrivate)

#endif // UADIAGNOSTICINFOCLASS_H
