/*  Prepares the unit "Attribute Read": one session for its test cases,
    closed again by cleanup.js. */
include("library/Base/serverSettings.js");
include("library/Base/session.js");

var readChannel = openChannel();
var readSession = readChannel !== null ? openSession(readChannel) : null;
