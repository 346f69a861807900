/*  Runs once before the selected test cases of a run. */
include("library/Base/serverSettings.js");

print("Testing the server at " + serverUrl());
addLog("Test run against the server at " + serverUrl());
