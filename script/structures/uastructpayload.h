#ifndef UASTRUCTPAYLOAD_H
#define UASTRUCTPAYLOAD_H

#include <QString>

#include <cstring>
#include <memory>
#include <type_traits>

#include "qvoserializeuaobject.h"
#include "uasharedpayload.h"
#include "uastacktext.h"
#include "uastructspec.h"

// The payload of every structure wrapper: one slot per field of its type's
// table, in C order. The generated payload classes (UaApplicationDescription-
// Private and the rest) add only their C structure's type to copyTo, attach
// and the constructor from a C value.
//
// Copies are deep (arrays of wrapped values share their element payloads);
// nested payloads are shared by holding references, never copied on write.
class UaStructPayload : public QvoSerializeUaObject, public UaSharedPayload
{
public:
    UaStructPayload& operator=(const UaStructPayload&) = delete;

    const UaStructSpec& spec() const { return *m_pSpec; }

    // The format with every field's text put in, one QString::arg a field.
    QString toString() const;

    // The fields in order; a nested value's failing save or load ends it
    // with false (fields read so far keep what was read). The stream's
    // status is not consulted.
    bool load(QDataStream& stream, int version) override;
    bool save(QDataStream& stream) const override;

    // Field access for the generated handles; i is the field's position.
    template <class T>
    T value(int i) const
    {
        static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(quint64));
        T result;
        std::memcpy(&result, &m_pSlots[i].bits, sizeof(T));
        return result;
    }
    template <class T>
    void setValue(int i, T value)
    {
        static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(quint64));
        m_pSlots[i].bits = 0;
        std::memcpy(&m_pSlots[i].bits, &value, sizeof(T));
    }
    const QString& string(int i) const { return m_pSlots[i].text; }
    // An empty text is held null: it goes to the stack as a null string.
    void setString(int i, const QString& text) { m_pSlots[i].text = uaNullWhenEmpty(text); }

    // The nested or array payload of field i, no reference added.
    template <class P>
    P* payloadAs(int i) const
    {
        if constexpr (std::is_base_of_v<UaStructPayload, P>)
            return static_cast<P*>(static_cast<UaStructPayload*>(m_pSlots[i].payload));
        else
            return static_cast<P*>(m_pSlots[i].payload);
    }
    // Field i shares payload; null changes nothing.
    template <class P>
    void share(int i, P* payload)
    {
        if (!payload)
            return;
        if constexpr (std::is_base_of_v<UaStructPayload, P>)
            shareSlot(i, static_cast<UaStructPayload*>(payload));
        else
            shareSlot(i, payload);
    }

    // The conversions of the generated copyTo and attach, for a C structure
    // of this payload's type. copyToC clears the C structure, then writes
    // every field; on failure the C structure is cleared again. attachC takes
    // every field over, then clears it.
    OpcUa_StatusCode copyToC(void* target) const;
    void attachC(void* source);
    // Field by field; payloads of different types differ.
    bool sameFields(const UaStructPayload& other) const;
    // Roughly the heap the payload holds, what it holds included
    // (uaPayloadWeight).
    qint64 weight() const;

    // The indented text of a C structure of the type spec, four blanks a
    // level: per field its name and a colon on a line of their own, then the
    // field's text and a line feed. Only the indented texts of enclosing
    // values use it.
    static QString indentedText(const UaStructSpec& spec, const void* cValue, int indent);

protected:
    // Every field at its default.
    explicit UaStructPayload(const UaStructSpec& spec);
    // A deep copy of the C structure cValue, which is not changed.
    UaStructPayload(const UaStructSpec& spec, const void* cValue);
    UaStructPayload(const UaStructPayload& other);
    ~UaStructPayload() override;

private:
    void shareSlot(int i, void* payload);

    const UaStructSpec* m_pSpec;
    std::unique_ptr<UaFieldSlot[]> m_pSlots;
};

#endif // UASTRUCTPAYLOAD_H
