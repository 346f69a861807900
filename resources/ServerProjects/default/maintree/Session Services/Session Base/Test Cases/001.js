/*  Open, activate and close an anonymous session. */
include("library/Base/serverSettings.js");
include("library/Base/session.js");

var channel = openChannel();
if (channel !== null) {
    var session = openSession(channel);
    if (session !== null) {
        addLog("Anonymous session opened on " + serverUrl());
        closeSession(session);
    }
    channel.disconnect();
}
