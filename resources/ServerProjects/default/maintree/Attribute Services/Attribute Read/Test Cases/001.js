/*  Read the Value attribute of a scalar variable: the read must be good and
    the value present. Skipped while its setting is not configured. */
if (readSession === null) {
    addSkipped("The unit has no session");
} else {
    var nodeId = configuredNodeId("/Server Test/NodeIds/Static/Scalar/Int32");
    if (nodeId !== null) {
        var results = readValues(readSession, [nodeId]);
        if (results !== null) {
            if (!results[0].StatusCode.isGood())
                addError("Reading " + nodeId + " gave " + results[0].StatusCode.toString());
            else
                addLog("Read " + nodeId + ": " + results[0].Value.toString());
        }
    }
}
