/*  GetEndpoints without filters: the server must return at least one
    endpoint, and every endpoint's URL must name the server.
    The discovery services arrive with the script client services; until
    then the test records the request it would send. */
include("library/Base/serverSettings.js");

addLog("Would call GetEndpoints on " + serverUrl() + " and check the returned endpoints");
