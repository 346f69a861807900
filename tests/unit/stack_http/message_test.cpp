// Start lines and header fields: parsing received text in place, the
// collection's lookups and updates, and the text written for the wire.
#include "opcua_httpmessage.h"
#include "stack_fixture.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A record viewing the bytes of a std::string, which need not end in a zero
// byte where the view ends.
struct View
{
    // An empty text leaves the record as initialised, a null string, so a test can also pass
    // "nothing received".
    explicit View(std::string text) : bytes(std::move(text))
    {
        OpcUa_String_Initialize(&string);
        if (!bytes.empty())
            OpcUa_String_AttachToString(bytes.data(), OpcUa_UInt32(bytes.size()), OpcUa_False, OpcUa_False, &string);
    }
    // A copied record would still point into the bytes of the original and dangle once that is
    // gone.
    View(const View&) = delete;
    View& operator=(const View&) = delete;
    std::string bytes;
    OpcUa_String string;
};

// Copies by length because the views have no terminating zero. A null string gives an empty
// result, so the comparisons below do not tell null from empty.
std::string text(const OpcUa_String& string)
{
    OpcUa_UInt32 length = 0;
    const OpcUa_CharA* bytes = OpcUa_HttpsMessage_Bytes(&string, &length);
    return bytes != nullptr ? std::string(bytes, length) : std::string();
}

// What a serialise operation wrote.
class Written
{
public:
    // The buffer starts without memory and gets it as the serialise operation writes; the
    // destructor gives it back.
    Written() { OpcUa_Buffer_Initialize(&buffer, nullptr, 0, 64, 0, OpcUa_True); }
    ~Written() { OpcUa_Buffer_Clear(&buffer); }
    // Cut at EndOfData, since what was written is not zero-terminated.
    std::string bytes() const { return std::string(reinterpret_cast<const char*>(buffer.Data), buffer.EndOfData); }
    OpcUa_Buffer buffer;
};

// Holds one header collection together with the received text its headers point into.
class HttpMessageTest : public StackTest
{
protected:
    void TearDown() override
    {
        // Also runs after tests that made no collection, with m_collection still null. The headers
        // view the text in m_view, which is a member and so outlives this call.
        OpcUa_HttpsHeaderCollection_Delete(&m_collection);
        StackTest::TearDown();
    }

    // Parses header lines, each given without its line end.
    OpcUa_StatusCode parse(const std::vector<std::string>& lines)
    {
        // The lines {"A: 1", "B: 2"} become "A: 1\r\nB: 2\r\n". The empty line that ends a header
        // block on the wire is not part of what the parser is given.
        m_text.clear();
        for (const std::string& line : lines)
            m_text += line + "\r\n";
        // The view takes its own copy of the text, and the headers point into that copy. Parsing a
        // second time in one test would replace it under the headers of the first collection,
        // which must be deleted before.
        m_view = std::make_unique<View>(m_text);
        return OpcUa_HttpsHeaderCollection_Parse(&m_view->string, &m_collection);
    }

    // The names in list order, repeated ones included.
    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        for (OpcUa_ListElement* element = m_collection->pFirst; element != nullptr; element = element->pNext)
            result.push_back(text(static_cast<OpcUa_HttpsHeader*>(element->pData)->Name));
        return result;
    }

    OpcUa_HttpsHeaderCollection* m_collection = nullptr;
    std::string m_text;
    std::unique_ptr<View> m_view;
};

TEST_F(HttpMessageTest, HeaderLinesParseIntoNameAndValue)
{
    // The first colon splits the line. Blanks and tabs after it are skipped, those at the end of
    // the value are kept, and a blank before the colon stays part of the name. An empty value is
    // fine, an empty name is not.
    struct Case
    {
        const char* line;
        OpcUa_StatusCode status;
        const char* name;
        const char* value;
    } cases[] = {
        {"Content-Length: 12", OpcUa_Good, "Content-Length", "12"},
        {"Content-Length:12", OpcUa_Good, "Content-Length", "12"},
        {"Host: \t 127.0.0.1:4841  ", OpcUa_Good, "Host", "127.0.0.1:4841  "},
        {"X-Empty:", OpcUa_Good, "X-Empty", ""},
        {"Name :value", OpcUa_Good, "Name ", "value"},
        {"Host: a:b:c", OpcUa_Good, "Host", "a:b:c"},
        {": no name", OpcUa_BadInvalidArgument, "", ""},
        {"no colon at all", OpcUa_BadInvalidArgument, "", ""},
        {"", OpcUa_BadInvalidArgument, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The bytes after the line must not be read as part of it.
        const std::string line = std::string(c.line) + "\r\nTrailing: junk";
        OpcUa_String view;
        OpcUa_String_Initialize(&view);
        // The empty case is passed as a null string, not as a view of length zero.
        if (*c.line != '\0')
            OpcUa_String_AttachToString(line.data(), OpcUa_UInt32(strlen(c.line)), OpcUa_False, OpcUa_False, &view);
        // A nonsense pointer, so that the null expected after a failure must have been written by
        // the parser itself.
        OpcUa_HttpsHeader* header = reinterpret_cast<OpcUa_HttpsHeader*>(1);
        ASSERT_EQ(OpcUa_HttpsHeader_Parse(&view, &header), c.status);
        if (c.status != OpcUa_Good) {
            EXPECT_EQ(header, nullptr);
            continue;
        }
        EXPECT_EQ(text(header->Name), c.name);
        EXPECT_EQ(text(header->Value), c.value);
        // The fields view the caller's text.
        EXPECT_EQ(OpcUa_String_GetRawString(&header->Name), line.data());
        // Deletes the header but not the text, which belongs to the string of this loop pass.
        OpcUa_HttpsHeader_Delete(&header);
        EXPECT_EQ(header, nullptr);
    }
}

TEST_F(HttpMessageTest, RequestLinesNeedMethodUriAndVersion11)
{
    // Single blanks separate the three parts, so the double blank in "POST  HTTP/1.1" leaves no
    // URI. The version may be "HTTP/1.1" or the shorter "HTTP/1", while "HTTP/1.0" and "HTTP/1.10"
    // are refused.
    struct Case
    {
        const char* line;
        OpcUa_StatusCode status;
        const char* method;
        const char* uri;
        const char* version;
    } cases[] = {
        {"POST /UA/Server HTTP/1.1", OpcUa_Good, "POST", "/UA/Server", "HTTP/1.1"},
        {"GET / HTTP/1.1", OpcUa_Good, "GET", "/", "HTTP/1.1"},
        {"POST / HTTP/1", OpcUa_Good, "POST", "/", "HTTP/1"},
        {"POST / HTTP/1.0", OpcUa_BadInvalidArgument, "", "", ""},
        {"POST / HTTP/1.10", OpcUa_BadInvalidArgument, "", "", ""},
        {"POST  HTTP/1.1", OpcUa_BadInvalidArgument, "", "", ""},
        {" POST / HTTP/1.1", OpcUa_BadInvalidArgument, "", "", ""},
        {"POST /", OpcUa_BadInvalidArgument, "", "", ""},
        {"POST", OpcUa_BadInvalidArgument, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const View view{c.line};
        // Left uninitialised on purpose of the check: the fields are read after a failure as well,
        // so the parser has to set them to empty before it gives up.
        OpcUa_HttpsRequestLine line;
        ASSERT_EQ(OpcUa_HttpsRequestLine_Parse(&view.string, &line), c.status);
        EXPECT_EQ(text(line.Method), c.method);
        EXPECT_EQ(text(line.RequestUri), c.uri);
        EXPECT_EQ(text(line.HttpVersion), c.version);
        OpcUa_HttpsRequestLine_Clear(&line);
    }
}

TEST_F(HttpMessageTest, StatusLinesNeedAThreeDigitCodeFollowedByABlank)
{
    // The blank after the code is required even when no reason follows: "204 " parses, "200" at
    // the end of the line does not. Codes of two or four digits and 000 are refused. Unlike in
    // request lines, HTTP/1.0 is accepted here.
    struct Case
    {
        const char* line;
        OpcUa_StatusCode status;
        OpcUa_UInt32 code;
        const char* reason;
    } cases[] = {
        {"HTTP/1.1 200 OK", OpcUa_Good, 200, "OK"},
        {"HTTP/1.0 404 Not Found", OpcUa_Good, 404, "Not Found"},
        {"HTTP/1.1 204 ", OpcUa_Good, 204, ""},
        {"HTTP/1.1 200", OpcUa_BadInvalidArgument, 0, ""},
        {"HTTP/1.1 2000 OK", OpcUa_BadInvalidArgument, 0, ""},
        {"HTTP/1.1 20 OK", OpcUa_BadInvalidArgument, 0, ""},
        {"HTTP/1.1 000 Nothing", OpcUa_BadInvalidArgument, 0, ""},
        {"HTTP/2.0 200 OK", OpcUa_BadInvalidArgument, 0, ""},
        {" HTTP/1.1 200 OK", OpcUa_BadInvalidArgument, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const View view{c.line};
        // As with the request line, the parser must fill in this record even when it fails; the
        // code then reads 0.
        OpcUa_HttpsStatusLine line;
        ASSERT_EQ(OpcUa_HttpsStatusLine_Parse(&view.string, &line), c.status);
        EXPECT_EQ(line.StatusCode, c.code);
        EXPECT_EQ(text(line.ReasonPhrase), c.reason);
        OpcUa_HttpsStatusLine_Clear(&line);
    }
}

TEST_F(HttpMessageTest, StartLinesSerialiseForTheWire)
{
    OpcUa_HttpsStatusLine status;
    // Initialising already sets the code to 200, as the line expected below shows without the test
    // setting one.
    OpcUa_HttpsStatusLine_Initialize(&status);
    OpcUa_String_AttachReadOnly(&status.ReasonPhrase, "OK");
    Written ok;
    ASSERT_EQ(OpcUa_HttpsStatusLine_Serialize(&status, &ok.buffer), OpcUa_Good);
    EXPECT_EQ(ok.bytes(), "HTTP/1.1 200 OK\r\n");

    // The code is written with three digits, so 7 becomes "007". The blank before the missing
    // reason stays, which the parser in turn asks for.
    status.StatusCode = 7;
    OpcUa_String_Clear(&status.ReasonPhrase);
    Written bare;
    ASSERT_EQ(OpcUa_HttpsStatusLine_Serialize(&status, &bare.buffer), OpcUa_Good);
    EXPECT_EQ(bare.bytes(), "HTTP/1.1 007 \r\n");
    OpcUa_HttpsStatusLine_Clear(&status);

    OpcUa_HttpsRequestLine request;
    // The version comes from here; the test sets method and URI and leaves it alone.
    OpcUa_HttpsRequestLine_Initialize(&request);
    OpcUa_String_AttachReadOnly(&request.Method, "POST");
    OpcUa_String_AttachReadOnly(&request.RequestUri, "/UA");
    Written post;
    ASSERT_EQ(OpcUa_HttpsRequestLine_Serialize(&request, &post.buffer), OpcUa_Good);
    EXPECT_EQ(post.bytes(), "POST /UA HTTP/1.1\r\n");
    OpcUa_HttpsRequestLine_Clear(&request);
}

TEST_F(HttpMessageTest, HeaderBlocksParseInWireOrder)
{
    // The second Host is neither merged with the first nor dropped: the collection keeps one entry
    // per line.
    ASSERT_EQ(parse({"Host: h", "Content-Type: application/octet-stream", "Host: second"}), OpcUa_Good);
    EXPECT_EQ(names(), (std::vector<std::string>{"Host", "Content-Type", "Host"}));

    struct Refused
    {
        const char* text;
    } refused[] = {
        {"Host: h\r\n\r\nX: y\r\n"}, // an empty line inside
        {"Host: h\r\nX: y"},         // the last line without its end
        {"Host: h\r\nbroken\r\n"},   // a line without a colon
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.text);
        // The first pass deletes the collection parsed above; the later ones find a null pointer,
        // as the failed parse before them left nothing.
        OpcUa_HttpsHeaderCollection_Delete(&m_collection);
        const std::string bytes = r.text;
        const View view{bytes};
        EXPECT_EQ(OpcUa_HttpsHeaderCollection_Parse(&view.string, &m_collection), OpcUa_BadInvalidArgument);
        // In each case a good Host line precedes the fault, so headers read before it must not be
        // handed out as half a collection.
        EXPECT_EQ(m_collection, nullptr);
    }
}

TEST_F(HttpMessageTest, LookupsAreExactAndMissingHeadersAreNoError)
{
    ASSERT_EQ(parse({"Content-Length: 12", "Connection: keep-alive"}), OpcUa_Good);
    OpcUa_HttpsHeader* header = nullptr;
    // The name must match in full and in case: the lower-case form and the shorter "Content-Len"
    // below both find nothing.
    EXPECT_EQ(OpcUa_HttpsHeaderCollection_FindHeader(m_collection, (const OpcUa_String*)"Content-Length", &header),
              OpcUa_Good);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(text(header->Value), "12");
    // The pointer still holds the header found above, so the null checked afterwards comes from
    // this lookup.
    EXPECT_EQ(OpcUa_HttpsHeaderCollection_FindHeader(m_collection, (const OpcUa_String*)"content-length", &header),
              OpcUa_GoodNoData);
    EXPECT_EQ(header, nullptr);
    EXPECT_EQ(OpcUa_HttpsHeaderCollection_FindHeader(m_collection, (const OpcUa_String*)"Content-Len", &header),
              OpcUa_GoodNoData);
    // An empty name is an error of the caller, unlike the name of a header that happens to be
    // missing.
    EXPECT_EQ(OpcUa_HttpsHeaderCollection_FindHeader(m_collection, OpcUa_String_FromCString(""), &header),
              OpcUa_BadInvalidArgument);

    OpcUa_String value;
    OpcUa_String_Initialize(&value);
    EXPECT_EQ(OpcUa_HttpsHeaderCollection_GetValue(m_collection, (const OpcUa_String*)"Missing", OpcUa_True, &value),
              OpcUa_GoodNoData);
    EXPECT_TRUE(OpcUa_String_IsNull(&value));
    // A copy outlives the received text; a view points into it.
    ASSERT_EQ(OpcUa_HttpsHeaderCollection_GetValue(m_collection, (const OpcUa_String*)"Connection", OpcUa_True, &value),
              OpcUa_Good);
    // Compares addresses, not text: find gives the place of the value in the received bytes, and a
    // copy must lie elsewhere.
    EXPECT_NE(OpcUa_String_GetRawString(&value), m_view->bytes.data() + m_view->bytes.find("keep-alive"));
    EXPECT_EQ(text(value), "keep-alive");
    // OpcUa_False asks for the view, so the same address comparison now has to hold, and the value
    // is good for as long as m_view keeps its bytes.
    ASSERT_EQ(OpcUa_HttpsHeaderCollection_GetValue(m_collection, (const OpcUa_String*)"Connection", OpcUa_False, &value),
              OpcUa_Good);
    EXPECT_EQ(OpcUa_String_GetRawString(&value), m_view->bytes.data() + m_view->bytes.find("keep-alive"));
    OpcUa_String_Clear(&value);
}

TEST_F(HttpMessageTest, SetValueReplacesInPlaceOrAppends)
{
    ASSERT_EQ(parse({"A: 1", "B: 2", "C: 3"}), OpcUa_Good);
    // B exists, so its value changes and it keeps its place between A and C. D is unknown and goes
    // to the end.
    ASSERT_EQ(OpcUa_HttpsHeaderCollection_SetValue(m_collection, (const OpcUa_String*)"B", (const OpcUa_String*)"two"),
              OpcUa_Good);
    ASSERT_EQ(OpcUa_HttpsHeaderCollection_SetValue(m_collection, (const OpcUa_String*)"D", (const OpcUa_String*)"4"),
              OpcUa_Good);
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B", "C", "D"}));

    Written block;
    ASSERT_EQ(OpcUa_HttpsHeaderCollection_Serialize(m_collection, &block.buffer), OpcUa_Good);
    // The collection writes the line ends and the empty line that closes the block; the replaced
    // value and the values that still view the received text come out alike.
    EXPECT_EQ(block.bytes(), "A: 1\r\nB: two\r\nC: 3\r\nD: 4\r\n\r\n");

    // Without headers there is still the empty line, as it is what tells the reader that the head
    // is over.
    OpcUa_HttpsHeaderCollection* empty = nullptr;
    ASSERT_EQ(OpcUa_HttpsHeaderCollection_Create(&empty), OpcUa_Good);
    Written nothing;
    ASSERT_EQ(OpcUa_HttpsHeaderCollection_Serialize(empty, &nothing.buffer), OpcUa_Good);
    EXPECT_EQ(nothing.bytes(), "\r\n");
    OpcUa_HttpsHeaderCollection_Delete(&empty);
}

TEST_F(HttpMessageTest, CreatedHeadersOwnTheirTextAndNullValuesSerialiseBare)
{
    std::string name = "X-Name";
    OpcUa_HttpsHeader* header = nullptr;
    ASSERT_EQ(OpcUa_HttpsHeader_Create((const OpcUa_String*)name.c_str(), nullptr, &header), OpcUa_Good);
    // The caller's string changes after the header was made. The old name in the output shows that
    // Create copied it and did not keep a view, as parsing does.
    name = "Changed";
    Written line;
    ASSERT_EQ(OpcUa_HttpsHeader_Serialize(header, &line.buffer), OpcUa_Good);
    // A null value leaves nothing after the colon and blank. A single header is written without a
    // line end, which the collection adds.
    EXPECT_EQ(line.bytes(), "X-Name: ");
    OpcUa_HttpsHeader_Delete(&header);
    // A header may lack a value but not a name.
    EXPECT_EQ(OpcUa_HttpsHeader_Create(nullptr, nullptr, &header), OpcUa_BadInvalidArgument);
    EXPECT_EQ(header, nullptr);
}

} // namespace
