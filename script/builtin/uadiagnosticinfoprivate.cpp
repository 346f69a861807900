/*
 * Implements a diagnostic record as a linked chain of reference-counted levels and moves it
 * between this payload, the stack's OpcUa_DiagnosticInfo and a QDataStream. Small helpers treat
 * the fields of one level, and the public methods loop along m_inner around them. Copies build
 * fresh levels, whereas the two inner setters share their argument, so a later change to it shows
 * in this record too. The loops rely on the chain having an end, which setInnerDiagnosticInfo
 * keeps true by refusing cycles.
 */
#include "uadiagnosticinfoprivate.h"

#include <QDataStream>

#include "opcua_core.h"
#include "uascriptsupport.h"

UaDiagnosticInfoPrivate::UaDiagnosticInfoPrivate()
    : m_innerStatusCode(new UaStatusCodePrivate())
{
}

// A deep copy: for A->B->C this object takes A's fields, and two new levels take those of B and C.
// Changing the copy at any depth leaves the source as it was.
UaDiagnosticInfoPrivate::UaDiagnosticInfoPrivate(const UaDiagnosticInfoPrivate& other)
    : QvoSerializeUaObject()
    , UaSharedPayload(other)
{
    copyLevel(other);
    UaDiagnosticInfoPrivate* target = this;
    for (const UaDiagnosticInfoPrivate* source = other.m_inner.get(); source; source = source->m_inner.get())
    {
        auto* level = new UaDiagnosticInfoPrivate();
        level->copyLevel(*source);
        // The new level belongs to the one before it from here on; target is only a cursor to the
        // current tail.
        target->m_inner.reset(level);
        target = level;
    }
}

// Reads the stack's chain without altering it, so the caller still has to clear value.
UaDiagnosticInfoPrivate::UaDiagnosticInfoPrivate(const OpcUa_DiagnosticInfo& value)
{
    takeLevel(value);
    UaDiagnosticInfoPrivate* target = this;
    for (const OpcUa_DiagnosticInfo* source = value.InnerDiagnosticInfo; source; source = source->InnerDiagnosticInfo)
    {
        auto* level = new UaDiagnosticInfoPrivate();
        level->takeLevel(*source);
        target->m_inner.reset(level);
        target = level;
    }
}

UaDiagnosticInfoPrivate::~UaDiagnosticInfoPrivate()
{
    // Levels held only by this chain are taken apart one by one instead of
    // each destructor releasing the next.
    UaDiagnosticInfoPrivate* next = m_inner.take();
    while (next)
    {
        // A count of 1 means the reference taken over here is the last, so the release below
        // destroys next and its tail must be taken out first. With a higher count somebody else
        // still holds next: if a handle shares B in A->B->C, B loses one reference, keeps C, and
        // the walk ends.
        UaDiagnosticInfoPrivate* after = next->refCount() == 1 ? next->m_inner.take() : nullptr;
        next->release();
        next = after;
    }
}

void UaDiagnosticInfoPrivate::copyLevel(const UaDiagnosticInfoPrivate& other)
{
    m_iSymbolicId = other.m_iSymbolicId;
    m_iNamespaceUri = other.m_iNamespaceUri;
    m_iLocale = other.m_iLocale;
    m_iLocalizedText = other.m_iLocalizedText;
    m_strAdditionalInfo = other.m_strAdditionalInfo;
    m_innerStatusCode.reset(new UaStatusCodePrivate(*other.m_innerStatusCode));
}

void UaDiagnosticInfoPrivate::takeLevel(const OpcUa_DiagnosticInfo& value)
{
    m_iSymbolicId = value.SymbolicId;
    m_iNamespaceUri = value.NamespaceUri;
    m_iLocale = value.Locale;
    m_iLocalizedText = value.LocalizedText;
    m_strAdditionalInfo = uaStringFromUa(value.AdditionalInfo);
    m_innerStatusCode.reset(new UaStatusCodePrivate(value.InnerStatusCode));
}

void UaDiagnosticInfoPrivate::setInnerStatusCode(const UaStatusCodePrivate* statusCode)
{
    if (statusCode)
        m_innerStatusCode.reset(statusCode);
}

bool UaDiagnosticInfoPrivate::setInnerDiagnosticInfo(const UaDiagnosticInfoPrivate* inner)
{
    if (!inner)
        return false;
    // Looks for this level anywhere in the candidate's chain. If B already leads to A, giving B to
    // A is refused at the second step; giving A to itself is refused at the first.
    for (const UaDiagnosticInfoPrivate* level = inner; level; level = level->m_inner.get())
    {
        if (level == this)
            return false;
    }
    m_inner.reset(inner);
    return true;
}

QString UaDiagnosticInfoPrivate::levelText() const
{
    // The arg() overload with several strings replaces all markers in one pass, so a "%1" inside
    // the additional info stays plain text.
    return QStringLiteral("SymbolicId: %1, NamespaceUri: %2, Locale: %3, LocalizedText: %4, AdditionalInfo: %5, "
                          "InnerStatusCode: %6")
        .arg(QString::number(m_iSymbolicId), QString::number(m_iNamespaceUri), QString::number(m_iLocale),
             QString::number(m_iLocalizedText), m_strAdditionalInfo, m_innerStatusCode->toString());
}

QString UaDiagnosticInfoPrivate::toString() const
{
    QString text = levelText();
    for (const UaDiagnosticInfoPrivate* level = m_inner.get(); level; level = level->m_inner.get())
        text += QLatin1String(", InnerDiagnosticInfo: ") + level->levelText();
    return text;
}

OpcUa_StatusCode UaDiagnosticInfoPrivate::copyTo(OpcUa_DiagnosticInfo& target) const
{
    // The target must be initialised before the call, because clearing it releases whatever it
    // holds.
    OpcUa_DiagnosticInfo_Clear(&target);
    // The stack walks its records recursively: it gets no chain deeper than
    // it would decode.
    int depth = 1;
    // This level counts as 1, so a chain of exactly Limit levels passes and one more is refused.
    // Counting first means that a refusal comes before anything is allocated.
    for (const UaDiagnosticInfoPrivate* level = m_inner.get(); level; level = level->m_inner.get())
    {
        if (++depth > UaLoadDepth::Limit)
            return OpcUa_BadEncodingLimitsExceeded;
    }
    OpcUa_DiagnosticInfo* record = &target;
    for (const UaDiagnosticInfoPrivate* level = this; level; level = level->m_inner.get())
    {
        record->SymbolicId = level->m_iSymbolicId;
        record->NamespaceUri = level->m_iNamespaceUri;
        record->Locale = level->m_iLocale;
        record->LocalizedText = level->m_iLocalizedText;
        OpcUa_StatusCode status = uaStringToUa(level->m_strAdditionalInfo, record->AdditionalInfo);
        level->m_innerStatusCode->copyTo(record->InnerStatusCode);
        // A failed string copy skips the allocation and goes to the common cleanup below with its
        // own status.
        if (OpcUa_IsGood(status) && level->m_inner)
        {
            // The allocated block has no defined content. It has to be initialised before the next
            // pass fills it, and before a cleanup after a later failure walks through it.
            record->InnerDiagnosticInfo =
                static_cast<OpcUa_DiagnosticInfo*>(OpcUa_Memory_Alloc(sizeof(OpcUa_DiagnosticInfo)));
            if (!record->InnerDiagnosticInfo)
                status = OpcUa_BadOutOfMemory;
            else
                OpcUa_DiagnosticInfo_Initialize(record->InnerDiagnosticInfo);
        }
        if (OpcUa_IsBad(status))
        {
            // Clearing the root also releases the levels linked so far, so the caller gets a
            // complete chain or an empty record.
            OpcUa_DiagnosticInfo_Clear(&target);
            return status;
        }
        // Null after the last level, where level->m_inner is null as well, so the loop ends before
        // record is used again.
        record = record->InnerDiagnosticInfo;
    }
    return OpcUa_Good;
}

// Moves the source's content in and leaves the source empty. This payload and its status payload
// stay the same objects, but the deeper levels are rebuilt: a handle on the former inner record
// keeps the former values.
void UaDiagnosticInfoPrivate::attach(OpcUa_DiagnosticInfo& source)
{
    m_iSymbolicId = source.SymbolicId;
    m_iNamespaceUri = source.NamespaceUri;
    m_iLocale = source.Locale;
    m_iLocalizedText = source.LocalizedText;
    m_strAdditionalInfo = uaStringFromUa(source.AdditionalInfo);
    // The status payload takes the code in place: its handles see it.
    m_innerStatusCode->attach(source.InnerStatusCode);
    m_inner.reset(source.InnerDiagnosticInfo ? new UaDiagnosticInfoPrivate(*source.InnerDiagnosticInfo) : nullptr);
    // Must come last, since the strings and the inner chain read above belong to the source until
    // here.
    OpcUa_DiagnosticInfo_Clear(&source);
}

bool UaDiagnosticInfoPrivate::levelEquals(const UaDiagnosticInfoPrivate& other) const
{
    // Status codes compare by content; the pointer test merely spares that comparison when both
    // levels share one payload.
    return m_iSymbolicId == other.m_iSymbolicId && m_iNamespaceUri == other.m_iNamespaceUri
           && m_iLocale == other.m_iLocale && m_iLocalizedText == other.m_iLocalizedText
           && m_strAdditionalInfo == other.m_strAdditionalInfo
           && (m_innerStatusCode.get() == other.m_innerStatusCode.get() || *m_innerStatusCode == *other.m_innerStatusCode);
}

bool UaDiagnosticInfoPrivate::operator==(const UaDiagnosticInfoPrivate& other) const
{
    const UaDiagnosticInfoPrivate* a = this;
    const UaDiagnosticInfoPrivate* b = &other;
    while (true)
    {
        if (!a->levelEquals(*b))
            return false;
        a = a->m_inner.get();
        b = b->m_inner.get();
        // Equal pointers mean that both chains ended together or that they share the rest of their
        // levels, which needs no further walk. If just one is null, the lengths differ.
        if (a == b)
            return true;
        if (!a || !b)
            return false;
    }
}

bool UaDiagnosticInfoPrivate::load(QDataStream& stream, int version)
{
    UaDiagnosticInfoPrivate* level = this;
    while (true)
    {
        // The order of fields here has to match save(), as the stream carries no field names.
        stream >> level->m_iSymbolicId >> level->m_iNamespaceUri >> level->m_iLocale >> level->m_iLocalizedText
            >> level->m_strAdditionalInfo;
        level->m_innerStatusCode->load(stream, version);
        // Drops levels left from earlier content before the flag decides whether new ones follow.
        level->m_inner.reset(nullptr);
        bool hasInner = false;
        stream >> hasInner;
        // A stream that ends reads false: the chain stops there.
        if (!hasInner)
            return true;
        auto* inner = new UaDiagnosticInfoPrivate();
        level->m_inner.reset(inner);
        level = inner;
    }
}

// Writes each level's fields, its status code and then a flag telling load() whether another level
// follows. A chain A->B gives A, true, B, false.
bool UaDiagnosticInfoPrivate::save(QDataStream& stream) const
{
    for (const UaDiagnosticInfoPrivate* level = this; level; level = level->m_inner.get())
    {
        stream << level->m_iSymbolicId << level->m_iNamespaceUri << level->m_iLocale << level->m_iLocalizedText
               << level->m_strAdditionalInfo;
        level->m_innerStatusCode->save(stream);
        stream << static_cast<bool>(level->m_inner);
    }
    return true;
}
