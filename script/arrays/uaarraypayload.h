#ifndef UAARRAYPAYLOAD_H
#define UAARRAYPAYLOAD_H

#include <QDataStream>
#include <QScriptValue>
#include <QString>

#include <algorithm>
#include <type_traits>

#include "opcua_core.h"
#include "uaarraysupport.h"
#include "uasharedpayload.h"

// Whether an element kind tells what an element holds beyond its place in
// the block (Kind::weight).
template <class Kind, class = void>
struct UaElementWeight : std::false_type
{
};
template <class Kind>
struct UaElementWeight<Kind, std::void_t<decltype(&Kind::weight)>> : std::true_type
{
};

// Whether an element kind sends the elements the array got from the stack
// or a saved trace otherwise than those made here (Kind::madeToC).
template <class Kind, class = void>
struct UaMadeElementsToC : std::false_type
{
};
template <class Kind>
struct UaMadeElementsToC<Kind, std::void_t<decltype(&Kind::madeToC)>> : std::true_type
{
};

// The base of the payloads that are no persistence interface themselves.
struct UaNoPayloadBase
{
};

// The payload of every script array: a raw count (-1 the null array, 0 the
// empty one; a count below -1 from a constructor or the stack is kept and
// counts as no elements) and a block of stored elements from the stack's
// allocator. Kind says what an element is and how it converts:
//   Stored, CValue, PayloadBase, and static functions makeDefault, destroy,
//   copy (for the payload's copy), equal, text, save, load, fromC, toC,
//   clearC, toScript, fromScript; optionally weight and madeToC.
// The block is never written past: growth first obtains the storage and
// reports NoMemory when it cannot.
template <class K>
class UaArrayPayload : public UaSharedPayload, public K::PayloadBase
{
public:
    using Kind = K;
    using Stored = typename Kind::Stored;
    using CValue = typename Kind::CValue;
    // Whether the handle takes part in the persistence interface.
    static constexpr bool Serializable = Kind::HandleSerializable;
    // The most elements a script or a saved trace may give the array.
    static constexpr int MaxCount = Kind::MaxCount;

    UaArrayPayload() = default;
    // n default elements; a count of 0 or below is kept as it is.
    explicit UaArrayPayload(int n)
    {
        if (n <= 0)
            m_iCount = n;
        else if (grow(n))
            m_iCount = n;
        else
            m_iCount = 0;
    }
    // Deep copies of n C elements; src is not changed.
    UaArrayPayload(int n, const CValue* src) { take(n, src); }
    UaArrayPayload(const UaArrayPayload& other)
        : UaSharedPayload(other)
        , K::PayloadBase()
        , m_bReceived(other.m_bReceived)
    {
        if (other.m_iCount <= 0)
        {
            m_iCount = other.m_iCount;
            return;
        }
        if (!reserve(other.m_iCount))
        {
            m_iCount = 0;
            return;
        }
        for (int i = 0; i < other.m_iCount; ++i)
            m_pBlock[i] = Kind::copy(other.m_pBlock[i]);
        m_iCount = other.m_iCount;
    }
    UaArrayPayload& operator=(const UaArrayPayload&) = delete;
    ~UaArrayPayload() override { clear(); }

    int rawCount() const { return m_iCount; }
    int size() const { return std::max(m_iCount, 0); }

    // Refused (false) below -1, beyond the step limit unless forced, beyond
    // MaxCount, or without memory; nothing changes then.
    bool resize(int n, bool force) { return tryResize(n, force) == UaResize::Done; }
    UaResize tryResize(qint64 n, bool force)
    {
        const UaResize check = uaCheckResize(m_iCount, n, force, MaxCount);
        if (check != UaResize::Done)
            return check;
        const int count = static_cast<int>(n);
        if (count > m_iCount)
        {
            if (count > 0 && !grow(count))
                return UaResize::NoMemory;
            m_bReceived = false;
        }
        else if (count < m_iCount)
        {
            destroyFrom(std::max(count, 0));
            if (count <= 0)
            {
                OpcUa_Memory_Free(m_pBlock);
                m_pBlock = nullptr;
            }
            else
            {
                // A failed shrink keeps the larger block, which is harmless.
                reserve(count);
            }
        }
        m_iCount = count;
        return UaResize::Done;
    }

    const Stored& at(int i) const { return m_pBlock[i]; }
    Stored& at(int i) { return m_pBlock[i]; }
    bool contains(int i) const { return i >= 0 && i < m_iCount; }

    // "Size: 2 [0] = a|[1] = b"; the raw count is shown, -1 for a null array.
    QString toString() const
    {
        QString text = QStringLiteral("Size: %1 ").arg(m_iCount);
        for (int i = 0; i < m_iCount; ++i)
        {
            if (i > 0)
                text += QLatin1Char('|');
            text += QStringLiteral("[%1] = %2").arg(QString::number(i), Kind::text(m_pBlock[i]));
        }
        return text;
    }

    // A new C block of size() deep copies, or null for no elements; what
    // *out held is not freed. On failure nothing is left allocated.
    OpcUa_StatusCode copyTo(CValue** out) const
    {
        if (!out)
            return OpcUa_Good;
        *out = nullptr;
        if (m_iCount < 1)
            return OpcUa_Good;
        auto* block = static_cast<CValue*>(OpcUa_Memory_Alloc(static_cast<OpcUa_Size>(m_iCount) * sizeof(CValue)));
        if (!block)
            return OpcUa_BadOutOfMemory;
        for (int i = 0; i < m_iCount; ++i)
        {
            const OpcUa_StatusCode status = elementToC(m_pBlock[i], block[i]);
            if (OpcUa_IsBad(status))
            {
                for (int j = 0; j <= i; ++j)
                    Kind::clearC(block[j]);
                OpcUa_Memory_Free(block);
                return status;
            }
        }
        *out = block;
        return OpcUa_Good;
    }

    // Takes the C array over: copies of its elements, then the C elements
    // cleared, the block freed, n set to 0 and src to null.
    void attach(int& n, CValue*& src)
    {
        clear();
        take(n, src);
        for (int i = 0; src && i < n; ++i)
            Kind::clearC(src[i]);
        OpcUa_Memory_Free(src);
        n = 0;
        src = nullptr;
    }

    bool operator==(const UaArrayPayload& other) const
    {
        if (m_iCount != other.m_iCount)
            return false;
        for (int i = 0; i < m_iCount; ++i)
        {
            if (!Kind::equal(m_pBlock[i], other.m_pBlock[i]))
                return false;
        }
        return true;
    }
    bool operator!=(const UaArrayPayload& other) const { return !(*this == other); }

    // The raw count as a qint32, then every element in its own layout.
    virtual bool save(QDataStream& stream) const
    {
        stream << static_cast<qint32>(m_iCount);
        for (int i = 0; i < m_iCount; ++i)
            Kind::save(stream, m_pBlock[i]);
        return true;
    }
    // A count of -1 or more resizes without the step limit (a count the
    // stream cannot hold is refused); a smaller one keeps the elements there
    // are. Then each element reads itself; the first that fails ends it.
    virtual bool load(QDataStream& stream, int version)
    {
        qint32 count = 0;
        stream >> count;
        if (count >= -1)
        {
            if (count > m_iCount && !uaPlausibleStreamCount(stream, count, MaxCount))
                return false;
            if (tryResize(count, true) != UaResize::Done)
                return false;
        }
        m_bReceived = true;
        for (int i = 0; i < m_iCount; ++i)
        {
            if (!Kind::load(stream, m_pBlock[i], version))
                return false;
        }
        return true;
    }

    // Roughly the heap the array holds: its block, and what each element
    // holds where its kind tells (uaPayloadWeight).
    qint64 weight() const
    {
        qint64 bytes = qint64(sizeof(*this)) + qint64(size()) * qint64(sizeof(Stored));
        if constexpr (UaElementWeight<Kind>::value)
        {
            for (int i = 0; i < m_iCount; ++i)
                bytes += Kind::weight(m_pBlock[i]);
        }
        return bytes;
    }

    QScriptValue scriptElement(QScriptEngine* engine, int i) const { return Kind::toScript(engine, m_pBlock[i]); }
    // False when the value is not one the element takes.
    bool setScriptElement(int i, const QScriptValue& value) { return Kind::fromScript(m_pBlock[i], value); }

private:
    OpcUa_StatusCode elementToC(Stored element, CValue& value) const
    {
        if constexpr (UaMadeElementsToC<Kind>::value)
        {
            if (!m_bReceived)
                return Kind::madeToC(element, value);
        }
        return Kind::toC(element, value);
    }
    bool reserve(int n)
    {
        void* block = OpcUa_Memory_ReAlloc(m_pBlock, static_cast<OpcUa_Size>(n) * sizeof(Stored));
        if (!block)
            return false;
        m_pBlock = static_cast<Stored*>(block);
        return true;
    }
    // Grows the block to n and fills the new places with default elements;
    // the count is the caller's.
    bool grow(int n)
    {
        if (!reserve(n))
            return false;
        for (int i = std::max(m_iCount, 0); i < n; ++i)
            m_pBlock[i] = Kind::makeDefault();
        return true;
    }
    void take(int n, const CValue* src)
    {
        m_bReceived = true;
        m_iCount = n;
        if (n < 1)
            return;
        if (!src || !reserve(n))
        {
            m_iCount = 0;
            return;
        }
        for (int i = 0; i < n; ++i)
            m_pBlock[i] = Kind::fromC(src[i]);
    }
    void destroyFrom(int first)
    {
        for (int i = first; i < m_iCount; ++i)
            Kind::destroy(m_pBlock[i]);
    }
    void clear()
    {
        destroyFrom(0);
        OpcUa_Memory_Free(m_pBlock);
        m_pBlock = nullptr;
        m_iCount = -1;
    }

    Stored* m_pBlock = nullptr;
    int m_iCount = -1;
    // The elements came from the stack or a saved trace (and none was added
    // since): they go back as they came.
    bool m_bReceived = false;
};

#endif // UAARRAYPAYLOAD_H
