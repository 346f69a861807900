/*
 * Parses a NodeId's text into a namespace index and a normalised identifier, and prints the two
 * again. An optional "ns=" prefix is split off first, then the two characters that name the
 * identifier type choose how the rest is checked. The identifier is kept in printed form, so
 * changing the namespace index never touches it.
 */
#include "qvonodeidtext.h"

#include <QRegularExpression>

namespace
{
const QString g_strGuidPattern = QStringLiteral(
    "((?:[a-f]|\\d){8}-(?:[a-f]|\\d){4}-(?:[a-f]|\\d){4}-(?:[a-f]|\\d){4}-(?:[a-f]|\\d){12})");

// An opaque identifier is "0x" and pairs of hex digits; anything else leaves
// the byte string null, which prints as "NULL".
QString opaqueText(const QString& value)
{
    static const QRegularExpression hex(QRegularExpression::anchoredPattern(QStringLiteral("0x((?:[0-9a-f][0-9a-f])+)")),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = hex.match(value);
    // An odd number of digits fails too: "0x0a" gives "0x0A", while "0x0a1" gives "NULL".
    if (!match.hasMatch())
        return QStringLiteral("NULL");
    return QStringLiteral("0x") + match.captured(1).toUpper();
}
} // namespace

QvoNodeIdText::QvoNodeIdText(unsigned short namespaceIndex, const QString& identifier)
    : m_uNamespaceIndex(namespaceIndex)
    , m_strIdentifier(identifier)
{
}

std::unique_ptr<QvoNodeIdText> QvoNodeIdText::fromString(const QString& text)
{
    unsigned short namespaceIndex = 0;
    QString identifierPart = text;
    // A namespace prefix makes the rest of the parse case-insensitive, the
    // Guid pattern included.
    QRegularExpression::PatternOptions options = QRegularExpression::DotMatchesEverythingOption;
    if (text.startsWith(QLatin1String("ns="), Qt::CaseInsensitive))
    {
        options |= QRegularExpression::CaseInsensitiveOption;
        // The dot also matches line breaks, so a string identifier that spans lines is kept whole.
        // For "ns=2;i=85" the groups are "2" and "i=85".
        const QRegularExpression prefix(QStringLiteral("ns=(\\d+);(.*)"), options);
        const QRegularExpressionMatch match = prefix.match(text);
        if (!match.hasMatch())
            return nullptr;
        // A number beyond the int range reads as 0; the index keeps its low 16 bits.
        namespaceIndex = static_cast<unsigned short>(match.captured(1).toInt() & 0xFFFF);
        identifierPart = match.captured(2);
    }

    // Drops the two-character type prefix, so "i=85" leaves "85". A text shorter than that leaves
    // an empty value and matches no branch below.
    const QString value = identifierPart.mid(2);
    QString identifier;
    if (identifierPart.startsWith(QLatin1String("i=")))
    {
        bool ok = false;
        const uint numeric = value.toUInt(&ok, 10);
        if (!ok)
            return nullptr;
        // Printing the parsed number normalises it: "i=007" becomes "i=7".
        identifier = QStringLiteral("i=%1").arg(numeric);
    }
    else if (identifierPart.startsWith(QLatin1String("s=")))
    {
        // Kept exactly as written, an empty string identifier included.
        identifier = identifierPart;
    }
    else if (identifierPart.startsWith(QLatin1String("g=")))
    {
        const QRegularExpressionMatch match = QRegularExpression(g_strGuidPattern, options).match(value);
        if (!match.hasMatch())
            return nullptr;
        // Upper-case digits get this far only after a namespace prefix; without one the pattern
        // takes lower case only.
        identifier = QStringLiteral("g=") + match.captured(1).toLower();
    }
    else if (identifierPart.startsWith(QLatin1String("b=")))
    {
        // This branch never refuses a text: bytes that cannot be read become "b=NULL".
        identifier = QStringLiteral("b=") + opaqueText(value);
    }
    else
    {
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<QvoNodeIdText>(new QvoNodeIdText(namespaceIndex, identifier));
}

QString QvoNodeIdText::toString() const
{
    // Namespace 0 is left out, so "ns=0;i=85" prints as "i=85".
    if (m_uNamespaceIndex == 0)
        return m_strIdentifier;
    return QStringLiteral("ns=%1;").arg(m_uNamespaceIndex) + m_strIdentifier;
}
