/*
 * Keeps a locale and a text as two QStrings and converts the pair to and from the stack's
 * structure and a data stream. Neither string is checked or interpreted here.
 */
#include "ualocalizedtextprivate.h"

#include <QDataStream>

#include "uascriptsupport.h"

UaLocalizedTextPrivate::UaLocalizedTextPrivate(const OpcUa_LocalizedText& value)
    : m_strLocale(uaStringFromUa(value.Locale))
    , m_strText(uaStringFromUa(value.Text))
{
}

QString UaLocalizedTextPrivate::toString() const
{
    return QStringLiteral("Locale: %1, Text: %2").arg(m_strLocale, m_strText);
}

OpcUa_StatusCode UaLocalizedTextPrivate::copyTo(OpcUa_LocalizedText& target) const
{
    // Releases the target's old strings, so it must have been initialised before.
    OpcUa_LocalizedText_Clear(&target);
    OpcUa_StatusCode status = uaStringToUa(m_strLocale, target.Locale);
    if (OpcUa_IsGood(status))
        status = uaStringToUa(m_strText, target.Text);
    if (OpcUa_IsBad(status))
        OpcUa_LocalizedText_Clear(&target);
    return status;
}

void UaLocalizedTextPrivate::attach(OpcUa_LocalizedText& source)
{
    m_strLocale = uaStringFromUa(source.Locale);
    m_strText = uaStringFromUa(source.Text);
    // Both strings must be read before this releases them.
    OpcUa_LocalizedText_Clear(&source);
}

bool UaLocalizedTextPrivate::operator==(const UaLocalizedTextPrivate& other) const
{
    return m_strLocale == other.m_strLocale && m_strText == other.m_strText;
}

bool UaLocalizedTextPrivate::load(QDataStream& stream, int)
{
    // Locale first, then text, as save() writes them.
    stream >> m_strLocale >> m_strText;
    return true;
}

bool UaLocalizedTextPrivate::save(QDataStream& stream) const
{
    stream << m_strLocale << m_strText;
    return true;
}
