#ifndef UADIAGNOSTICINFOPRIVATE_H
#define UADIAGNOSTICINFOPRIVATE_H

#include <QString>

#include "opcua_builtintypes.h"
#include "qvoserializeuaobject.h"
#include "uaref.h"
#include "uasharedpayload.h"
#include "uastacktext.h"
#include "uastatuscodeprivate.h"

// The payload of a DiagnosticInfo: one level of a chain, holding one
// reference on its inner status code (never null) and on the next level
// (none by default). Every walk along the chain is a loop, so that a long
// chain cannot exhaust the stack, and no level can become its own inner
// record.
class UaDiagnosticInfoPrivate : public QvoSerializeUaObject, public UaSharedPayload
{
public:
    UaDiagnosticInfoPrivate();
    UaDiagnosticInfoPrivate(const UaDiagnosticInfoPrivate& other);
    explicit UaDiagnosticInfoPrivate(const OpcUa_DiagnosticInfo& value);
    ~UaDiagnosticInfoPrivate() override;
    UaDiagnosticInfoPrivate& operator=(const UaDiagnosticInfoPrivate&) = delete;

    qint32 symbolicId() const { return m_iSymbolicId; }
    void setSymbolicId(qint32 value) { m_iSymbolicId = value; }
    qint32 namespaceUri() const { return m_iNamespaceUri; }
    void setNamespaceUri(qint32 value) { m_iNamespaceUri = value; }
    qint32 locale() const { return m_iLocale; }
    void setLocale(qint32 value) { m_iLocale = value; }
    qint32 localizedText() const { return m_iLocalizedText; }
    void setLocalizedText(qint32 value) { m_iLocalizedText = value; }
    const QString& additionalInfo() const { return m_strAdditionalInfo; }
    void setAdditionalInfo(const QString& value) { m_strAdditionalInfo = uaNullWhenEmpty(value); }

    UaStatusCodePrivate* innerStatusCode() const { return m_innerStatusCode.get(); }
    // Shares the argument; null is ignored.
    void setInnerStatusCode(const UaStatusCodePrivate* statusCode);
    UaDiagnosticInfoPrivate* innerDiagnosticInfo() const { return m_inner.get(); }
    // Shares the argument; null is ignored, and so is a record whose chain
    // holds this one (it would never end). False when refused.
    bool setInnerDiagnosticInfo(const UaDiagnosticInfoPrivate* inner);

    QString toString() const;

    // A chain of more than UaLoadDepth::Limit levels is refused
    // (BadEncodingLimitsExceeded) and leaves the target empty.
    OpcUa_StatusCode copyTo(OpcUa_DiagnosticInfo& target) const;
    void attach(OpcUa_DiagnosticInfo& source);

    bool operator==(const UaDiagnosticInfoPrivate& other) const;
    bool operator!=(const UaDiagnosticInfoPrivate& other) const { return !(*this == other); }

    bool load(QDataStream& stream, int version) override;
    bool save(QDataStream& stream) const override;

private:
    // The fields of this level alone; the inner status code gets a payload
    // of its own.
    void copyLevel(const UaDiagnosticInfoPrivate& other);
    void takeLevel(const OpcUa_DiagnosticInfo& value);
    bool levelEquals(const UaDiagnosticInfoPrivate& other) const;
    QString levelText() const;

    qint32 m_iSymbolicId = -1;
    qint32 m_iNamespaceUri = -1;
    qint32 m_iLocale = -1;
    qint32 m_iLocalizedText = -1;
    QString m_strAdditionalInfo;
    UaRef<UaStatusCodePrivate> m_innerStatusCode;
    UaRef<UaDiagnosticInfoPrivate> m_inner;
};

#endif // UADIAGNOSTICINFOPRIVATE_H
