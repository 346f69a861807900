/*
 * Defines the strings that name project folders, scripts and settings keys, one object each for
 * the whole program. The header has to be included here: a const at namespace scope is local to
 * its file unless an extern declaration was seen first. Static initialisers in other files should
 * not read these strings, because the construction order between files is not fixed.
 */
#include "qvoglobals.h"

// Plain literals: no constant depends on another's construction order.
const QString g_strLibraryFolder = QStringLiteral("library");
const QString g_strMainTreeFolder = QStringLiteral("maintree");
// Repeats the library folder's name, so a change to that name has to be made here too.
const QString g_strRunOnceFolder = QStringLiteral("library/RunOnce");
const QString g_strBeforeTestScript = QStringLiteral("beforeTest.js");
const QString g_strAfterTestScript = QStringLiteral("afterTest.js");
const QString g_strDefaultProfile = QStringLiteral("Standard");
// MM is the month and mm the minute, HH counts to 23, and zzz pads milliseconds to three digits: 5
// ms after 14:03:09 gives "14:03:09.005". With the largest unit first, sorting the texts also
// sorts by time.
const QString g_strTimestampFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

// The keys are paths with a leading slash, and the spaces within a part belong to the key. They
// must match the settings' spelling exactly.
const QString g_strKeyServerUrl = QStringLiteral("/Server Test/Server URL");
const QString g_strKeyTrustListLocation = QStringLiteral("/Advanced/Certificates/CertificateTrustListLocation");
const QString g_strKeyRevocationListLocation = QStringLiteral("/Advanced/Certificates/CertificateRevocationListLocation");
const QString g_strKeyClientCertificate = QStringLiteral("/Advanced/Certificates/ClientCertificate");
const QString g_strKeyClientPrivateKey = QStringLiteral("/Advanced/Certificates/ClientPrivateKey");
const QString g_strKeyDefaultTimeoutHint = QStringLiteral("/Server Test/Session/DefaultTimeoutHint");
const QString g_strKeyMaxResponseMessageSize = QStringLiteral("/Server Test/Session/MaxResponseMessageSize");
const QString g_strKeyRequestedSessionTimeout = QStringLiteral("/Server Test/Session/RequestedSessionTimeout");
const QString g_strKeyUserAuthenticationPolicy = QStringLiteral("/Server Test/Session/UserAuthenticationPolicy");
// Both login keys end in "Granted1", which the constants' names leave out.
const QString g_strKeyLoginName = QStringLiteral("/Server Test/Session/LoginNameGranted1");
// The path of the setting, not a password itself.
const QString g_strKeyLoginPassword = QStringLiteral("/Server Test/Session/LoginPasswordGranted1");
const QString g_strKeyMessageSecurityMode = QStringLiteral("/Server Test/Secure Channel/MessageSecurityMode");
// The key's last part begins with "Requested", unlike the constant's name.
const QString g_strKeySecurityPolicyUri = QStringLiteral("/Server Test/Secure Channel/RequestedSecurityPolicyUri");
const QString g_strKeyNetworkTimeout = QStringLiteral("/Server Test/Secure Channel/NetworkTimeout");
// This key and the next lie under "Client Test", apart from the server settings above.
const QString g_strKeyUnderlyingServerUrl = QStringLiteral("/Client Test/Underlying Server URL");
const QString g_strKeyEndpointUrl = QStringLiteral("/Client Test/Endpoint URL");
const QString g_strKeyEditorFontFamily = QStringLiteral("/Advanced/Test Tool/Editor/Font Family");
const QString g_strKeyEditorFontSize = QStringLiteral("/Advanced/Test Tool/Editor/Font Size");
const QString g_strKeyEditorWordWrap = QStringLiteral("/Advanced/Test Tool/Editor/Word Wrap");
// The four suppress keys sit directly under "Test Tool", not in its "Editor" branch.
const QString g_strKeySuppressLogEntries = QStringLiteral("/Advanced/Test Tool/SuppressLogEntries");
const QString g_strKeySuppressTimestamps = QStringLiteral("/Advanced/Test Tool/SuppressTimestamps");
const QString g_strKeySuppressLogError = QStringLiteral("/Advanced/Test Tool/SuppressLogError");
const QString g_strKeySuppressLogWarning = QStringLiteral("/Advanced/Test Tool/SuppressLogWarning");
const QString g_strKeyNamespaceArray = QStringLiteral("/Advanced/NodeIds/NamespaceArray");
