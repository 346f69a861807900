/*  Open and close an anonymous session with the configured security.
    The session services arrive with the script client services; until then
    the test records the session it would open. */
include("library/Base/serverSettings.js");

var mode = readSetting("/Server Test/Secure Channel/MessageSecurityMode");
var policy = readSetting("/Server Test/Secure Channel/RequestedSecurityPolicyUri");
addLog("Would open an anonymous session on " + serverUrl() + " (security mode " + mode + ", policy " + policy + ")");
