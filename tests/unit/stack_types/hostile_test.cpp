// What hostile messages make the decoder allocate. A count or length is
// only a claim: each shape below claims arrays far larger than its bytes,
// flat or nested a hundred levels deep through ExtensionObject bodies, and
// the decoder must refuse it before it allocates more than a bounded
// multiple of the message's length. The same shapes with honest counts
// decode.
#include "types_support.h"

#include <functional>

namespace {

// Memory a message may make the decoder take: 64 bytes a byte of message
// (an element's largest in-memory size per smallest wire byte is below
// that), and room for the decoder itself and the message record.
constexpr unsigned long long kBytesPerByte = 64;
constexpr unsigned long long kFixedAllowance = 1ull << 20;

Bytes int32Bytes(OpcUa_Int32 iValue)
{
    const auto u = static_cast<OpcUa_UInt32>(iValue);
    return {OpcUa_Byte(u), OpcUa_Byte(u >> 8), OpcUa_Byte(u >> 16), OpcUa_Byte(u >> 24)};
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A numeric NodeId in namespace 0, four-byte form.
Bytes typeId(OpcUa_UInt32 uId)
{
    return {0x01, 0x00, OpcUa_Byte(uId), OpcUa_Byte(uId >> 8)};
}

OpcUa_EncodeableType* type(const char* szName)
{
    OpcUa_EncodeableType* pType = knownType(szName);
    EXPECT_NE(pType, nullptr) << szName;
    return pType;
}

// The smallest encoding of a type: its initialised record.
Bytes smallest(const char* szName)
{
    OpcUa_EncodeableType* pType = type(szName);
    Record record(pType);
    return encodeRecord(pType, record.get());
}

// The head of an ExtensionObject whose body of the named type follows.
Bytes bodyHead(const char* szName, size_t length)
{
    return typeId(type(szName)->BinaryEncodingTypeId) + Bytes{0x01} + int32Bytes(static_cast<OpcUa_Int32>(length));
}

// A message under construction: its bytes and where its array counts are,
// each with the smallest wire size of its elements.
struct Claims
{
    Bytes bytes;
    std::vector<std::pair<size_t, OpcUa_UInt32>> counts;

    Claims& then(const Bytes& more)
    {
        bytes = bytes + more;
        return *this;
    }
    Claims& count(OpcUa_UInt32 uElementSize)
    {
        counts.emplace_back(bytes.size(), uElementSize);
        return then(int32Bytes(1));
    }
    Claims& then(const Claims& inner)
    {
        for (const auto& [at, size] : inner.counts)
            counts.emplace_back(bytes.size() + at, size);
        return then(inner.bytes);
    }
};

// An AddNodesRequest whose one item's NodeAttributes is again an
// AddNodesRequest, iLevels deep.
Claims nestedAddNodes(int iLevels)
{
    // The item ends with its NodeAttributes (a null ExtensionObject, 3
    // bytes) and its TypeDefinition (2 bytes).
    const Bytes item = smallest("AddNodesItem");
    Claims request;
    request.then(smallest("RequestHeader")).count(static_cast<OpcUa_UInt32>(item.size()));
    if (iLevels == 0)
        return request.then(item);
    const Claims inner = nestedAddNodes(iLevels - 1);
    return request.then(Bytes(item.begin(), item.end() - 5))
        .then(bodyHead("AddNodesRequest", inner.bytes.size()))
        .then(inner)
        .then(Bytes(item.end() - 2, item.end()));
}

// A ContentFilter whose one element's one operand is again a ContentFilter,
// iLevels deep.
Claims nestedContentFilter(int iLevels)
{
    Claims filter;
    filter.count(8).then(int32Bytes(0)).count(3);
    if (iLevels == 0)
        return filter.then(Bytes{0x00, 0x00, 0x00});
    const Claims inner = nestedContentFilter(iLevels - 1);
    return filter.then(bodyHead("ContentFilter", inner.bytes.size())).then(inner);
}

// A message of the named type: its type id and the body made by body().
Claims message(const char* szName, const std::function<Claims()>& body)
{
    Claims claims;
    return claims.then(typeId(type(szName)->BinaryEncodingTypeId)).then(body());
}

// Sets every count: to iCount, or (-1) to the most elements that the
// message's bytes after the count could hold.
Bytes withCounts(Claims claims, OpcUa_Int32 iCount)
{
    for (const auto& [at, size] : claims.counts)
    {
        const size_t left = claims.bytes.size() - at - 4;
        const Bytes value = int32Bytes(iCount >= 0 ? iCount : static_cast<OpcUa_Int32>(left / size));
        std::copy(value.begin(), value.end(), claims.bytes.begin() + std::ptrdiff_t(at));
    }
    return claims.bytes;
}

// The smallest record of a type that starts with a header whose
// AdditionalHeader (its last field) holds a body of another type.
Claims inHeader(const char* szType, const char* szHeader, const char* szBodyType, const Claims& body)
{
    const Bytes header = smallest(szHeader);
    const Bytes record = smallest(szType);
    Claims claims;
    return claims.then(Bytes(header.begin(), header.end() - 3))
        .then(bodyHead(szBodyType, body.bytes.size()))
        .then(body)
        .then(Bytes(record.begin() + std::ptrdiff_t(header.size()), record.end()));
}

struct Shape
{
    const char* name;
    const char* type;
    std::function<Claims()> build;
};

const Shape kShapes[] = {
    {"98 AddNodesRequests, each in the last one's item", "AddNodesRequest", [] { return nestedAddNodes(97); }},
    {"an OpenSecureChannelRequest with that nesting in its header's AdditionalHeader", "OpenSecureChannelRequest",
     [] { return inHeader("OpenSecureChannelRequest", "RequestHeader", "AddNodesRequest", nestedAddNodes(96)); }},
    {"an OpenSecureChannelResponse whose header nests ContentFilters 98 deep", "OpenSecureChannelResponse",
     [] { return inHeader("OpenSecureChannelResponse", "ResponseHeader", "ContentFilter", nestedContentFilter(97)); }},
};

class HostileInput : public CountedStackTest
{
protected:
    // Decodes the message; its status, and the bytes allocated meanwhile.
    OpcUa_StatusCode read(const Bytes& bytes, OpcUa_EncodeableType* pExpected, unsigned long long* pAllocated)
    {
        const unsigned long long before = CountedAllocator::allocatedBytes();
        OpcUa_EncodeableType* pType = nullptr;
        OpcUa_Void* pRecord = nullptr;
        const OpcUa_StatusCode status = readMessage(bytes, pExpected, &pType, &pRecord);
        *pAllocated = CountedAllocator::allocatedBytes() - before;
        if (pRecord != nullptr)
            OpcUa_EncodeableObject_Delete(pType, &pRecord);
        return status;
    }

    void expectRefusedCheaply(const Bytes& bytes, OpcUa_EncodeableType* pExpected)
    {
        unsigned long long allocated = 0;
        const OpcUa_StatusCode status = read(bytes, pExpected, &allocated);
        EXPECT_TRUE(status == OpcUa_BadEncodingLimitsExceeded || status == OpcUa_BadDecodingError)
            << statusText(status);
        EXPECT_LT(allocated, kBytesPerByte * bytes.size() + kFixedAllowance)
            << allocated << " bytes allocated for a message of " << bytes.size();
    }

    static std::string statusText(OpcUa_StatusCode status)
    {
        char text[16];
        snprintf(text, sizeof(text), "0x%08X", status);
        return text;
    }
};

} // namespace

TEST_F(HostileInput, AFlatArrayClaimingItsLimitInThirtyBytes)
{
    // A Variant array of 65,536 DataValues (56 bytes each in memory) and a
    // ReadRequest claiming 65,536 ReadValueIds, in 30 bytes each.
    Bytes variant = Bytes{0x97} + int32Bytes(65536);
    variant.resize(30, 0x00);
    unsigned long long allocated = 0;
    {
        const unsigned long long before = CountedAllocator::allocatedBytes();
        Decoding decoding(variant);
        OpcUa_Variant value;
        EXPECT_EQ(decoding.decoder()->ReadVariant(decoding.decoder(), nullptr, &value), OpcUa_BadEncodingLimitsExceeded);
        allocated = CountedAllocator::allocatedBytes() - before;
    }
    EXPECT_LT(allocated, kBytesPerByte * 30 + kFixedAllowance);

    const Bytes header = smallest("RequestHeader");
    Bytes request = typeId(type("ReadRequest")->BinaryEncodingTypeId) + header + Bytes(8, 0) + int32Bytes(0) +
                    int32Bytes(65536);
    request.resize(request.size() + 30, 0x00);
    expectRefusedCheaply(request, type("ReadRequest"));
}

TEST_F(HostileInput, NestedClaimsAreRefusedBeforeTheyCostMore)
{
    for (const Shape& shape : kShapes)
    {
        SCOPED_TRACE(shape.name);
        const Claims claims = message(shape.type, shape.build);
        ASSERT_GT(claims.counts.size(), 95u);
        // Each count claims the array limit, or as many elements as the
        // bytes after it could hold if no other array needed them.
        expectRefusedCheaply(withCounts(claims, 65536), type(shape.type));
        expectRefusedCheaply(withCounts(claims, -1), type(shape.type));
    }
}

TEST_F(HostileInput, TheSameShapesWithHonestCountsDecode)
{
    for (const Shape& shape : kShapes)
    {
        SCOPED_TRACE(shape.name);
        const Bytes bytes = withCounts(message(shape.type, shape.build), 1);
        unsigned long long allocated = 0;
        EXPECT_EQ(read(bytes, type(shape.type), &allocated), OpcUa_Good);
        EXPECT_LT(allocated, kBytesPerByte * bytes.size() + kFixedAllowance);
    }
}
