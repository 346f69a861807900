/*  Read the Value attribute of every configured scalar variable in one
    request. Until the Read service exists the test records the request. */
include("library/Base/serverSettings.js");

var nodeIds = configuredScalars();
if (nodeIds.length === 0)
    addSkipped("No scalar variables are configured below /Server Test/NodeIds/Static/Scalar");
else
    addLog("Would read the Value attribute of " + nodeIds.length + " variables: " + nodeIds.join(", "));
