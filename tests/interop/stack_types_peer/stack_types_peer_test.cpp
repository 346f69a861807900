// Service messages between this stack and node-opcua: what node-opcua
// encodes decodes here and encodes again to the same bytes, and node-opcua
// decodes what this stack writes, with the field values it was given.
#include "types_support.h"

#include <cstdio>
#include <map>
#include <sstream>
#include <sys/wait.h>

namespace {

// Checks binary messages against node-opcua by running a Node script as a child process. Suite
// setup asks the script once for a corpus and keeps its exit code, raw output and decoded bytes in
// static members that the fixture's tests share. The first test takes those bytes through decoding
// and encoding and hands the result back to the script; the others fill a record by hand, encode
// it and send it with the field values expected. The script's exit code decides each check, and
// its output becomes the failure text.
const char* const kPeerMessages[] = {
    "ReadRequest",           "ReadResponse",    "BrowseResponse", "CreateSessionRequest",
    "CreateSessionResponse", "PublishResponse", "CallRequest",
};

// Runs messages.js with the arguments (each quoted for the shell); its exit
// code, its output in *pOutput.
int runPeerScript(const std::vector<std::string>& arguments, std::string* pOutput)
{
    std::string command = std::string("\"") + KELVO_NODE_EXECUTABLE + "\" \"" + KELVO_TYPES_PEER_SCRIPT + "\"";
    for (const std::string& argument : arguments)
    {
        // Single quotes keep the shell from splitting an expectation such as
        // NodesToRead.0.NodeId=ns=1;s=Kelvo.Int32 at its semicolon. An argument must not contain a
        // single quote itself, as that would end the quoting.
        command += " '" + argument + "'";
    }
    // Standard error joins the pipe, so a script that dies with an exception still explains itself
    // in *pOutput.
    FILE* pPipe = popen((command + " 2>&1").c_str(), "r");
    if (pPipe == nullptr)
    {
        // No exit code can be -1, so callers comparing with 0 see a failed start as a failure.
        return -1;
    }
    char buffer[4096];
    size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof(buffer), pPipe)) > 0)
    {
        pOutput->append(buffer, read);
    }
    // The pipe is drained first, so the child cannot block on a full pipe while pclose waits for
    // it. The result is a wait status, not an exit code; a child ended by a signal has none and
    // gives -1.
    const int status = pclose(pPipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// node-opcua checks a message this stack wrote; each expectation is
// "<path>=<value>" (see messages.js).
void expectPeerAccepts(const char* szType, const Bytes& bytes, std::initializer_list<const char*> expectations = {})
{
    std::vector<std::string> arguments = {"check", szType, hex(bytes, "")};
    arguments.insert(arguments.end(), expectations.begin(), expectations.end());
    std::string output;
    // A non-fatal check, so a caller looping over several messages still tries the rest.
    EXPECT_EQ(runPeerScript(arguments, &output), 0) << output;
}

class PeerMessages : public TypesTest
{
protected:
    // node-opcua's messages, by type name.
    static void SetUpTestSuite()
    {
        // The status is only stored here; SetUp turns a bad one into a failure of each test.
        s_corpusStatus = runPeerScript({"corpus"}, &s_corpusOutput);
        std::istringstream lines(s_corpusOutput);
        std::string name;
        std::string bytes;
        // Reads whitespace-separated pairs of name and hex bytes; a last name without bytes ends
        // the loop and is dropped.
        while (lines >> name >> bytes)
        {
            s_messages[name] = fromHex(bytes);
        }
    }

    void SetUp() override
    {
        TypesTest::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so whatever was parsed
        // from a failed run's output is not used.
        ASSERT_EQ(s_corpusStatus, 0) << "node-opcua wrote no messages: " << s_corpusOutput;
    }

    static int s_corpusStatus;
    static std::string s_corpusOutput;
    static std::map<std::string, Bytes> s_messages;
};

int PeerMessages::s_corpusStatus = -1;
std::string PeerMessages::s_corpusOutput;
std::map<std::string, Bytes> PeerMessages::s_messages;

TEST_F(PeerMessages, ThePeersMessagesDecodeAndEncodeToTheSameBytes)
{
    for (const char* szName : kPeerMessages)
    {
        SCOPED_TRACE(szName);
        // For a name the corpus lacks, operator[] inserts an empty entry, which the next check
        // reports.
        const Bytes& bytes = s_messages[szName];
        ASSERT_FALSE(bytes.empty());
        OpcUa_EncodeableType* pType = nullptr;
        OpcUa_Void* pRecord = nullptr;
        // Fatal, because pType and pRecord are used right after.
        ASSERT_EQ(readMessage(bytes, nullptr, &pType, &pRecord), OpcUa_Good);
        EXPECT_STREQ(pType->TypeName, szName);
        const Bytes again = writeMessage(pType, pRecord);
        EXPECT_EQ(hex(again), hex(bytes));
        // The checks since decoding are non-fatal, so this release is reached even when the bytes
        // differ.
        OpcUa_EncodeableObject_Delete(pType, &pRecord);
        // What this stack wrote, node-opcua reads back.
        expectPeerAccepts(szName, again);
    }
}

TEST_F(PeerMessages, ThePeerReadsARequestThisStackBuilt)
{
    Record record(&OpcUa_ReadRequest_EncodeableType);
    auto* pRequest = record.as<OpcUa_ReadRequest>();
    pRequest->RequestHeader.RequestHandle = 42;
    pRequest->RequestHeader.TimeoutHint = 5000;
    pRequest->MaxAge = 100.0;
    pRequest->TimestampsToReturn = OpcUa_TimestampsToReturn_Both;
    pRequest->NoOfNodesToRead = 2;
    pRequest->NodesToRead = allocateArray<OpcUa_ReadValueId>(2);
    for (int i = 0; i < 2; ++i)
    {
        // Sets the element's defaults, so it must come before any field is assigned.
        OpcUa_ReadValueId_Initialize(&pRequest->NodesToRead[i]);
        pRequest->NodesToRead[i].AttributeId = 13;
    }
    // The identifier type selects which member of the Identifier union is encoded, so it has to
    // match the String set below.
    pRequest->NodesToRead[0].NodeId.IdentifierType = OpcUa_IdentifierType_String;
    pRequest->NodesToRead[0].NodeId.NamespaceIndex = 1;
    setString(&pRequest->NodesToRead[0].NodeId.Identifier.String, "Kelvo.Int32");
    // Type and namespace stay as Initialize left them, numeric and 0, hence the expected
    // ns=0;i=2258.
    pRequest->NodesToRead[1].NodeId.Identifier.Numeric = 2258;
    setString(&pRequest->NodesToRead[1].IndexRange, "0:1");

    expectPeerAccepts("ReadRequest", writeMessage(&OpcUa_ReadRequest_EncodeableType, record.get()),
                      {
                          "RequestHeader.RequestHandle=42",
                          "RequestHeader.TimeoutHint=5000",
                          "MaxAge=100",
                          "TimestampsToReturn=2",
                          "NodesToRead.0.NodeId=ns=1;s=Kelvo.Int32",
                          "NodesToRead.1.NodeId=ns=0;i=2258",
                          "NodesToRead.1.IndexRange=0:1",
                          "NodesToRead.1.AttributeId=13",
                      });
}

TEST_F(PeerMessages, ThePeerReadsACallThisStackBuilt)
{
    Record record(&OpcUa_CallRequest_EncodeableType);
    auto* pRequest = record.as<OpcUa_CallRequest>();
    pRequest->NoOfMethodsToCall = 1;
    pRequest->MethodsToCall = allocateArray<OpcUa_CallMethodRequest>(1);
    OpcUa_CallMethodRequest* pMethod = &pRequest->MethodsToCall[0];
    OpcUa_CallMethodRequest_Initialize(pMethod);
    pMethod->ObjectId.NamespaceIndex = 1;
    pMethod->ObjectId.Identifier.Numeric = 1000;
    pMethod->MethodId.NamespaceIndex = 1;
    pMethod->MethodId.Identifier.Numeric = 1001;
    pMethod->NoOfInputArguments = 2;
    pMethod->InputArguments = allocateArray<OpcUa_Variant>(2);
    for (int i = 0; i < 2; ++i)
    {
        OpcUa_Variant_Initialize(&pMethod->InputArguments[i]);
        // Datatype tells the encoder which member of Value to write; it must agree with the Int32
        // values assigned after the loop.
        pMethod->InputArguments[i].Datatype = OpcUaType_Int32;
    }
    pMethod->InputArguments[0].Value.Int32 = 40;
    // A negative argument shows that the sign survives the trip.
    pMethod->InputArguments[1].Value.Int32 = -2;

    expectPeerAccepts("CallRequest", writeMessage(&OpcUa_CallRequest_EncodeableType, record.get()),
                      {
                          "MethodsToCall.0.ObjectId=ns=1;i=1000",
                          "MethodsToCall.0.MethodId=ns=1;i=1001",
                          "MethodsToCall.0.InputArguments.0.Value=40",
                          "MethodsToCall.0.InputArguments.1.Value=-2",
                      });
}

TEST_F(PeerMessages, ThePeerReadsDataChangesThisStackPublished)
{
    Record record(&OpcUa_PublishResponse_EncodeableType);
    auto* pResponse = record.as<OpcUa_PublishResponse>();
    pResponse->SubscriptionId = 7;
    pResponse->NotificationMessage.SequenceNumber = 3;
    pResponse->NotificationMessage.NoOfNotificationData = 1;
    pResponse->NotificationMessage.NotificationData = allocateArray<OpcUa_ExtensionObject>(1);
    OpcUa_Void* pBody = nullptr;
    // The body is created inside the extension object, so filling it through pBody changes what
    // the response encodes.
    ASSERT_EQ(OpcUa_EncodeableObject_CreateExtension(&OpcUa_DataChangeNotification_EncodeableType,
                                                     &pResponse->NotificationMessage.NotificationData[0], &pBody),
              OpcUa_Good);
    auto* pDataChange = static_cast<OpcUa_DataChangeNotification*>(pBody);
    pDataChange->NoOfMonitoredItems = 2;
    pDataChange->MonitoredItems = allocateArray<OpcUa_MonitoredItemNotification>(2);
    for (OpcUa_UInt32 i = 0; i < 2; ++i)
    {
        OpcUa_MonitoredItemNotification* pItem = &pDataChange->MonitoredItems[i];
        OpcUa_MonitoredItemNotification_Initialize(pItem);
        // Handle and value both depend on the index: item 0 gets 17 and 1.5, item 1 gets 18 and
        // 2.5, so swapped items would fail the expectations.
        pItem->ClientHandle = 17 + i;
        pItem->Value.Value.Datatype = OpcUaType_Double;
        pItem->Value.Value.Value.Double = 1.5 + i;
    }
    // Only the second item has a nonzero status, so the two data values are encoded with different
    // sets of fields.
    pDataChange->MonitoredItems[1].Value.StatusCode = 0x40920000u;
    pResponse->NoOfResults = 1;
    pResponse->Results = allocateArray<OpcUa_StatusCode>(1);
    // Status 0 is what the peer names Good in the last expectation.
    pResponse->Results[0] = 0;

    expectPeerAccepts("PublishResponse", writeMessage(&OpcUa_PublishResponse_EncodeableType, record.get()),
                      {
                          "SubscriptionId=7",
                          "NotificationMessage.SequenceNumber=3",
                          "NotificationMessage.NotificationData.0.MonitoredItems.0.ClientHandle=17",
                          "NotificationMessage.NotificationData.0.MonitoredItems.0.Value.Value.Value=1.5",
                          "NotificationMessage.NotificationData.0.MonitoredItems.1.ClientHandle=18",
                          "NotificationMessage.NotificationData.0.MonitoredItems.1.Value.Value.Value=2.5",
                          "Results.0=Good",
                      });
}

} // namespace
