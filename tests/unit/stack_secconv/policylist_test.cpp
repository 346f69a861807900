// The policy list: which policies and modes a secure listener accepts.
#include "secconv_fixture.h"

#include "opcua_securelistener_policymanager.h"

namespace {

using PolicyListTest = SecConvTest;

// Zero-initialised first, so that fields other than the URI and the modes are null or zero when
// the list reads them.
OpcUa_Endpoint_SecurityPolicyConfiguration offered(const char* szUri, OpcUa_UInt16 uModes)
{
    OpcUa_Endpoint_SecurityPolicyConfiguration configuration = {};
    OpcUa_String_AttachReadOnly(&configuration.SecurityPolicyUri, szUri);
    configuration.MessageSecurityModes = uModes;
    return configuration;
}

// Basic256 is added twice, once for each mode. Both modes must then be accepted, which shows that
// entries with the same URI add up and the second does not replace the first.
TEST_F(PolicyListTest, AcceptsOfferedPoliciesInTheirModesOnly)
{
    OpcUa_SecureListener_PolicyManager* pList = nullptr;
    ASSERT_EQ(OpcUa_SecureListener_PolicyManager_Create(&pList), OpcUa_Good);
    OpcUa_Endpoint_SecurityPolicyConfiguration none = offered(OpcUa_SecurityPolicy_None, OpcUa_Endpoint_SecurityMode_None);
    OpcUa_Endpoint_SecurityPolicyConfiguration basic256 =
        offered(OpcUa_SecurityPolicy_Basic256, OpcUa_Endpoint_SecurityMode_Sign);
    OpcUa_Endpoint_SecurityPolicyConfiguration basic256Encrypted =
        offered(OpcUa_SecurityPolicy_Basic256, OpcUa_Endpoint_SecurityMode_SignAndEncrypt);
    ASSERT_EQ(OpcUa_SecureListener_PolicyManager_AddSecurityPolicyConfiguration(pList, &none), OpcUa_Good);
    ASSERT_EQ(OpcUa_SecureListener_PolicyManager_AddSecurityPolicyConfiguration(pList, &basic256), OpcUa_Good);
    ASSERT_EQ(OpcUa_SecureListener_PolicyManager_AddSecurityPolicyConfiguration(pList, &basic256Encrypted), OpcUa_Good);
    // The list keeps copies of its own.
    OpcUa_String_Clear(&none.SecurityPolicyUri);

    struct Case
    {
        const char* uri;
        OpcUa_UInt16 modes;
        OpcUa_StatusCode expected;
    };
    // The upper-case row expects URIs to match whatever their case, and the last row, one
    // character short of Basic256, expects a mere prefix not to match. A listed policy in a mode
    // it was not offered in gives BadSecurityModeRejected; a policy that was not added, such as
    // Basic256Sha256, gives BadSecurityPolicyRejected.
    const Case cases[] = {
        {OpcUa_SecurityPolicy_None, OpcUa_Endpoint_SecurityMode_None, OpcUa_Good},
        {"HTTP://OPCFOUNDATION.ORG/UA/SECURITYPOLICY#NONE", OpcUa_Endpoint_SecurityMode_None, OpcUa_Good},
        {OpcUa_SecurityPolicy_None, OpcUa_Endpoint_SecurityMode_Sign, OpcUa_BadSecurityModeRejected},
        {OpcUa_SecurityPolicy_Basic256, OpcUa_Endpoint_SecurityMode_Sign, OpcUa_Good},
        {OpcUa_SecurityPolicy_Basic256, OpcUa_Endpoint_SecurityMode_SignAndEncrypt, OpcUa_Good},
        {OpcUa_SecurityPolicy_Basic256, OpcUa_Endpoint_SecurityMode_None, OpcUa_BadSecurityModeRejected},
        {OpcUa_SecurityPolicy_Basic256Sha256, OpcUa_Endpoint_SecurityMode_Sign, OpcUa_BadSecurityPolicyRejected},
        {"http://opcfoundation.org/UA/SecurityPolicy#Basic25", OpcUa_Endpoint_SecurityMode_Sign,
         OpcUa_BadSecurityPolicyRejected},
    };
    for (const Case& c : cases)
    {
        OpcUa_SecureListener_SecurityPolicyConfiguration requested = {};
        OpcUa_String_AttachReadOnly(&requested.SecurityPolicyUri, c.uri);
        requested.MessageSecurityModes = c.modes;
        EXPECT_EQ(OpcUa_SecureListener_PolicyManager_IsValidSecurityPolicyConfiguration(pList, &requested), c.expected)
            << c.uri << " mode " << c.modes;
        // The check by URI alone knows no mode, so a row that fails only on its mode still counts
        // as known: Basic256 with mode None is rejected above but gives Good here.
        const bool known = !OpcUa_IsEqual(c.expected, OpcUa_BadSecurityPolicyRejected);
        EXPECT_EQ(OpcUa_SecureListener_PolicyManager_IsValidSecurityPolicy(pList, &requested.SecurityPolicyUri),
                  known ? OpcUa_Good : OpcUa_BadSecurityPolicyRejected)
            << c.uri;
    }
    // A null argument is reported as such, not as a rejected policy.
    EXPECT_EQ(OpcUa_SecureListener_PolicyManager_IsValidSecurityPolicy(pList, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_SecureListener_PolicyManager_AddSecurityPolicyConfiguration(pList, nullptr),
              OpcUa_BadInvalidArgument);
    OpcUa_SecureListener_PolicyManager_Delete(&pList);
    EXPECT_EQ(pList, nullptr);
}

// Create stores the URI and modes as given: "urn:x" names no policy in the list test, yet it is
// kept and read back unchanged.
TEST_F(PolicyListTest, RecordsOwnTheirCopies)
{
    OpcUa_SecureListener_SecurityPolicyConfiguration* pRecord = nullptr;
    EXPECT_EQ(OpcUa_SecureListener_SecurityPolicyConfiguration_Create(OpcUa_String_FromCString("urn:x"), 5, &pRecord),
              OpcUa_Good);
    EXPECT_STREQ(OpcUa_String_GetRawString(&pRecord->SecurityPolicyUri), "urn:x");
    EXPECT_EQ(pRecord->MessageSecurityModes, 5);
    EXPECT_EQ(pRecord->pReserved, nullptr);
    EXPECT_EQ(OpcUa_SecureListener_SecurityPolicyConfiguration_Delete(&pRecord), OpcUa_Good);
    EXPECT_EQ(pRecord, nullptr);
    // The first Delete set the pointer to null, so this call passes the address of a null pointer
    // and must get an error instead of freeing the record twice.
    EXPECT_EQ(OpcUa_SecureListener_SecurityPolicyConfiguration_Delete(&pRecord), OpcUa_BadInvalidArgument);
}

} // namespace
