/*
 * Holds a locale and a text as two strings, with conversion to and from the stack's
 * OpcUa_LocalizedText and reading and writing through a QDataStream. Inequality is the negation of
 * operator==, so a change to equality reaches both.
 */
#ifndef UALOCALIZEDTEXTPRIVATE_H
#define UALOCALIZEDTEXTPRIVATE_H

#include <QString>

#include "opcua_builtintypes.h"
#include "qvoserializeuaobject.h"
#include "uasharedpayload.h"
#include "uastacktext.h"

// The payload of a LocalizedText: locale and text, both null by default.
class UaLocalizedTextPrivate : public QvoSerializeUaObject, public UaSharedPayload
{
public:
    UaLocalizedTextPrivate() = default;
    UaLocalizedTextPrivate(const UaLocalizedTextPrivate& other) = default;
    explicit UaLocalizedTextPrivate(const OpcUa_LocalizedText& value);

    // Returns a reference to the member, so it must not outlive the payload and shows a later
    // setLocale.
    const QString& locale() const { return m_strLocale; }
    void setLocale(const QString& locale) { m_strLocale = uaNullWhenEmpty(locale); }
    const QString& text() const { return m_strText; }
    void setText(const QString& text) { m_strText = uaNullWhenEmpty(text); }

    // "Locale: en, Text: Pump".
    QString toString() const;
    // Its texts with itself (uaPayloadWeight).
    qint64 weight() const { return qint64(sizeof(*this)) + uaTextWeight(m_strLocale) + uaTextWeight(m_strText); }

    OpcUa_StatusCode copyTo(OpcUa_LocalizedText& target) const;
    // The source is not const, unlike in the constructor above, so do not count on its contents
    // afterwards.
    void attach(OpcUa_LocalizedText& source);

    bool operator==(const UaLocalizedTextPrivate& other) const;
    bool operator!=(const UaLocalizedTextPrivate& other) const { return !(*this == other); }

    bool load(QDataStream& stream, int version) override;
    bool save(QDataStream& stream) const override;

private:
    QString m_strLocale;
    QString m_strText;
};

#endif // UALOCALIZEDTEXTPRIVATE_H
