// The structure wrapper template on its worked examples: ApplicationDescription,
// CreateSessionRequest and ActivateSessionRequest, with the sharing, copying,
// stack and trace rules every structure follows.
#include <QDataStream>

#include "opcua_types.h"
#include "structtest.h"
#include "uaactivatesessionrequestclass.h"
#include "uaapplicationdescriptionclass.h"
#include "uacancelrequestclass.h"
#include "uacreatesessionrequestclass.h"
#include "uacreatesessionresponseclass.h"
#include "uaendpointdescriptions.h"
#include "uagetendpointsresponseclass.h"
#include "ualocalizedtextclass.h"
#include "uarequestheaderclass.h"
#include "uavariableattributesclass.h"

namespace
{
// Adds the texts of default values that several tests expect. Parts that belong to other types are
// asked from their own wrappers, so a change in how a DateTime prints does not break these tests.
class TemplateTest : public StructTest
{
protected:
    // The texts of default built-in values, as their own wrappers print them.
    QString dateText() { return text(QStringLiteral("new UaDateTime().toString()")); }
    // The typeof test gives an empty text when the engine has no UaExtensionObject, where calling
    // the constructor would throw a ReferenceError.
    QString extensionObjectText()
    {
        return text(QStringLiteral("typeof UaExtensionObject == 'undefined' ? '' : new UaExtensionObject().toString()"));
    }
    // A default request header has RequestHandle 1, whereas an initialised C header has 0; the
    // tests of copyTo and of the indented text depend on that difference.
    QString requestHeaderText()
    {
        return QStringLiteral("AuthenticationToken: i=0, Timestamp: %1, RequestHandle: 1, ReturnDiagnostics: 0, "
                              "AuditEntryId: , TimeoutHint: 0, AdditionalHeader: %2")
            .arg(dateText(), extensionObjectText());
    }
};

// Size -1 marks a null array, as opposed to 0 for an empty one. The space at the end is part of
// the array's text and shows up again before the commas in the longer texts below.
const QString DefaultApplicationDescription = QStringLiteral(
    "ApplicationUri: , ProductUri: , ApplicationName: Locale: , Text: , ApplicationType: 0, GatewayServerUri: , "
    "DiscoveryProfileUri: , DiscoveryUrls: Size: -1 ");

TEST_F(TemplateTest, DefaultTextsInlineTheNestedTexts)
{
    EXPECT_EQ(text(QStringLiteral("new UaApplicationDescription()")), DefaultApplicationDescription);
    EXPECT_EQ(text(QStringLiteral("'' + UaApplicationDescription()")), DefaultApplicationDescription);
    EXPECT_EQ(text(QStringLiteral("new UaRequestHeader().toString()")), requestHeaderText());
    EXPECT_EQ(text(QStringLiteral("new UaCreateSessionRequest().toString()")),
              QStringLiteral("RequestHeader: %1, ClientDescription: %2, ServerUri: , EndpointUrl: , SessionName: , "
                             "ClientNonce: size=-1, data=NULL, ClientCertificate: size=-1, data=NULL, "
                             "RequestedSessionTimeout: 0, MaxResponseMessageSize: 0")
                  .arg(requestHeaderText(), DefaultApplicationDescription));
    const QString signature = QStringLiteral("Algorithm: , Signature: size=-1, data=NULL");
    EXPECT_EQ(text(QStringLiteral("new UaActivateSessionRequest().toString()")),
              QStringLiteral("RequestHeader: %1, ClientSignature: %2, ClientSoftwareCertificates: Size: -1 , "
                             "LocaleIds: Size: -1 , UserIdentityToken: %3, UserTokenSignature: %2")
                  .arg(requestHeaderText(), signature, extensionObjectText()));
    // Everything after the first "RequestedSessionTimeout: " is compared. The double 3600000 has
    // seven digits but is printed with at most six significant ones, hence 3.6e+06, while the
    // unsigned 4294967295 must appear in full and not as -1.
    EXPECT_EQ(text(QStringLiteral("var r = new UaCreateSessionRequest(); r.RequestedSessionTimeout = 3600000; "
                                  "r.MaxResponseMessageSize = 4294967295; r.toString()"))
                  .section(QStringLiteral("RequestedSessionTimeout: "), 1),
              QStringLiteral("3.6e+06, MaxResponseMessageSize: 4294967295"));
    EXPECT_EQ(text(QStringLiteral("var t = new UaAnonymousIdentityToken(); t.PolicyId = ''; t")),
              QStringLiteral("PolicyId: "));
}

// Reading a nested property twice gives two handles on one payload. So a and b are different
// objects to a script, and yet a text set through a is seen through b and through d.
TEST_F(TemplateTest, NestedPropertiesShareTheirPayloads)
{
    eval(QStringLiteral("var d = new UaApplicationDescription(); var a = d.ApplicationName; var b = d.ApplicationName"));
    EXPECT_FALSE(isTrue(QStringLiteral("a === b")));
    EXPECT_TRUE(isTrue(QStringLiteral("a.Text = 'Pump'; b.Text == 'Pump' && d.ApplicationName.Text == 'Pump'")));

    // An assigned value stays shared with the structure.
    eval(QStringLiteral("var t = new UaLocalizedText(); d.ApplicationName = t; t.Text = 'later'"));
    EXPECT_EQ(text(QStringLiteral("d.ApplicationName.Text")), QStringLiteral("later"));
    // The array is assigned before its element is set, so the URL can reach d only through the
    // shared payload.
    eval(QStringLiteral("var u = new UaStrings(1); d.DiscoveryUrls = u; u[0] = 'opc.tcp://h:4840'"));
    EXPECT_EQ(text(QStringLiteral("d.DiscoveryUrls[0]")), QStringLiteral("opc.tcp://h:4840"));

    // A value of another type is refused and changes nothing.
    EXPECT_EQ(error(QStringLiteral("d.ApplicationName = 5")).left(10), QStringLiteral("TypeError:"));
    EXPECT_EQ(error(QStringLiteral("d.DiscoveryUrls = new UaNodeId()")).left(10), QStringLiteral("TypeError:"));
    EXPECT_EQ(text(QStringLiteral("d.ApplicationName.Text + ' ' + d.DiscoveryUrls.length")), QStringLiteral("later 1"));
    // A native setter given null changes nothing.
    auto* handle = qscriptvalue_cast<UaApplicationDescriptionClass*>(eval(QStringLiteral("d")));
    ASSERT_NE(handle, nullptr);
    handle->setApplicationName(nullptr);
    EXPECT_EQ(text(QStringLiteral("d.ApplicationName.Text")), QStringLiteral("later"));
}

TEST_F(TemplateTest, CopiesAreDeepAndEqualityGoesByField)
{
    // The copy's nested ApplicationName is changed as well as its own URI, since a copy that
    // shared nested payloads would turn d's name into C.
    eval(QStringLiteral("var d = new UaApplicationDescription(); d.ApplicationUri = 'urn:a'; d.ApplicationName.Text = 'A';"
                        "var c = new UaApplicationDescription(d); c.ApplicationUri = 'urn:c'; c.ApplicationName.Text = 'C'"));
    EXPECT_EQ(text(QStringLiteral("d.ApplicationUri + ' ' + d.ApplicationName.Text")), QStringLiteral("urn:a A"));
    EXPECT_TRUE(isTrue(QStringLiteral("d.equals(d) && d.equals(d.clone()) && d.clone().equals(d)")));
    EXPECT_FALSE(isTrue(QStringLiteral("var k = d.clone(); k.ApplicationType = 2; k.equals(d)")));
    // A null argument raises the conversion's TypeError; the slot answers
    // false.
    EXPECT_EQ(error(QStringLiteral("d.equals(null)")).left(10), QStringLiteral("TypeError:"));
    EXPECT_FALSE(qscriptvalue_cast<UaApplicationDescriptionClass*>(eval(QStringLiteral("d")))->equals(nullptr));
    // A NaN differs from every value, itself included, unless it is the
    // same payload.
    eval(QStringLiteral("var r = new UaCreateSessionRequest(); r.RequestedSessionTimeout = NaN"));
    EXPECT_TRUE(isTrue(QStringLiteral("r.equals(r)")));
    EXPECT_FALSE(isTrue(QStringLiteral("r.equals(r.clone())")));
    // A null and an empty string are equal.
    EXPECT_TRUE(isTrue(QStringLiteral("var e = new UaApplicationDescription(); e.ApplicationUri = '';"
                                      "e.equals(new UaApplicationDescription())")));

    // Native copies: copy constructor, assignment (also to itself), flatCopy.
    auto* handle = qscriptvalue_cast<UaApplicationDescriptionClass*>(eval(QStringLiteral("d")));
    UaApplicationDescriptionClass copy(*handle);
    EXPECT_TRUE(copy == *handle);
    // The conversion operator gives the payload pointer. Equal content with different pointers is
    // what makes the copy a deep one.
    EXPECT_NE(static_cast<UaApplicationDescriptionPrivate*>(copy), static_cast<UaApplicationDescriptionPrivate*>(*handle));
    // Assignment must cope with source and target being one object; clearing the target first
    // would lose the URI checked next.
    copy = copy;
    EXPECT_EQ(copy.getApplicationUri(), QStringLiteral("urn:a"));
    UaApplicationDescriptionClass shared;
    // After flatCopy both handles use one payload, so the URI set through shared appears in the
    // script's d.
    UaApplicationDescriptionClass::flatCopy(shared, *handle);
    shared.setApplicationUri(QStringLiteral("urn:shared"));
    EXPECT_EQ(text(QStringLiteral("d.ApplicationUri")), QStringLiteral("urn:shared"));
}

TEST_F(TemplateTest, CopyToWritesEmptyTextsAsNullStringsAndEmptyArraysAsNoElements)
{
    eval(QStringLiteral("var d = new UaApplicationDescription(); d.ProductUri = ''"));
    OpcUa_ApplicationDescription c;
    OpcUa_ApplicationDescription_Initialize(&c);
    // The payload pointer is borrowed from the script object and stays usable because the variable
    // d keeps that object alive.
    UaApplicationDescriptionPrivate* d = qscriptvalue_cast<UaApplicationDescriptionClass*>(eval(QStringLiteral("d")))->operator UaApplicationDescriptionPrivate*();
    // The first round has the default DiscoveryUrls of size -1, the second sets size 0. Both must
    // reach C as count 0 with a null pointer, so the stack cannot tell them apart. ProductUri, set
    // to an empty text, likewise becomes a null string.
    for (const char* arrayState : {"null", "empty"})
    {
        SCOPED_TRACE(arrayState);
        if (QLatin1String(arrayState) == QLatin1String("empty"))
            eval(QStringLiteral("d.DiscoveryUrls.size = 0"));
        ASSERT_EQ(d->copyTo(c), OpcUa_Good);
        EXPECT_EQ(OpcUa_String_GetRawString(&c.ApplicationUri), nullptr);
        EXPECT_TRUE(OpcUa_String_IsNull(&c.ProductUri));
        EXPECT_EQ(OpcUa_String_GetRawString(&c.ApplicationName.Text), nullptr);
        EXPECT_EQ(c.NoOfDiscoveryUrls, 0);
        EXPECT_EQ(c.DiscoveryUrls, nullptr);
    }
    // Over a filled C value the old content is freed first (the allocator
    // count of the test's tear-down sees a leak otherwise).
    eval(QStringLiteral("d.ApplicationUri = 'urn:a'; d.DiscoveryUrls.size = 2; d.ApplicationType = 3"));
    ASSERT_EQ(d->copyTo(c), OpcUa_Good);
    // The first call fills c; this one writes over two allocated URLs and a filled ApplicationUri.
    ASSERT_EQ(d->copyTo(c), OpcUa_Good);
    EXPECT_STREQ(OpcUa_String_GetRawString(&c.ApplicationUri), "urn:a");
    EXPECT_EQ(c.NoOfDiscoveryUrls, 2);
    EXPECT_EQ(c.ApplicationType, 3);
    OpcUa_ApplicationDescription_Clear(&c);
}

TEST_F(TemplateTest, AttachTakesTheCValueOverIntoTheSharedPayloads)
{
    // The nested handles are taken before the attach. Reading the new values through name and urls
    // later shows that attach fills the existing nested payloads and does not put new ones in
    // their place.
    eval(QStringLiteral("var d = new UaApplicationDescription(); var name = d.ApplicationName; var urls = d.DiscoveryUrls"));
    OpcUa_ApplicationDescription c;
    OpcUa_ApplicationDescription_Initialize(&c);
    OpcUa_String_AttachCopy(&c.ApplicationUri, "urn:server");
    OpcUa_String_AttachCopy(&c.ApplicationName.Locale, "de");
    OpcUa_String_AttachCopy(&c.ApplicationName.Text, "Pumpe");
    c.ApplicationType = 1;
    c.NoOfDiscoveryUrls = 1;
    // The array comes from the stack's allocator because attach takes ownership of it. The memory
    // is raw, so the string is initialised before a text is attached to it.
    c.DiscoveryUrls = static_cast<OpcUa_String*>(OpcUa_Memory_Alloc(sizeof(OpcUa_String)));
    OpcUa_String_Initialize(&c.DiscoveryUrls[0]);
    OpcUa_String_AttachCopy(&c.DiscoveryUrls[0], "opc.tcp://h");
    // The constructor from a C value copies and leaves it as it was.
    UaApplicationDescriptionPrivate copy(c);
    EXPECT_STREQ(OpcUa_String_GetRawString(&c.ApplicationUri), "urn:server");

    qscriptvalue_cast<UaApplicationDescriptionClass*>(eval(QStringLiteral("d")))->attach(c);
    EXPECT_EQ(text(QStringLiteral("name.Locale + ' ' + name.Text + ' ' + urls[0] + ' ' + d.ApplicationType")),
              QStringLiteral("de Pumpe opc.tcp://h 1"));
    // Null pointers and a zero count leave the payload as the only owner, so c needs no clearing
    // afterwards.
    EXPECT_EQ(OpcUa_String_GetRawString(&c.ApplicationUri), nullptr);
    EXPECT_EQ(OpcUa_String_GetRawString(&c.ApplicationName.Text), nullptr);
    EXPECT_EQ(c.NoOfDiscoveryUrls, 0);
    EXPECT_EQ(c.DiscoveryUrls, nullptr);
    // The copy was made from c before the attach emptied it, so it serves as the expected value
    // for d.
    EXPECT_TRUE(copy.sameFields(*payload(QStringLiteral("d"))));
}

TEST_F(TemplateTest, TheTraceRecordOfAnApplicationDescription)
{
    eval(QStringLiteral("var d = new UaApplicationDescription(); d.ApplicationUri = 'a'; d.ApplicationName.Locale = 'en';"
                        "d.ApplicationType = 2; d.GatewayServerUri = ''; d.DiscoveryUrls.size = 1; d.DiscoveryUrls[0] = 'u'"));
    // A text is written as a 32-bit length in bytes followed by big-endian UTF-16, so "en" gives
    // length 4, then 0065 and 006e. A null text is the length ffffffff alone; an empty QString
    // that is not null would have length 0. The array puts its count first, here 1, then its
    // element in the same form. The enumeration takes four bytes.
    const QByteArray bytes = saved(QStringLiteral("d"));
    EXPECT_EQ(bytes.toHex(), QByteArray("000000020061"       // ApplicationUri
                                        "ffffffff"           // ProductUri, null
                                        "000000040065006e"   // ApplicationName: Locale
                                        "ffffffff"           // and Text, null
                                        "00000002"           // ApplicationType
                                        "ffffffff"           // GatewayServerUri, set empty: held null
                                        "ffffffff"           // DiscoveryProfileUri, null
                                        "00000001000000020075")); // DiscoveryUrls
    reload(QStringLiteral("d"), QStringLiteral("r"));
    EXPECT_TRUE(isTrue(QStringLiteral("r.equals(d)")));
}

TEST_F(TemplateTest, TheTraceKeepsNumbersAsOneQint32)
{
    // Per field: the value set, and what comes back from the trace.
    struct Case
    {
        const char* type;
        const char* field;
        const char* set;
        const char* loaded;
    };
    // With 32 bits in the trace, doubles lose their fraction and 64-bit values their upper half:
    // 4294967301 is 2^32 + 5 and comes back as 5. A -1 is stored as ffffffff and reads back as
    // 4294967295 where the field is loaded unsigned; -1.5 is first cut to -1. The signed Offset
    // keeps its -2. NaN and 1e20, which is far outside the 32-bit range, come back as 0.
    const Case cases[] = {
        {"UaCreateSessionRequest", "RequestedSessionTimeout", "2.9", "2"},
        {"UaCreateSessionRequest", "RequestedSessionTimeout", "600.75", "600"},
        {"UaCreateSessionRequest", "RequestedSessionTimeout", "-1.5", "4294967295"},
        {"UaCreateSessionRequest", "RequestedSessionTimeout", "-1", "4294967295"},
        {"UaCreateSessionRequest", "RequestedSessionTimeout", "1e20", "0"},
        {"UaCreateSessionRequest", "RequestedSessionTimeout", "NaN", "0"},
        {"UaCreateSessionRequest", "MaxResponseMessageSize", "4294967295", "4294967295"},
        {"UaEnumValueType", "Value", "4294967301", "5"},
        {"UaEnumValueType", "Value", "-1", "4294967295"},
        {"UaTimeZoneDataType", "Offset", "-2", "-2"},
        {"UaTimeZoneDataType", "DaylightSavingInOffset", "true", "true"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.field) + " = " + c.set);
        eval(QStringLiteral("var v = new %1(); v.%2 = %3").arg(QLatin1String(c.type), QLatin1String(c.field), QLatin1String(c.set)));
        reload(QStringLiteral("v"), QStringLiteral("r"));
        EXPECT_EQ(text(QStringLiteral("r.") + QLatin1String(c.field)), QLatin1String(c.loaded));
    }
}

TEST_F(TemplateTest, ANestedFailureEndsSaveAndLoad)
{
    // A Variant holding an array of Variants has no trace record.
    OpcUa_VariableAttributes c;
    OpcUa_VariableAttributes_Initialize(&c);
    c.SpecifiedAttributes = 7;
    c.Value.Datatype = OpcUaType_Variant;
    c.Value.ArrayType = OpcUa_VariantArrayType_Array;
    c.Value.Value.Array.Length = 1;
    // The inner Variant belongs to c and is freed by the Clear below, so the payload has to hold a
    // copy by then.
    c.Value.Value.Array.Value.VariantArray = static_cast<OpcUa_Variant*>(OpcUa_Memory_Alloc(sizeof(OpcUa_Variant)));
    OpcUa_Variant_Initialize(c.Value.Value.Array.Value.VariantArray);
    // ValueRank comes after the Variant in the trace, so its bytes would show if saving went on
    // past the failure.
    c.ValueRank = -3;
    HeldPayload attributes = hold(new UaVariableAttributesPrivate(c));
    OpcUa_VariableAttributes_Clear(&c);
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        traceStream(out);
        EXPECT_FALSE(attributes->save(out));
    }
    HeldPayload fresh = hold(new UaVariableAttributesPrivate());
    // Default attributes save completely and give the part in front of the Variant: 4 bytes for
    // SpecifiedAttributes, 2 * 8 for two texts of two null strings each and 2 * 4 for the masks,
    // together 28. With the two type bytes the failed save must stop at 30.
    const QByteArray before = saved(*fresh).left(4 + 2 * 8 + 2 * 4);
    // SpecifiedAttributes, two LocalizedTexts, two masks, the Variant's two
    // type bytes, and nothing of the fields after it.
    EXPECT_EQ(bytes.size(), before.size() + 2);
    EXPECT_EQ(bytes.left(4).toHex(), QByteArray("00000007"));

    // A NodeId record of an unknown kind stops the load of an Argument after
    // its Name; the fields behind it keep their values.
    eval(QStringLiteral("var a = new UaArgument(); a.ValueRank = 9"));
    QByteArray damaged;
    {
        QDataStream out(&damaged, QIODevice::WriteOnly);
        traceStream(out);
        // The record holds a readable Name and then 9 as the kind of the NodeId, which the load
        // refuses; the Name read before that stays in the object.
        out << QStringLiteral("Name") << qint16(9) << qint16(0) << qint32(-1);
    }
    EXPECT_FALSE(load(QStringLiteral("a"), damaged));
    EXPECT_EQ(text(QStringLiteral("a.Name + ' ' + a.ValueRank")), QStringLiteral("Name 9"));

    // A stream that ends early is no failure: what is missing reads as 0.
    eval(QStringLiteral("var t = new UaChannelSecurityToken(); t.ChannelId = 5; t.RevisedLifetime = 6"));
    // Only the four bytes of ChannelId are there. QDataStream gives 0 for reads past the end and
    // load stores these zeros, so RevisedLifetime goes from 6 to 0, unlike ValueRank above, which
    // the load never reached.
    EXPECT_TRUE(load(QStringLiteral("t"), QByteArray::fromHex("00000003")));
    EXPECT_EQ(text(QStringLiteral("t.ChannelId + ' ' + t.TokenId + ' ' + t.RevisedLifetime")), QStringLiteral("3 0 0"));
}

TEST_F(TemplateTest, SessionResponsesTakeTheirEndpointsOver)
{
    // The array handle is taken first, so the new endpoints must appear in the payload it already
    // shares with r.
    eval(QStringLiteral("var r = new UaCreateSessionResponse(); var endpoints = r.ServerEndpoints"));
    OpcUa_CreateSessionResponse c;
    OpcUa_CreateSessionResponse_Initialize(&c);
    c.ResponseHeader.RequestHandle = 4;
    c.NoOfServerEndpoints = 2;
    c.ServerEndpoints = static_cast<OpcUa_EndpointDescription*>(OpcUa_Memory_Alloc(2 * sizeof(OpcUa_EndpointDescription)));
    for (int i = 0; i < 2; ++i)
    {
        OpcUa_EndpointDescription_Initialize(&c.ServerEndpoints[i]);
        // The elements differ, with levels 10 and 11 and a URI in the second only, so swapped or
        // repeated elements would change the text compared below.
        c.ServerEndpoints[i].SecurityLevel = static_cast<OpcUa_Byte>(10 + i);
    }
    OpcUa_String_AttachCopy(&c.ServerEndpoints[1].Server.ApplicationUri, "urn:second");
    c.MaxRequestMessageSize = 65536;
    qscriptvalue_cast<UaCreateSessionResponseClass*>(eval(QStringLiteral("r")))->attach(c);
    EXPECT_EQ(c.NoOfServerEndpoints, 0);
    EXPECT_EQ(c.ServerEndpoints, nullptr);
    EXPECT_EQ(text(QStringLiteral("endpoints.length + ' ' + endpoints[0].SecurityLevel + ' ' + endpoints[1].Server.ApplicationUri"
                                  " + ' ' + r.ResponseHeader.RequestHandle + ' ' + r.MaxRequestMessageSize")),
              QStringLiteral("2 10 urn:second 4 65536"));
    // Clearing c is still needed for what attach may leave in it, and cannot touch the endpoints,
    // since c now has count 0 and a null pointer.
    OpcUa_CreateSessionResponse_Clear(&c);
}

TEST_F(TemplateTest, SessionRequestsGoToTheStackWithEmptyDefaults)
{
    OpcUa_CreateSessionRequest create;
    OpcUa_CreateSessionRequest_Initialize(&create);
    UaCreateSessionRequestClass createRequest;
    ASSERT_EQ(createRequest.copyTo(create), OpcUa_Good);
    EXPECT_EQ(create.RequestHeader.RequestHandle, 1u);
    EXPECT_EQ(OpcUa_String_GetRawString(&create.ServerUri), nullptr);
    EXPECT_EQ(OpcUa_String_GetRawString(&create.EndpointUrl), nullptr);
    EXPECT_EQ(OpcUa_String_GetRawString(&create.SessionName), nullptr);
    // A null byte string goes over with length -1, unlike a null array, whose count becomes 0 in
    // the next structure.
    EXPECT_EQ(create.ClientNonce.Length, -1);
    EXPECT_EQ(create.ClientCertificate.Length, -1);
    OpcUa_CreateSessionRequest_Clear(&create);

    OpcUa_ActivateSessionRequest activate;
    OpcUa_ActivateSessionRequest_Initialize(&activate);
    UaActivateSessionRequestClass activateRequest;
    ASSERT_EQ(activateRequest.copyTo(activate), OpcUa_Good);
    EXPECT_EQ(activate.NoOfClientSoftwareCertificates, 0);
    EXPECT_EQ(activate.ClientSoftwareCertificates, nullptr);
    EXPECT_EQ(activate.NoOfLocaleIds, 0);
    EXPECT_EQ(activate.LocaleIds, nullptr);
    EXPECT_EQ(activate.UserIdentityToken.Encoding, OpcUa_ExtensionObjectEncoding_None);
    EXPECT_EQ(activate.ClientSignature.Signature.Length, -1);
    OpcUa_ActivateSessionRequest_Clear(&activate);

    OpcUa_AnonymousIdentityToken anonymous;
    OpcUa_AnonymousIdentityToken_Initialize(&anonymous);
    eval(QStringLiteral("var t = new UaAnonymousIdentityToken(); t.PolicyId = ''"));
    // copyToC gets the address without its type being checked here, so the C structure must be the
    // one that belongs to the payload's type.
    ASSERT_EQ(payload(QStringLiteral("t"))->copyToC(&anonymous), OpcUa_Good);
    EXPECT_TRUE(OpcUa_String_IsNull(&anonymous.PolicyId));
    OpcUa_AnonymousIdentityToken_Clear(&anonymous);
}
} // namespace

namespace
{
TEST_F(TemplateTest, TheIndentedTextOfACStructure)
{
    OpcUa_CancelRequest cancel;
    OpcUa_CancelRequest_Initialize(&cancel);
    cancel.RequestHandle = 9;
    OpcUa_String_AttachCopy(&cancel.RequestHeader.AuditEntryId, "audit");
    // The second argument is the indentation level, four spaces each. The header's text at level 1
    // is exactly what the request at level 0 must contain under its own label.
    const QString header = UaRequestHeaderClass::toString(cancel.RequestHeader, 1);
    EXPECT_EQ(UaCancelRequestClass::toString(cancel, 0), QStringLiteral("RequestHeader:\n%1\nRequestHandle:\n9\n").arg(header));
    EXPECT_TRUE(header.startsWith(QStringLiteral("    AuthenticationToken:\n")));
    // Labels are indented, but plain values start at the beginning of the next line. RequestHandle
    // is 0 here, since the text is made from the C structure and not from a wrapper's defaults.
    EXPECT_TRUE(header.contains(QStringLiteral("\n    RequestHandle:\n0\n    ReturnDiagnostics:\n0\n    AuditEntryId:\naudit\n")));
    OpcUa_CancelRequest_Clear(&cancel);

    // Arrays two levels deeper, their elements by their own indented text.
    OpcUa_ApplicationDescription application;
    OpcUa_ApplicationDescription_Initialize(&application);
    application.ApplicationType = 3;
    application.NoOfDiscoveryUrls = 1;
    application.DiscoveryUrls = static_cast<OpcUa_String*>(OpcUa_Memory_Alloc(sizeof(OpcUa_String)));
    OpcUa_String_Initialize(application.DiscoveryUrls);
    OpcUa_String_AttachCopy(application.DiscoveryUrls, "opc.tcp://h");
    const QString text = UaApplicationDescriptionClass::toString(application, 1);
    EXPECT_TRUE(text.contains(QStringLiteral("    ApplicationType:\n3\n    GatewayServerUri:\n\n")));
    // The fields stand at level 1 and the array at level 3, so its Size line starts after 12
    // spaces.
    EXPECT_TRUE(text.endsWith(QStringLiteral("    DiscoveryUrls:\n            Size: 1\n            [0] = opc.tcp://h\n\n")));
    OpcUa_ApplicationDescription_Clear(&application);

    OpcUa_GetEndpointsResponse response;
    OpcUa_GetEndpointsResponse_Initialize(&response);
    response.NoOfEndpoints = 1;
    response.Endpoints = static_cast<OpcUa_EndpointDescription*>(OpcUa_Memory_Alloc(sizeof(OpcUa_EndpointDescription)));
    OpcUa_EndpointDescription_Initialize(response.Endpoints);
    response.Endpoints->SecurityLevel = 7;
    // Taking the section after the label drops the response header. From level 0 the array stands
    // at level 2, after 8 spaces, and the fields of its element one level deeper, after 12.
    const QString endpoints = UaGetEndpointsResponseClass::toString(response, 0).section(QStringLiteral("Endpoints:\n"), 1);
    EXPECT_TRUE(endpoints.startsWith(QStringLiteral("        Size: 1\n        [0] = \n            EndpointUrl:\n")));
    EXPECT_TRUE(endpoints.contains(QStringLiteral("            SecurityLevel:\n7\n")));
    OpcUa_GetEndpointsResponse_Clear(&response);
}
} // namespace
