#ifndef QVOGLOBALS_H
#define QVOGLOBALS_H

#include <QString>

// Names shared by the whole program; no part spells them itself.

// Folders and scripts inside a project directory.
extern const QString g_strLibraryFolder;
extern const QString g_strMainTreeFolder;
extern const QString g_strRunOnceFolder;
extern const QString g_strBeforeTestScript;
extern const QString g_strAfterTestScript;
extern const QString g_strDefaultProfile;
// Text form of result timestamps.
extern const QString g_strTimestampFormat;

// Keys of the project settings that the program itself reads.
extern const QString g_strKeyServerUrl;
extern const QString g_strKeyTrustListLocation;
extern const QString g_strKeyRevocationListLocation;
extern const QString g_strKeyClientCertificate;
extern const QString g_strKeyClientPrivateKey;
extern const QString g_strKeyDefaultTimeoutHint;
extern const QString g_strKeyMaxResponseMessageSize;
extern const QString g_strKeyRequestedSessionTimeout;
extern const QString g_strKeyUserAuthenticationPolicy;
extern const QString g_strKeyLoginName;
extern const QString g_strKeyLoginPassword;
extern const QString g_strKeyMessageSecurityMode;
extern const QString g_strKeySecurityPolicyUri;
extern const QString g_strKeyNetworkTimeout;
extern const QString g_strKeyUnderlyingServerUrl;
extern const QString g_strKeyEndpointUrl;
extern const QString g_strKeyEditorFontFamily;
extern const QString g_strKeyEditorFontSize;
extern const QString g_strKeyEditorWordWrap;
extern const QString g_strKeySuppressLogEntries;
extern const QString g_strKeySuppressTimestamps;
extern const QString g_strKeySuppressLogError;
extern const QString g_strKeySuppressLogWarning;
extern const QString g_strKeyNamespaceArray;

#endif // QVOGLOBALS_H
