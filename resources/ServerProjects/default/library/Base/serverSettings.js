/*  The settings every server test reads, in one place.
    Included once per run: include("library/Base/serverSettings.js"). */

function serverUrl()
{
    return readSetting("/Server Test/Server URL").toString();
}

// The NodeId text of a NodeId setting, or null when the test cannot use it:
// an empty setting is not configured (a Skipped finding names it), a text
// that is no NodeId an Error finding names.
function configuredNodeId(key)
{
    var setting = readSetting(key);
    var text = (setting === undefined || setting === null) ? "" : setting.toString();
    if (text === "") {
        addSkipped("The setting " + key + " is not configured");
        return null;
    }
    if (!UaNodeId.fromString(text)) {
        addError("The setting " + key + " holds \"" + text + "\", which is no NodeId");
        return null;
    }
    return text;
}

// The NodeId texts configured below "/Server Test/NodeIds/Static/Scalar";
// each one left out has its finding.
function configuredScalars()
{
    var names = ["Boolean", "Int32", "Double", "String"];
    var nodeIds = [];
    for (var i = 0; i < names.length; i++) {
        var nodeId = configuredNodeId("/Server Test/NodeIds/Static/Scalar/" + names[i]);
        if (nodeId !== null)
            nodeIds.push(nodeId);
    }
    return nodeIds;
}
