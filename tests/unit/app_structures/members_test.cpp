// The session-level structures where they say more than the template: their
// texts, defaults, value forms, trace records and sharing, as scripts see
// them. Each row is a script and the text it must give (for a script that
// must throw, the beginning of its error).
#include "opcua_types.h"
#include "structtest.h"
#include "uachannelsecuritytokenclass.h"
#include "uadatetimeclass.h"
#include "uanodeidclass.h"
#include "uarequestheaderclass.h"
#include "uastructpayload.h"
#include "uausertokenpolicys.h"

namespace
{
// Runs short scripts against session-level structures and compares the text they give, then checks
// in C++ what a script can't see. The table holds the script cases. The later tests let a script
// build a value, fetch its payload or object, and copy it to or from C stack records, looking at
// null strings, reference counts and who owns a block. The script must run first, because the C++
// side finds the value through the variable it left behind. The last test compares the declared
// types of enumeration properties. Braced marks such as {rh} stand where a nested structure's own
// text belongs.
const ScriptRow Rows[] = {
    // Request and response headers.
    {"new UaRequestHeader()",
     "AuthenticationToken: i=0, Timestamp: {dt}, RequestHandle: 1, ReturnDiagnostics: 0, AuditEntryId: , TimeoutHint: 0, "
     "AdditionalHeader: {eo}"},
    {"new UaResponseHeader()",
     "Timestamp: {dt}, RequestHandle: 0, ServiceResult: {sc}, ServiceDiagnostics: {di}, StringTable: Size: -1 , "
     "AdditionalHeader: {eo}"},
    {"var h = new UaRequestHeader(); [h.RequestHandle, h.ReturnDiagnostics, h.TimeoutHint].join(' ')", "1 0 0"},
    {"var h = new UaResponseHeader(); [h.RequestHandle, h.ServiceResult.StatusCode, h.StringTable.length].join(' ')",
     "0 0 0"},
    {"var h = new UaRequestHeader(); var n = new UaNodeId(); h.AuthenticationToken = n; n.setIdentifierNumeric(12);"
     "var c = h.clone(); var e = c.equals(h); c.AuthenticationToken.setIdentifierNumeric(13);"
     "[h.AuthenticationToken, e, c.equals(h)].join(' ')",
     "i=12 true false"},
    {"var h = new UaRequestHeader(); h.AuthenticationToken = null", "TypeError:"},
    {"var h = new UaRequestHeader(); h.TimeoutHint = 8; try { h.Timestamp = 8 } catch (e) {} h.toString() == "
     "new UaRequestHeader(h).toString() && h.TimeoutHint",
     "8"},
    {"var h = new UaRequestHeader(); h.AuditEntryId = ''; var s = viaStack(h); [s.equals(h), s.AuditEntryId.length].join(' ')",
     "true 0"},
    {"var h = new UaResponseHeader(); var e = new UaResponseHeader(); e.StringTable.size = 0; var s = viaStack(h);"
     "[s.StringTable, viaStack(e).StringTable, s.equals(h), s.equals(e)].join('|')",
     "Size: 0 |Size: 0 |false|true"},
    {"var h = new UaRequestHeader(); h.RequestHandle = h.ReturnDiagnostics = h.TimeoutHint = 4294967295;"
     "var r = reload(h); [h.toString().indexOf('RequestHandle: 4294967295, ReturnDiagnostics: 4294967295') > 0,"
     "h.toString().split(', ')[5], r.RequestHandle, r.TimeoutHint, r.equals(h)].join(' ')",
     "true TimeoutHint: 4294967295 4294967295 4294967295 true"},
    {"var h = new UaRequestHeader(); h.AuditEntryId = '%6'; h.TimeoutHint = 42; h.toString().split(', ')[4]",
     "AuditEntryId: 42"},

    // CloseSession and Cancel.
    {"new UaCloseSessionRequest()", "RequestHeader: {rh}, DeleteSubscriptions: 0"},
    {"var r = new UaCloseSessionRequest(); r.DeleteSubscriptions = true; r.toString().split(', ').pop()",
     "DeleteSubscriptions: 1"},
    {"var c = new UaCancelRequest(); var a = c.RequestHandle + ' ' + c.RequestHeader.RequestHandle; c.RequestHandle = 9;"
     "c.RequestHeader.RequestHandle = 4; [a, c.RequestHandle, c.RequestHeader.RequestHandle].join(' ')",
     "0 1 9 4"},
    {"var c = new UaCancelRequest(); c.RequestHandle = 4294967295; var r = reload(c);"
     "[r.RequestHandle, r.toString().split(', ').pop()].join(' ')",
     "4294967295 RequestHandle: 4294967295"},
    {"var c = new UaCancelResponse(); c.CancelCount = 4294967295; [reload(c).CancelCount, c.toString().split(', ').pop()].join(' ')",
     "4294967295 CancelCount: 4294967295"},
    {"var h = savedHex(new UaRequestHeader()); var r = new UaCloseSessionRequest();"
     "var a = [loadHex(r, h + '00000100'), r.DeleteSubscriptions]; loadHex(r, h + '00000002');"
     "var one = new UaCloseSessionRequest(); one.DeleteSubscriptions = true;"
     "a.concat([r.DeleteSubscriptions, r.toString().split(', ').pop(), r.equals(one)]).join(' ')",
     "true false true DeleteSubscriptions: 2 false"},
    {"var c = new UaCancelRequest(); var k = c.clone(); k.RequestHeader.RequestHandle = 5; var h = c.RequestHeader;"
     "h.TimeoutHint = 3; [c.RequestHeader.RequestHandle, c.RequestHeader.TimeoutHint, c.equals(k)].join(' ')",
     "1 3 false"},
    {"var a = new UaCloseSessionResponse(); var b = new UaCloseSessionResponse(); var e = a.equals(b);"
     "b.ResponseHeader.TimeoutHint = 2; b.ResponseHeader.RequestHandle = 2; [e, a.equals(b)].join(' ')",
     "true false"},
    {"var r = new UaCloseSessionRequest(); var h = new UaRequestHeader(); r.RequestHeader = h; h.TimeoutHint = 77;"
     "r.toString().indexOf('TimeoutHint: 77') > 0",
     "true"},
    {"var r = new UaCloseSessionRequest(); r.DeleteSubscriptions = true; r.RequestHeader.AuditEntryId = 'x';"
     "viaStack(r).equals(r)",
     "true"},

    // Secure channel messages and the security token.
    {"new UaChannelSecurityToken()", "ChannelId: 0, TokenId: 0, CreatedAt: {dt}, RevisedLifetime: 0"},
    {"var t = new UaChannelSecurityToken(); t.ChannelId = t.TokenId = t.RevisedLifetime = 4294967295; var r = reload(t);"
     "[r.equals(t), r.ChannelId, r.RevisedLifetime, savedHex(t).length / 2, t.toString().split(', ')[0]].join(' ')",
     "true 4294967295 4294967295 20 ChannelId: 4294967295"},
    {"var t = new UaChannelSecurityToken(); var u = t.clone(); u.CreatedAt.addMilliSeconds(1);"
     "[t.equals(u), t.CreatedAt.isNull()].join(' ')",
     "false true"},
    {"var t = new UaChannelSecurityToken(); t.ChannelId = 3; t.CreatedAt.addSeconds(2); viaStack(t).equals(t)", "true"},
    {"[new UaCloseSecureChannelRequest(), new UaCloseSecureChannelResponse(),"
     "new UaCloseSecureChannelRequest().equals(new UaCloseSecureChannelRequest())].join('|')",
     "RequestHeader: {rh}|ResponseHeader: {resp}|true"},
    {"new UaOpenSecureChannelRequest()",
     "RequestHeader: {rh}, ClientProtocolVersion: 0, RequestType: 0, SecurityMode: 0, ClientNonce: size=-1, data=NULL, "
     "RequestedLifetime: 0"},
    {"new UaOpenSecureChannelResponse()",
     "ResponseHeader: {resp}, ServerProtocolVersion: 0, SecurityToken: ChannelId: 0, TokenId: 0, CreatedAt: {dt}, "
     "RevisedLifetime: 0, ServerNonce: size=-1, data=NULL"},
    {"var r = new UaOpenSecureChannelResponse(); var t = r.SecurityToken; t.ChannelId = 5; r.SecurityToken.ChannelId", "5"},
    {"var r = new UaOpenSecureChannelRequest(); var v = viaStack(r); var l = reload(r);"
     "r.ClientNonce.setUtf8FromString('n'); [v.ClientNonce.isEmpty(), l.ClientNonce.isEmpty(),"
     "l.equals(new UaOpenSecureChannelRequest()), viaStack(r).equals(r)].join(' ')",
     "true true true true"},
    {"var r = new UaOpenSecureChannelRequest(); r.ClientNonce.length = 300; var t = r.toString();"
     "[t.indexOf('ClientNonce: size=300, data=0x') > 0, t.indexOf('..., RequestedLifetime: 0') > 0,"
     "t.length - t.indexOf('data=0x')].join(' ')",
     "true true 544"},
    {"var r = new UaOpenSecureChannelRequest(); r.SecurityMode = 7; r.RequestType = 1;"
     "[viaStack(r).SecurityMode, viaStack(r).RequestType, r.toString().indexOf('RequestType: 1, SecurityMode: 7') > 0].join(' ')",
     "7 1 true"},

    // Discovery messages.
    {"new UaFindServersRequest()", "RequestHeader: {rh}, EndpointUrl: , LocaleIds: Size: -1 , ServerUris: Size: -1 "},
    {"new UaGetEndpointsRequest()", "RequestHeader: {rh}, EndpointUrl: , LocaleIds: Size: -1 , ProfileUris: Size: -1 "},
    {"new UaFindServersResponse()", "ResponseHeader: {resp}, Servers: Size: -1 "},
    {"var a = new UaFindServersRequest(); var b = new UaFindServersRequest(); b.LocaleIds.size = 0;"
     "[a.equals(b), viaStack(a).equals(viaStack(b))].join(' ')",
     "false true"},
    {"var f = new UaFindServersRequest(); var g = new UaGetEndpointsRequest(); f.EndpointUrl = g.EndpointUrl = 'opc.tcp://h';"
     "f.LocaleIds.size = g.LocaleIds.size = 1; f.LocaleIds[0] = g.LocaleIds[0] = 'en'; savedHex(f) == savedHex(g)",
     "true"},
    {"var f = new UaFindServersRequest(); var l = f.LocaleIds; l.size = 3; var c = f.clone(); c.LocaleIds.size = 1;"
     "[f.LocaleIds.length, c.LocaleIds.length].join(' ')",
     "3 1"},
    {"new UaGetEndpointsResponse()", "ResponseHeader: {resp}, Endpoints: Size: -1 "},
    {"viaStack(new UaGetEndpointsResponse()).Endpoints.toString()", "Size: 0 "},
    {"var r = new UaGetEndpointsResponse(); r.Endpoints.size = 1; var c = r.clone(); c.Endpoints[0].EndpointUrl = 'e';"
     "c.ResponseHeader.RequestHandle = 3; [r.Endpoints[0].EndpointUrl, r.ResponseHeader.RequestHandle].join(' ')",
     "e 0"},
    {"new UaRegisterServerRequest().Server.ServerType", "2"},
    {"var q = new UaRegisterServerRequest(); var s = new UaRegisteredServer(); q.Server = s; s.ServerUri = 'urn:s';"
     "q.Server.ServerUri",
     "urn:s"},
    {"var q = new UaRegisterServerRequest(); q.RequestHeader.TimeoutHint = 5; q.Server.SemaphoreFilePath = 'f';"
     "var r = reload(q); [r.RequestHeader.TimeoutHint, r.Server.SemaphoreFilePath, r.equals(q)].join(' ')",
     "5 f true"},
    {"new UaRegisterServerResponse()", "ResponseHeader: {resp}"},

    // Endpoints, endpoint configuration and build information.
    {"new UaEndpointDescription()",
     "EndpointUrl: , Server: {ad}, ServerCertificate: size=-1, data=NULL, SecurityMode: 0, SecurityPolicyUri: , "
     "UserIdentityTokens: Size: -1 , TransportProfileUri: , SecurityLevel: 0"},
    {"var e = new UaEndpointDescription(); e.SecurityMode = 7;"
     "[e.SecurityMode, viaStack(e).SecurityMode, e.toString().indexOf('SecurityMode: 7,') > 0].join(' ')",
     "7 7 true"},
    {"var c = new UaEndpointConfiguration(); c.UseBinaryEncoding = true; var h = savedHex(c); var z = '00000000';"
     "var r = new UaEndpointConfiguration(); var rest = z + z + z + z + z + z + z;"
     "var a = [loadHex(r, z + '00000100' + rest), r.UseBinaryEncoding]; loadHex(r, z + '00000101' + rest);"
     "[h.substr(8, 8), c.toString().split(', ')[1]].concat(a, [r.UseBinaryEncoding, r.toString().split(', ')[1]]).join(' ')",
     "00000001 UseBinaryEncoding: 1 true false true UseBinaryEncoding: 1"},
    {"var e = new UaEndpointDescription(); e.SecurityLevel = 255; var h = savedHex(e);"
     "[h.substr(h.length - 8), e.toString().split(', ').pop(), reload(e).SecurityLevel].join(' ')",
     "000000ff SecurityLevel: 255 255"},
    {"var a = new UaEndpointConfiguration(); var b = a.clone(); var e = a.equals(b); b.SecurityTokenLifetime = 1;"
     "[e, a.equals(b), a.SecurityTokenLifetime].join(' ')",
     "true false 0"},
    {"var e = new UaEndpointDescription(); var d = new UaApplicationDescription(); e.Server = d; d.ApplicationUri = 'urn:x';"
     "e.Server.ApplicationUri",
     "urn:x"},
    {"var e = new UaEndpointDescription(); e.UserIdentityTokens = new UaSupportedProfiles()", "TypeError:"},
    {"new UaBuildInfo()",
     "ProductUri: , ManufacturerName: , ProductName: , SoftwareVersion: , BuildNumber: , BuildDate: {dt}"},

    // Arrays of session-level structures.
    {"[new UaUserTokenPolicys(), new UaUserTokenPolicys(0), new UaUserTokenPolicys(-4), new UaUserTokenPolicys(0).length].join('|')",
     "Size: -1 |Size: 0 |Size: -4 |0"},
    {"new UaUserTokenPolicys(1)",
     "Size: 1 [0] = PolicyId: , TokenType: 0, IssuedTokenType: , IssuerEndpointUrl: , SecurityPolicyUri: "},
    {"new UaSignedSoftwareCertificates(2)",
     "Size: 2 [0] = CertificateData: size=-1, data=NULL, Signature: size=-1, data=NULL|"
     "[1] = CertificateData: size=-1, data=NULL, Signature: size=-1, data=NULL"},
    {"var a = new UaSignedSoftwareCertificates(2); [a[0].equals(a[1]), a[0].equals(a[0])].join(' ')", "true true"},
    {"var a = new UaSupportedProfiles(); var p = a[3]; [a.size, p.ComplianceLevel, p.UnsupportedUnitIds].join(' ')",
     "4 0 Size: -1 "},
    {"var a = new UaUserTokenPolicys(); a.size = 999; a.length", "999"},
    {"var a = new UaUserTokenPolicys(); a.size = 1000",
     "RangeError: UaUserTokenPolicys: Trying to resize array to size 1000. Increase size by more than 1000 elements not "
     "allowed in one step."},
    {"var a = new UaUserTokenPolicys(0); a.size = 1000; a.length", "1000"},
    {"var a = new UaUserTokenPolicys(); a[999]",
     "RangeError: UaUserTokenPolicys: Trying to access element 999. This would require the array to resize to 1000 "
     "elements. Increase size by more than 1000 elements not allowed in one step."},
    {"var a = new UaUserTokenPolicys(); try { a[999] } catch (e) {} a.toString()", "Size: -1 "},
    {"var a = new UaSupportedProfiles(); a[-1]",
     "RangeError: UaSupportedProfiles: Trying to access element -1. Can't access index < 0."},
    {"var a = new UaSignedSoftwareCertificates(1); a.length = -2",
     "RangeError: UaSignedSoftwareCertificates: Trying to resize array to size -2. Size can't be negative."},
    {"var a = new UaUserTokenPolicys(); var p = new UaUserTokenPolicy(); a[0] = p; p.PolicyId = 'anon';"
     "var e = new UaEndpointDescription(); e.UserIdentityTokens = a; viaStack(e).UserIdentityTokens[0].PolicyId",
     "anon"},
    {"var a = new UaUserTokenPolicys(0); a[2] = new UaSupportedProfile(); [a.length, a[2].TokenType].join(' ')", "3 0"},
    {"var e = new UaEndpointDescription(); e.UserIdentityTokens.size = 1; var c = e.clone();"
     "c.UserIdentityTokens[0].PolicyId = 'p'; var r = [e.UserIdentityTokens[0].PolicyId, e.equals(c)];"
     "c.UserIdentityTokens.size = 0; r.concat([e.UserIdentityTokens.length]).join(' ')",
     "p true 1"},
    {"var e = new UaEndpointDescription(); e.ServerCertificate.setUtf8FromString('c'); e.UserIdentityTokens.size = 2;"
     "e.UserIdentityTokens[1].TokenType = 2;"
     "var r = reload(e); [r.equals(e), r.UserIdentityTokens.length, r.UserIdentityTokens[1].TokenType].join(' ')",
     "true 2 2"},
    {"var a = new UaEndpointDescription(); var b = new UaEndpointDescription(); b.UserIdentityTokens.size = 0;"
     "[a.equals(b), reload(a).UserIdentityTokens].join(' ')",
     "false Size: -1 "},

    // Identity tokens.
    {"new UaUserNameIdentityToken()", "PolicyId: , UserName: , Password: size=-1, data=NULL, EncryptionAlgorithm: "},
    {"[new UaUserIdentityToken(), new UaX509IdentityToken(), new UaIssuedIdentityToken(), new UaAnonymousIdentityToken()].join('|')",
     "PolicyId: |PolicyId: , CertificateData: size=-1, data=NULL|PolicyId: , TokenData: size=-1, data=NULL, "
     "EncryptionAlgorithm: |PolicyId: "},
    {"var t = new UaUserNameIdentityToken(); t.PolicyId = '%2'; t.UserName = 'bob'; t.toString().split(', ').slice(0, 2).join(', ')",
     "PolicyId: bob, UserName: bob"},
    {"var u = new UaUserNameIdentityToken(); u.PolicyId = 'x'; new UaUserIdentityToken(u).toString()", "PolicyId: "},
    {"var a = new UaX509IdentityToken(); a.CertificateData.setUtf8FromString('ab'); var b = new UaX509IdentityToken(a);"
     "b.CertificateData.setUtf8FromString('cd'); var first = a.CertificateData.utf8ToString(); b.CertificateData = a.CertificateData;"
     "a.CertificateData.setUtf8FromString('ef'); [first, b.CertificateData.utf8ToString()].join(' ')",
     "ab ef"},
    {"var t = new UaUserNameIdentityToken(); t.Password = null", "TypeError:"},
    {"var t = new UaUserNameIdentityToken(); t.Password.setUtf8FromString('pw'); try { t.Password = null } catch (e) {}"
     "t.Password.utf8ToString()",
     "pw"},
    {"var t = new UaUserNameIdentityToken(); var r = reload(t); [r.Password.isEmpty(), r.Password.length, r.equals(t)].join(' ')",
     "true 0 true"},
    {"var a = new UaUserNameIdentityToken(); var b = new UaUserNameIdentityToken(); a.UserName = b.UserName = 'u';"
     "var e = a.equals(b); b.Password.setUtf8FromString(''); [e, a.equals(b)].join(' ')",
     "true false"},
    {"var t = new UaIssuedIdentityToken(); t.TokenData.setUtf8FromString('tok'); t.EncryptionAlgorithm = 'rsa';"
     "var s = viaStack(t); [s.equals(t), s.TokenData.utf8ToString()].join(' ')",
     "true tok"},

    // User token policy and signature data.
    {"[new UaUserTokenPolicy(), new UaSignatureData()].join('|')",
     "PolicyId: , TokenType: 0, IssuedTokenType: , IssuerEndpointUrl: , SecurityPolicyUri: |Algorithm: , Signature: size=-1, data=NULL"},
    {"var p = new UaUserTokenPolicy(); p.TokenType = 7;"
     "[p.TokenType, reload(p).TokenType, viaStack(p).TokenType, p.toString().split(', ')[1]].join(' ')",
     "7 7 7 TokenType: 7"},
    {"var a = new UaSignatureData(); var b = new UaSignatureData(); b.Signature = a.Signature; a.Signature.setUtf8FromString('s');"
     "var c = b.clone(); a.Signature.setUtf8FromString('t'); [b.Signature.utf8ToString(), c.Signature.utf8ToString()].join(' ')",
     "t s"},
    {"var s = new UaSignatureData(); [reload(s).equals(s), reload(new UaUserTokenPolicy()).equals(new UaUserTokenPolicy())].join(' ')",
     "true true"},

    // Software certificates and supported profiles.
    {"new UaSupportedProfile()",
     "OrganizationUri: , ProfileId: , ComplianceTool: , ComplianceDate: {dt}, ComplianceLevel: 0, UnsupportedUnitIds: Size: -1 "},
    {"new UaSoftwareCertificate()",
     "ProductName: , ProductUri: , VendorName: , VendorProductCertificate: size=-1, data=NULL, SoftwareVersion: , "
     "BuildNumber: , BuildDate: {dt}, IssuedBy: , IssueDate: {dt}, SupportedProfiles: Size: -1 "},
    {"var p = new UaSupportedProfile(); p.ComplianceLevel = 7;"
     "[p.ComplianceLevel, reload(p).ComplianceLevel, viaStack(p).ComplianceLevel].join(' ')",
     "7 7 7"},
    {"var p = new UaSupportedProfile(); var s = viaStack(p); [s.equals(p), s.UnsupportedUnitIds].join(' ')", "false Size: 0 "},
    {"var c = new UaSoftwareCertificate(); c.SupportedProfiles.size = 1; var k = c.clone(); k.SupportedProfiles[0].ProfileId = 'p';"
     "k.ProductName = 'n'; k.SupportedProfiles.size = 2; k.SupportedProfiles[0] = new UaSupportedProfile();"
     "[c.SupportedProfiles[0].ProfileId, '[' + c.ProductName + ']', c.SupportedProfiles.length].join(' ')",
     "p [] 1"},
    {"var c = new UaSoftwareCertificate(); c.ProductName = '%5'; c.SoftwareVersion = '1.0'; c.toString().split(', ')[0]",
     "ProductName: 1.0"},
    {"var a = new UaSignedSoftwareCertificate(); var b = new UaSignedSoftwareCertificate();"
     "[a.equals(b), reload(a).equals(b)].join(' ')",
     "true true"},
    {"var c = new UaSoftwareCertificate(); var x = c.BuildDate; var y = c.BuildDate; x.addSeconds(1); [x.equals(y), x === y,"
     "c.BuildDate.isNull()].join(' ')",
     "true false false"},
    {"var p = new UaSupportedProfile(); var d = new UaDateTime(); p.ComplianceDate = d; d.addSeconds(1); p.ComplianceDate.isNull()",
     "false"},

    // Registered server.
    {"new UaRegisteredServer()",
     "ServerUri: , ProductUri: , ServerNames: Size: -1 , ServerType: 2, GatewayServerUri: , DiscoveryUrls: Size: -1 , "
     "SemaphoreFilePath: , IsOnline: 0"},
    {"var s = new UaRegisteredServer(); s.ServerType = 9; [s.ServerType, reload(s).ServerType, viaStack(s).ServerType].join(' ')",
     "9 9 9"},
    {"var s = new UaRegisteredServer(); s.IsOnline = true; var h = savedHex(s);"
     "[s.toString().split(', ').pop(), h.substr(h.length - 8), viaStack(s).IsOnline].join(' ')",
     "IsOnline: 1 00000001 true"},
    {"var s = new UaRegisteredServer(); var h = savedHex(s); loadHex(s, h.substr(0, h.length - 8) + '00000102');"
     "s.toString().split(', ').pop()",
     "IsOnline: 1"},
    {"var s = new UaRegisteredServer(); var v = viaStack(s); [v.equals(s), v.ServerNames, v.DiscoveryUrls, v.ServerType].join('|')",
     "false|Size: 0 |Size: 0 |2"},
    {"var s = new UaRegisteredServer(); s.ServerNames.size = 1; s.DiscoveryUrls.size = 1; var c = s.clone();"
     "c.ServerNames[0].Text = 'n'; c.DiscoveryUrls[0] = 'u'; c.ServerType = 0; c.IsOnline = true;"
     "[s.ServerNames[0].Text, '[' + s.DiscoveryUrls[0] + ']', s.ServerType, s.IsOnline].join(' ')",
     "n [] 2 false"},
    {"var r = reload(new UaRegisteredServer()); [r.ServerNames, r.DiscoveryUrls, r.ServerType, r.IsOnline].join('|')",
     "Size: -1 |Size: -1 |2|false"},
    {"var s = new UaRegisteredServer(); s.ServerUri = '%4'; s.toString().split(', ')[0]", "ServerUri: 2"},
};

using MemberTest = StructTest;

// Feeds the whole table to the row check. Two trips in the rows differ: reload() keeps an array of
// size -1, while viaStack() brings it back as size 0, so a default UaRegisteredServer is no longer
// equal after the stack. The size limit counts the growth in one step: from -1, size 999 grows by
// 1000 and passes, 1000 grows by 1001 and throws, and from 0, size 1000 passes. A refused access
// such as a[999] leaves the array at -1.
TEST_F(MemberTest, EachScriptGivesItsText)
{
    // The clone rows fix how deep a copy goes. A nested header, token or date is copied, so
    // changing it in the clone leaves the source alone. An array gets its own list but shares the
    // element payloads: after k.SupportedProfiles[0].ProfileId = 'p' the source shows p too, while
    // resizing the clone's list or putting a new element at [0] doesn't reach the source. A change
    // to the copy depth of one structure shows up here as a changed text.
    checkRows(Rows);
}
} // namespace

namespace
{
// Adds nothing to StructTest but a fixture of its own. GoogleTest makes a new fixture object for
// each test, so a test here builds the variables it needs with its own script and doesn't count on
// those of the test before.
class MemberStackTest : public StructTest
{
};

// Copies a request header and an untouched registered server into C records and reads the fields
// there. A script sees length 0 for an empty text, which doesn't tell whether the C string is
// null, so this has to be checked on the record itself.
TEST_F(MemberStackTest, HeadersAndServersGoToTheStackAsTheirDefaultsSay)
{
    // Both variables stay in the engine after this call, and payload() looks them up by name
    // below. Just AuditEntryId is set on h, and s is left alone, so the other values checked are
    // the defaults of the constructors.
    eval(QStringLiteral("var h = new UaRequestHeader(); h.AuditEntryId = ''; var s = new UaRegisteredServer()"));
    OpcUa_RequestHeader header;
    // The record lives on the C++ stack with undefined contents, so it has to be initialized
    // before it is filled and later cleared; otherwise Clear would work on stray pointers.
    OpcUa_RequestHeader_Initialize(&header);
    // ASSERT leaves the test on a bad status, so the field checks below don't judge a record that
    // was only partly filled.
    ASSERT_EQ(payload(QStringLiteral("h"))->copyToC(&header), OpcUa_Good);
    // Structure fields turn an empty text into a null string rather than a string of length 0. A
    // rule change here alters what the peer receives, although a script would still read an empty
    // text.
    EXPECT_TRUE(OpcUa_String_IsNull(&header.AuditEntryId)) << "an empty text a script sets goes out null";
    // A new script header starts with handle 1, as the first table row shows, so this value shows
    // that the default travels with the copy.
    EXPECT_EQ(header.RequestHandle, 1u);
    // Clear releases what the copy allocated inside the record. The record itself is a local
    // variable and needs no free.
    OpcUa_RequestHeader_Clear(&header);

    OpcUa_RegisteredServer server;
    OpcUa_RegisteredServer_Initialize(&server);
    // No script has set a field of s, so this shows how plain defaults look in C, including the
    // arrays that a script prints as "Size: -1 ".
    ASSERT_EQ(payload(QStringLiteral("s"))->copyToC(&server), OpcUa_Good);
    // The list holds addresses, so the loop looks at the record's own strings and copies none. The
    // raw pointer of a null string is null, while a string of length 0 made from "" would give a
    // pointer.
    for (const OpcUa_String* text : {&server.ServerUri, &server.ProductUri, &server.GatewayServerUri, &server.SemaphoreFilePath})
        EXPECT_EQ(OpcUa_String_GetRawString(text), nullptr);
    // The script side tells a null array (-1) from an empty one (0), but the C count is 0 for this
    // null array. That loss is why the same structure comes back from the stack with "Size: 0 ".
    EXPECT_EQ(server.NoOfServerNames, 0);
    // A count of 0 goes with a null pointer, so no empty block is allocated that someone would
    // have to free.
    EXPECT_EQ(server.ServerNames, nullptr);
    EXPECT_EQ(server.NoOfDiscoveryUrls, 0);
    // The constructor's default is 2, not 0, and the copy must keep it. The table expects the same
    // 2 in the text of a new UaRegisteredServer.
    EXPECT_EQ(server.ServerType, 2);
    EXPECT_EQ(server.IsOnline, 0);
    OpcUa_RegisteredServer_Clear(&server);
}

// Works on the header's payload pointers directly. Setting the payload it already holds or a null
// pointer must change nothing, and setting another payload must share it rather than copy it.
// Pointers and reference counts are compared, because equal values would not tell sharing from
// copying.
TEST_F(MemberStackTest, TheRequestHeaderSharesThePayloadsItIsGiven)
{
    // The pointer leads to the same object that the script calls h, so a change made through it
    // can be read back by a script. The variable h also keeps the object referenced while the test
    // uses the raw pointer.
    auto* header = qscriptvalue_cast<UaRequestHeaderClass*>(eval(QStringLiteral("var h = new UaRequestHeader(); h")));
    ASSERT_NE(header, nullptr);
    // Kept as the identity to compare with later. The test takes no reference of its own here, so
    // it relies on the header to keep this payload alive.
    UaNodeIdPrivate* token = header->getAuthenticationTokenPrivate();
    // Sets the payload the header already holds. A setter that dropped the old reference before
    // taking the new one could free the payload at this point and then go on using it.
    header->setAuthenticationTokenPrivate(token);
    // A null payload is ignored, so the header keeps its token. This matches the script side,
    // where assigning null to AuthenticationToken throws a TypeError.
    header->setAuthenticationTokenPrivate(nullptr);
    // The same null call for the timestamp, which has a setter of its own and so needs its own
    // guard.
    header->setTimestampPrivate(nullptr);
    // Compares addresses, not values: the token must be the very payload from before both calls,
    // not an equal one made in its place.
    EXPECT_EQ(header->getAuthenticationTokenPrivate(), token);

    // The session's own token: the header shares it from now on.
    UaNodeIdClass sessionToken;
    // From here on the handle and the header refer to one payload. The handle is a local variable
    // and goes away at the end of the test, so the header needs its own reference to the payload.
    header->setAuthenticationTokenPrivate(sessionToken);
    // The number is set after the handover on purpose of the check: a header that had copied the
    // token would still hold the earlier value.
    sessionToken.setIdentifierNumeric(42);
    // Read through the script, which proves that the change made on the C++ handle reaches h as
    // well.
    EXPECT_EQ(text(QStringLiteral("h.AuthenticationToken")), QStringLiteral("i=42"));
    // A new timestamp that only the header holds.
    auto* now = new UaDateTimePrivate();
    now->setTicks(10000000);
    // The header becomes the holder of the raw payload, so the test must not delete it afterwards.
    header->setTimestampPrivate(now);
    // A count of 1 means the header is the sole holder. With 2, the payload would outlive the
    // header and leak; with 0, nobody would be recorded as its holder.
    EXPECT_EQ(now->refCount(), 1);
    // The getter returns the address that was passed in, so the timestamp was shared and not
    // copied.
    EXPECT_EQ(header->getTimestampPrivate(), now);
}

// Takes a security token and then an array of policies through C and back. It sets copying, which
// leaves the source as it was, against attaching, which empties the source and takes over its
// contents.
TEST_F(MemberStackTest, TokensAndPolicyArraysComeBackFromTheStack)
{
    // The four fields get different values, so two fields swapped in the copy would be noticed.
    eval(QStringLiteral("var t = new UaChannelSecurityToken(); t.ChannelId = 1; t.TokenId = 2; t.RevisedLifetime = 3;"
                        "t.CreatedAt.addSeconds(4)"));
    OpcUa_ChannelSecurityToken token;
    OpcUa_ChannelSecurityToken_Initialize(&token);
    ASSERT_EQ(payload(QStringLiteral("t"))->copyToC(&token), OpcUa_Good);
    // Built from the C record, which keeps its values and can be used again for attach() below.
    UaChannelSecurityTokenPrivate copy(token);
    // Compares the payload built from C with the script's own, so a field lost on either leg of
    // the trip makes this fail.
    EXPECT_TRUE(copy.sameFields(*payload(QStringLiteral("t"))));
    // Attaching takes the values over and resets the record, so it has to come after the steps
    // that still read the token.
    copy.attach(token);
    // The record held 1 before attach(), so 0 shows that it was reset. The two checks that follow
    // do the same for 2 and 3.
    EXPECT_EQ(token.ChannelId, 0u);
    EXPECT_EQ(token.TokenId, 0u);
    EXPECT_EQ(token.RevisedLifetime, 0u);
    // The time is held in two halves. Their bitwise OR is 0 only when both halves are 0, so one
    // check covers the whole value.
    EXPECT_EQ(token.CreatedAt.dwLowDateTime | token.CreatedAt.dwHighDateTime, 0u);

    // Two user token policies taken over from a C array.
    int count = 2;
    // The block comes from the stack's allocator because the array takes it over below, and it has
    // to be released by the matching function.
    auto* policies = static_cast<OpcUa_UserTokenPolicy*>(OpcUa_Memory_Alloc(2 * sizeof(OpcUa_UserTokenPolicy)));
    for (int i = 0; i < count; ++i)
    {
        // The allocator returns raw memory. Without this step the string fields would hold stray
        // pointers when a text is attached or the element is cleared.
        OpcUa_UserTokenPolicy_Initialize(&policies[i]);
        // Gives the elements types 1 and 2, so the expected text also shows that their order is
        // kept.
        policies[i].TokenType = i + 1;
    }
    // Copies the literal, so the element owns memory that can be freed. Just the second element
    // gets a PolicyId, and the first one shows how an unset text is printed.
    OpcUa_String_AttachCopy(&policies[1].PolicyId, "user");
    UaUserTokenPolicysClass array;
    // Both arguments are taken by reference, since attach() resets the caller's variables as well
    // as taking the block.
    array.attach(count, policies);
    // With the count at 0, a later loop over it would do nothing. For that reason the cleanup at
    // the end uses the number 2 and not count.
    EXPECT_EQ(count, 0);
    // The null pointer marks that the block has changed hands, so the test doesn't clear or free
    // policies itself.
    EXPECT_EQ(policies, nullptr);
    // The "|" between the elements comes from the array's own toString(). Type 1 with an empty
    // PolicyId comes first, then type 2 with "user", as they were filled in.
    EXPECT_EQ(array.toString(), QStringLiteral("Size: 2 [0] = PolicyId: , TokenType: 1, IssuedTokenType: , IssuerEndpointUrl: , "
                                               "SecurityPolicyUri: |[1] = PolicyId: user, TokenType: 2, IssuedTokenType: , "
                                               "IssuerEndpointUrl: , SecurityPolicyUri: "));
    // And back: a new C block the caller owns.
    OpcUa_UserTokenPolicy* out = nullptr;
    // Allocates a new block and stores its address in out. ASSERT is needed because the next line
    // reads out[1], which must not happen when the copy failed and out is still null.
    ASSERT_EQ(array.copyTo(&out), OpcUa_Good);
    EXPECT_STREQ(OpcUa_String_GetRawString(&out[1].PolicyId), "user");
    // Each element is cleared before the block is freed, since the elements hold the pointers to
    // their strings. Freeing the block first would lose them.
    for (int i = 0; i < 2; ++i)
        OpcUa_UserTokenPolicy_Clear(&out[i]);
    // Releases the block itself with the counterpart of the stack's allocator. The array keeps its
    // own contents and isn't affected.
    OpcUa_Memory_Free(out);
}
} // namespace

namespace
{
using MemberPropertyTest = StructTest;

// Checks the type under which a property is declared, which the text of a value doesn't show: an
// enumeration and a plain number both print as a number.
TEST_F(MemberPropertyTest, EnumerationFieldsAreTypedByTheirHolders)
{
    // Each row names a class, a property and the expected type, with enumerations written with the
    // class that holds them. The last three rows are plain numbers for contrast. RequestHandle
    // stays uint while ReturnDiagnostics in the same header has a mask type. SecurityLevel is a
    // uchar, although its saved form takes four bytes: 255 is written as 000000ff.
    const PropertyTypeRow rows[] = {
        {"UaApplicationDescription", "ApplicationType", "UaApplicationType::ApplicationType"},
        {"UaEndpointDescription", "SecurityMode", "UaMessageSecurityMode::MessageSecurityMode"},
        {"UaUserTokenPolicy", "TokenType", "UaUserTokenType::UserTokenType"},
        {"UaSupportedProfile", "ComplianceLevel", "UaComplianceLevel::ComplianceLevel"},
        {"UaRegisteredServer", "ServerType", "UaApplicationType::ApplicationType"},
        {"UaOpenSecureChannelRequest", "RequestType", "UaSecurityTokenRequestType::SecurityTokenRequestType"},
        {"UaRequestHeader", "ReturnDiagnostics", "UaDiagnosticsMask::DiagnosticsMask"},
        {"UaRequestHeader", "RequestHandle", "uint"},
        {"UaEndpointDescription", "SecurityLevel", "uchar"},
        {"UaCreateSessionRequest", "RequestedSessionTimeout", "double"},
    };
    checkPropertyTypes(rows);
    // A script can assign the named constant and reads it back as its number, 3. The type doesn't
    // limit the range: table rows set SecurityMode to 7 and get 7 back.
    EXPECT_EQ(text(QStringLiteral("var e = new UaEndpointDescription(); e.SecurityMode = MessageSecurityMode.SignAndEncrypt;"
                                  "e.SecurityMode")),
              QStringLiteral("3"));
}
} // namespace
