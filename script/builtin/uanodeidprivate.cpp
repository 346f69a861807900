/*
 * Implements the NodeId payload: parsing and printing its text form, converting to and from the
 * stack's OpcUa_NodeId, comparing, ordering and streaming. The identifier type says which of the
 * four identifier fields counts, and the switch statements rely on the Guid or ByteString
 * reference being set when the type names it. Code that replaces the identifier therefore clears
 * all four fields and then fills one. Text enters through fromString, which builds a new payload
 * or returns null with a fault, and toString writes the same prefixes back.
 */
#include "uanodeidprivate.h"

#include <QDataStream>
#include <QRegularExpression>

#include <algorithm>

#include "opcua_core.h"
#include "uascriptsupport.h"
#include "uastacktext.h"

UaNodeIdPrivate::UaNodeIdPrivate(unsigned int numeric, unsigned short namespaceIndex)
    : m_uNamespaceIndex(namespaceIndex)
    , m_uNumeric(numeric)
{
}

UaNodeIdPrivate::UaNodeIdPrivate(const QString& text, unsigned short namespaceIndex)
    : m_uIdentifierType(OpcUa_IdentifierType_String)
    , m_uNamespaceIndex(namespaceIndex)
    , m_strString(uaEmptyWhenNull(text))
{
}

// A null guid still gets a default payload, because toString, copyTo, save and the comparisons
// dereference m_guid unchecked once the type is Guid.
UaNodeIdPrivate::UaNodeIdPrivate(const UaGuidPrivate* guid, unsigned short namespaceIndex)
    : m_uIdentifierType(OpcUa_IdentifierType_Guid)
    , m_uNamespaceIndex(namespaceIndex)
    , m_guid(guid ? new UaGuidPrivate(*guid) : new UaGuidPrivate())
{
}

UaNodeIdPrivate::UaNodeIdPrivate(const UaByteStringPrivate* opaque, unsigned short namespaceIndex)
    : m_uIdentifierType(OpcUa_IdentifierType_Opaque)
    , m_uNamespaceIndex(namespaceIndex)
    , m_opaque(opaque ? new UaByteStringPrivate(*opaque) : new UaByteStringPrivate())
{
}

// The copy gets Guid and ByteString payload objects of its own, whereas setGuid and setOpaque
// share theirs.
UaNodeIdPrivate::UaNodeIdPrivate(const UaNodeIdPrivate& other)
    : QvoSerializeUaObject()
    , UaSharedPayload(other)
    , m_uIdentifierType(other.m_uIdentifierType)
    , m_uNamespaceIndex(other.m_uNamespaceIndex)
    , m_uNumeric(other.m_uNumeric)
    , m_strString(other.m_strString)
{
    if (other.m_guid)
        m_guid.reset(new UaGuidPrivate(*other.m_guid));
    if (other.m_opaque)
        m_opaque.reset(new UaByteStringPrivate(*other.m_opaque));
}

UaNodeIdPrivate::UaNodeIdPrivate(const OpcUa_NodeId& value)
{
    takeFrom(value);
}

void UaNodeIdPrivate::takeFrom(const OpcUa_NodeId& value)
{
    // attach may run on a payload that already holds an identifier of another type, so the old one
    // has to go first.
    clear();
    m_uIdentifierType = value.IdentifierType;
    m_uNamespaceIndex = value.NamespaceIndex;
    switch (value.IdentifierType)
    {
    case OpcUa_IdentifierType_Numeric:
        m_uNumeric = value.Identifier.Numeric;
        break;
    case OpcUa_IdentifierType_String:
        m_strString = uaStringFromUa(value.Identifier.String);
        break;
    case OpcUa_IdentifierType_Guid:
        // The stack keeps a Guid by pointer, which may be null; a default Guid then keeps m_guid
        // set.
        m_guid.reset(value.Identifier.Guid ? new UaGuidPrivate(*value.Identifier.Guid) : new UaGuidPrivate());
        break;
    case OpcUa_IdentifierType_Opaque:
        m_opaque.reset(new UaByteStringPrivate(value.Identifier.ByteString));
        break;
    // An unknown type is stored as it came, without an identifier.
    default:
        break;
    }
}

// The type stays as it was, so a Guid or Opaque NodeId has no payload behind it after this call.
// Callers must store a matching identifier or change the type before anything prints or compares
// it.
void UaNodeIdPrivate::clear()
{
    m_uNumeric = 0;
    m_strString.clear();
    m_guid.reset(nullptr);
    m_opaque.reset(nullptr);
}

void UaNodeIdPrivate::setNumeric(quint32 numeric)
{
    clear();
    m_uNumeric = numeric;
    m_uIdentifierType = OpcUa_IdentifierType_Numeric;
}

void UaNodeIdPrivate::setString(const QString& text)
{
    // The copy is made before clear() because text may be this object's own m_strString, which
    // string() returns by reference; clearing first would lose it.
    const QString copy = uaEmptyWhenNull(text);
    clear();
    m_strString = copy;
    m_uIdentifierType = OpcUa_IdentifierType_String;
}

void UaNodeIdPrivate::setGuid(const UaGuidPrivate* guid)
{
    // Passing this object's own guid() works, since setShared holds a reference before clear()
    // drops the member. Null changes nothing.
    setShared(m_guid, guid, OpcUa_IdentifierType_Guid);
}

void UaNodeIdPrivate::setOpaque(const UaByteStringPrivate* opaque)
{
    setShared(m_opaque, opaque, OpcUa_IdentifierType_Opaque);
}

namespace
{
// One GUID, bare or in braces: a pattern of its own length, built once, is
// given no longer text.
const QRegularExpression& guidIdentifier(bool caseInsensitive)
{
    // The two alternatives give two capture groups: group 1 is filled by a bare GUID, group 2 by
    // one in braces.
    static const QString s_guid = QStringLiteral("([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})");
    static const QString s_pattern = QStringLiteral("%1|\\{%1\\}").arg(s_guid);
    const auto whole = [](QRegularExpression::PatternOptions options) {
        return QRegularExpression(QRegularExpression::anchoredPattern(s_pattern), options);
    };
    // Without the option only lower-case a to f match; the second expression serves text with a
    // namespace prefix.
    static const QRegularExpression exact = whole(QRegularExpression::NoPatternOption);
    static const QRegularExpression anyCase = whole(QRegularExpression::CaseInsensitiveOption);
    return caseInsensitive ? anyCase : exact;
}
// 32 hex digits, 4 hyphens and 2 braces.
constexpr int GuidInBracesLength = 38;

// One or more ASCII digits and nothing else, read character by character:
// the other parts of a NodeId's text have no length limit, and a regular
// expression over a long text gives up.
bool isDecimalDigits(QStringView text)
{
    // The empty check is needed because all_of is true for an empty range. The explicit bounds
    // keep out the non-ASCII digits that QChar::isDigit accepts.
    return !text.isEmpty()
        && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// Stores the reason, if the caller asked for it, and gives the null result in one statement.
UaNodeIdPrivate* refused(UaNodeIdTextFault* fault, UaNodeIdTextFault why)
{
    if (fault)
        *fault = why;
    return nullptr;
}
} // namespace

UaNodeIdPrivate* UaNodeIdPrivate::fromString(const QString& text, UaNodeIdTextFault* fault)
{
    // Reset on entry, so a variable reused across calls does not keep an earlier fault after a
    // success.
    if (fault)
        *fault = UaNodeIdTextFault::None;
    unsigned short namespaceIndex = 0;
    QString identifierPart = text;
    // A namespace prefix makes the rest of the parse case-insensitive, the
    // Guid pattern included; the identifier's own prefix stays lower case.
    const bool namespaced = text.startsWith(QLatin1String("ns="), Qt::CaseInsensitive);
    if (namespaced)
    {
        // "ns=", digits, ";" and the identifier.
        const int end = text.indexOf(QLatin1Char(';'), 3);
        // For "ns=2;i=85" the semicolon is at 4, so mid(3, 1) gives "2" and the identifier part
        // becomes "i=85". Without a semicolon the view is empty and fails the digit check.
        const QStringView digits = end < 0 ? QStringView() : QStringView(text).mid(3, end - 3);
        if (!isDecimalDigits(digits))
            return refused(fault, UaNodeIdTextFault::NoNodeId);
        // Low bits of a larger index would name another namespace.
        bool ok = false;
        const uint index = digits.toString().toUInt(&ok, 10);
        // toUInt fails above 4294967295 and the second test catches 65536 up to that; 65535 is the
        // last index accepted.
        if (!ok || index > 0xFFFF)
            return refused(fault, UaNodeIdTextFault::NamespaceRange);
        namespaceIndex = static_cast<unsigned short>(index);
        identifierPart = text.mid(end + 1);
    }

    // The four identifier prefixes are all two characters long, so the value can be cut off before
    // the prefix is known.
    const QString value = identifierPart.mid(2);
    if (identifierPart.startsWith(QLatin1String("i=")))
    {
        bool ok = false;
        // The digits are checked first because toUInt alone would also take a sign or surrounding
        // blanks, as in "+5". For such text, and for numbers above 4294967295, ok stays false.
        const uint numeric = isDecimalDigits(value) ? value.toUInt(&ok, 10) : 0;
        return ok ? new UaNodeIdPrivate(numeric, namespaceIndex) : refused(fault, UaNodeIdTextFault::NumericRange);
    }
    // Any text will do, even none, and later semicolons belong to it: "ns=2;s=a;b" gives the
    // identifier "a;b".
    if (identifierPart.startsWith(QLatin1String("s=")))
        return new UaNodeIdPrivate(value, namespaceIndex);
    if (identifierPart.startsWith(QLatin1String("g=")))
    {
        // A default-constructed match has no match, so overlong text ends in the same refusal
        // without running the expression.
        const QRegularExpressionMatch match = value.size() <= GuidInBracesLength
            ? guidIdentifier(namespaced).match(value)
            : QRegularExpressionMatch();
        if (!match.hasMatch())
            return refused(fault, UaNodeIdTextFault::PartialGuid);
        // Group 1 is empty when the braced form matched. Either way the bare digits get braces
        // again for the UaGuidPrivate constructor.
        const QString digits = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
        const UaGuidPrivate guid(QStringLiteral("{%1}").arg(digits));
        // The local guid ends with this block, which is fine because the constructor copies it.
        return new UaNodeIdPrivate(&guid, namespaceIndex);
    }
    if (identifierPart.startsWith(QLatin1String("b=")))
    {
        // The byte string reads "0x" and hex pairs of any length, and stays
        // null for any other text.
        UaByteStringPrivate opaque;
        if (!opaque.setHexData(value) || opaque.isNull())
            return refused(fault, UaNodeIdTextFault::NoHexPairs);
        return new UaNodeIdPrivate(&opaque, namespaceIndex);
    }
    // Also reached after a good namespace prefix, as in "ns=2;x=1", and by an upper-case
    // identifier prefix such as "I=85".
    return refused(fault, UaNodeIdTextFault::NoNodeId);
}

QString UaNodeIdPrivate::toString() const
{
    QString text;
    // Namespace 0 is left out, matching fromString, which reads a missing prefix as namespace 0.
    if (m_uNamespaceIndex != 0)
        text = QStringLiteral("ns=%1;").arg(m_uNamespaceIndex);
    switch (m_uIdentifierType)
    {
    case OpcUa_IdentifierType_Numeric:
        return text + QStringLiteral("i=%1").arg(m_uNumeric);
    case OpcUa_IdentifierType_String:
        return text + QLatin1String("s=") + m_strString;
    case OpcUa_IdentifierType_Guid:
    {
        QString guidText = text + QLatin1String("g=") + m_guid->toString();
        // The text holds only the prefixes and the GUID here, so no other braces can be lost.
        return guidText.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
    }
    case OpcUa_IdentifierType_Opaque:
        return text + QLatin1String("b=") + m_opaque->toHexString();
    default:
        return text + QLatin1String("invalid identifier type");
    }
}

OpcUa_StatusCode UaNodeIdPrivate::copyTo(OpcUa_NodeId& target) const
{
    // Clearing releases what target held, so it must be an initialised structure on entry.
    OpcUa_NodeId_Clear(&target);
    target.IdentifierType = m_uIdentifierType;
    target.NamespaceIndex = m_uNamespaceIndex;
    OpcUa_StatusCode status = OpcUa_Good;
    switch (m_uIdentifierType)
    {
    case OpcUa_IdentifierType_Numeric:
        target.Identifier.Numeric = m_uNumeric;
        break;
    case OpcUa_IdentifierType_String:
        // The identifier is a union, so its storage must be put into a valid empty string state
        // before the string is written.
        OpcUa_String_Initialize(&target.Identifier.String);
        status = uaStringToUa(m_strString, target.Identifier.String);
        break;
    case OpcUa_IdentifierType_Guid:
        // OpcUa_NodeId_Clear later frees this memory, so it has to come from the stack's own
        // allocator.
        target.Identifier.Guid = static_cast<OpcUa_Guid*>(OpcUa_Memory_Alloc(sizeof(OpcUa_Guid)));
        status = target.Identifier.Guid ? m_guid->copyTo(*target.Identifier.Guid) : OpcUa_BadOutOfMemory;
        break;
    case OpcUa_IdentifierType_Opaque:
        status = m_opaque->copyTo(target.Identifier.ByteString);
        break;
    default:
        break;
    }
    // A half-written identifier must not reach an encoder.
    if (OpcUa_IsBad(status))
        OpcUa_NodeId_Clear(&target);
    return status;
}

void UaNodeIdPrivate::attach(OpcUa_NodeId& source)
{
    // Must finish before the clear, which frees the string, Guid and bytes that takeFrom reads.
    takeFrom(source);
    OpcUa_NodeId_Clear(&source);
}

bool UaNodeIdPrivate::operator==(const UaNodeIdPrivate& other) const
{
    // The switch looks only at this object's type and then dereferences the same member in both,
    // so equal types have to be settled first.
    if (m_uIdentifierType != other.m_uIdentifierType || m_uNamespaceIndex != other.m_uNamespaceIndex)
        return false;
    switch (m_uIdentifierType)
    {
    case OpcUa_IdentifierType_Numeric:
        return m_uNumeric == other.m_uNumeric;
    case OpcUa_IdentifierType_String:
        return m_strString == other.m_strString;
    case OpcUa_IdentifierType_Guid:
        return *m_guid == *other.m_guid;
    case OpcUa_IdentifierType_Opaque:
        return *m_opaque == *other.m_opaque;
    default:
        return false;
    }
}

// Orders by namespace, then identifier type, then value, so "s=z" sorts before "ns=1;i=1". Values
// are compared only when both types are equal, which also keeps the dereferences below valid.
bool UaNodeIdPrivate::operator<(const UaNodeIdPrivate& other) const
{
    if (m_uNamespaceIndex != other.m_uNamespaceIndex)
        return m_uNamespaceIndex < other.m_uNamespaceIndex;
    if (m_uIdentifierType != other.m_uIdentifierType)
        return m_uIdentifierType < other.m_uIdentifierType;
    switch (m_uIdentifierType)
    {
    case OpcUa_IdentifierType_Numeric:
        return m_uNumeric < other.m_uNumeric;
    case OpcUa_IdentifierType_String:
        return m_strString < other.m_strString;
    case OpcUa_IdentifierType_Guid:
        return *m_guid < *other.m_guid;
    case OpcUa_IdentifierType_Opaque:
        return *m_opaque < *other.m_opaque;
    default:
        // Identifiers of no known type are all alike: none sorts first.
        return false;
    }
}

bool UaNodeIdPrivate::load(QDataStream& stream, int version)
{
    clear();
    // Order and widths must mirror save. The values travel as signed integers, so an index of
    // 65535 arrives as -1 and the cast turns it back into 65535.
    qint16 identifierType = 0;
    qint16 namespaceIndex = 0;
    stream >> identifierType >> namespaceIndex;
    m_uIdentifierType = static_cast<quint16>(identifierType);
    m_uNamespaceIndex = static_cast<quint16>(namespaceIndex);
    switch (m_uIdentifierType)
    {
    case OpcUa_IdentifierType_Numeric:
    {
        qint32 numeric = 0;
        stream >> numeric;
        m_uNumeric = static_cast<quint32>(numeric);
        return true;
    }
    case OpcUa_IdentifierType_String:
        stream >> m_strString;
        return true;
    case OpcUa_IdentifierType_Guid:
        // clear() has dropped the old Guid, so a new one is made for load to fill.
        m_guid.reset(new UaGuidPrivate());
        return m_guid->load(stream, version);
    case OpcUa_IdentifierType_Opaque:
        m_opaque.reset(new UaByteStringPrivate());
        return m_opaque->load(stream, version);
    default:
        // An unknown type does not tell what bytes follow, so loading cannot go on.
        return false;
    }
}

bool UaNodeIdPrivate::save(QDataStream& stream) const
{
    // The casts keep the bit pattern: index 40000 is written as -25536, and load restores it.
    stream << static_cast<qint16>(m_uIdentifierType) << static_cast<qint16>(m_uNamespaceIndex);
    switch (m_uIdentifierType)
    {
    case OpcUa_IdentifierType_Numeric:
        stream << static_cast<qint32>(m_uNumeric);
        return true;
    case OpcUa_IdentifierType_String:
        stream << m_strString;
        return true;
    case OpcUa_IdentifierType_Guid:
        return m_guid->save(stream);
    case OpcUa_IdentifierType_Opaque:
        return m_opaque->save(stream);
    default:
        // Type and namespace are already in the stream at this point, so false means a partial
        // record.
        return false;
    }
}
