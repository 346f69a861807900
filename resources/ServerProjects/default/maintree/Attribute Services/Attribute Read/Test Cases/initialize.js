/*  Prepares the unit "Attribute Read".
    Opening the session arrives with the session services; until then the
    unit records what it would do. */
include("library/Base/serverSettings.js");

addLog("Would open a session to " + serverUrl() + " for the unit's test cases");
