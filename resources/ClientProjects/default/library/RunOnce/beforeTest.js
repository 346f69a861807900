/*  Runs once before the selected test cases of a run. */
include("library/Base/clientSettings.js");

print("The client under test connects to " + endpointUrl() + ", forwarded to " + underlyingServerUrl());
