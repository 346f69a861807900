/*  Read the Value attribute of a scalar variable.
    The Read service arrives with the attribute services; until then the
    test records what it would read. */
include("library/Base/serverSettings.js");

var nodeId = readSetting("/Server Test/NodeIds/Static/Scalar/Int32");
addLog("Would read the Value attribute of " + nodeId + " from " + serverUrl());
