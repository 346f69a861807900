/*  Read the Value attribute of every configured scalar variable in one
    request: one good result per node, in the order asked. A setting not
    configured is left out with a Skipped finding that names it. */
if (readSession === null) {
    addSkipped("The unit has no session");
} else {
    var nodeIds = configuredScalars();
    if (nodeIds.length > 0) {
        var results = readValues(readSession, nodeIds);
        if (results !== null) {
            for (var i = 0; i < nodeIds.length; ++i) {
                if (!results[i].StatusCode.isGood())
                    addError("Reading " + nodeIds[i] + " gave " + results[i].StatusCode.toString());
            }
            addLog("Read " + nodeIds.length + " variables in one request");
        }
    }
}
