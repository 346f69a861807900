#ifndef CODEC_FIXTURE_H
#define CODEC_FIXTURE_H

#include "values_fixture.h"
#include "values_helpers.h"

#include "codec_test_types.h"
#include "opcua_binarydecoder.h"
#include "opcua_binaryencoder.h"

#include <functional>
#include <string>
#include <vector>

using Bytes = std::vector<OpcUa_Byte>;

// "03 00 00 00 61" as bytes, and back.
Bytes hex(const std::string& text);
std::string hex(const Bytes& bytes);

struct Encoded
{
    OpcUa_StatusCode status = OpcUa_Good;
    Bytes bytes;
};

// The stack with the allocator that can be told to fail, an encoder and a
// decoder prototype, and a message context with the codec's test types and
// a namespace table of the standard's URI and kUri.
class CodecTest : public ValuesTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs write on a handle opened on a new memory stream; what it wrote,
    // whatever the status.
    Encoded encode(const std::function<OpcUa_StatusCode(OpcUa_Encoder*)>& write);

    // Runs read on a handle opened on the bytes; *pConsumed is how many it
    // took.
    OpcUa_StatusCode decode(const Bytes& bytes,
                            const std::function<OpcUa_StatusCode(OpcUa_Decoder*)>& read,
                            OpcUa_UInt32* pConsumed = nullptr);

    // Reads the bytes with every allocation in turn failing, until a read
    // succeeds; each attempt starts at the first byte on one open handle.
    void sweepDecode(const Bytes& bytes,
                     const std::function<OpcUa_StatusCode(OpcUa_Decoder*)>& read,
                     const std::function<void(OpcUa_StatusCode)>& check);

    // The size write gives in size mode; fails the test unless it is Good.
    OpcUa_Int32 sizeOf(const std::function<OpcUa_StatusCode(OpcUa_Encoder*, OpcUa_Int32*)>& write);

    // Writes, then checks that size mode agrees with what was written.
    Bytes encodeSized(const std::function<OpcUa_StatusCode(OpcUa_Encoder*, OpcUa_Int32*)>& write);

    static constexpr const char* kUri = "urn:kelvo:codec";

    OpcUa_Encoder* m_pEncoder = nullptr;
    OpcUa_Decoder* m_pDecoder = nullptr;
    OpcUa_MessageContext m_context;
    OpcUa_StringTable m_namespaces;
    OpcUa_EncodeableTypeTable m_types;
};

// Values in a form that gtest prints.
std::string statusText(OpcUa_StatusCode status);

// One value of any kind, released with the kind's Clear.
struct KindValue
{
    explicit KindValue(OpcUa_CodecKind eKind);
    ~KindValue();
    KindValue(const KindValue&) = delete;
    KindValue& operator=(const KindValue&) = delete;

    void* get() { return storage; }
    template <typename T>
    T& as()
    {
        return *static_cast<T*>(get());
    }

    OpcUa_CodecKind kind;
    alignas(16) unsigned char storage[128];
};

// The kind's name, as its operations carry it ("Int32").
const char* kindName(OpcUa_CodecKind eKind);

// 0 when two values of the kind are equal, by the kind's Compare.
int compareValues(OpcUa_CodecKind eKind, const void* pA, const void* pB);

#endif
