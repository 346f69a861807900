/*
 * Converts the QualifiedName payload to and from the stack structure, prints it, compares it and
 * streams it.
 */
#include "uaqualifiednameprivate.h"

#include <QDataStream>

#include "uascriptsupport.h"

UaQualifiedNamePrivate::UaQualifiedNamePrivate(const OpcUa_QualifiedName& value)
    : m_iNamespaceIndex(value.NamespaceIndex)
    , m_strName(uaStringFromUa(value.Name))
{
}

QString UaQualifiedNamePrivate::toString() const
{
    // Both places are filled in one pass, so a name containing "%1" is printed unchanged.
    return QStringLiteral("NamespaceIndex: %1, Name: %2").arg(QString::number(m_iNamespaceIndex), m_strName);
}

OpcUa_StatusCode UaQualifiedNamePrivate::copyTo(OpcUa_QualifiedName& target) const
{
    OpcUa_QualifiedName_Clear(&target);
    // Keeps the low 16 bits: 65538 reaches the stack as 2.
    target.NamespaceIndex = static_cast<OpcUa_UInt16>(m_iNamespaceIndex);
    return uaStringToUa(m_strName, target.Name);
}

void UaQualifiedNamePrivate::attach(OpcUa_QualifiedName& source)
{
    m_iNamespaceIndex = source.NamespaceIndex;
    m_strName = uaStringFromUa(source.Name);
    // Comes last, because it frees the name read above.
    OpcUa_QualifiedName_Clear(&source);
}

bool UaQualifiedNamePrivate::operator==(const UaQualifiedNamePrivate& other) const
{
    return m_iNamespaceIndex == other.m_iNamespaceIndex && m_strName == other.m_strName;
}

bool UaQualifiedNamePrivate::load(QDataStream& stream, int)
{
    // Order and widths must match save; the version plays no part.
    stream >> m_iNamespaceIndex >> m_strName;
    return true;
}

bool UaQualifiedNamePrivate::save(QDataStream& stream) const
{
    stream << m_iNamespaceIndex << m_strName;
    return true;
}
