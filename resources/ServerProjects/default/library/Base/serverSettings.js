/*  The settings every server test reads, in one place.
    Included once per run: include("library/Base/serverSettings.js"). */

function serverUrl()
{
    return readSetting("/Server Test/Server URL").toString();
}

// The NodeId texts configured below "/Server Test/NodeIds/Static/Scalar".
function configuredScalars()
{
    var names = ["Boolean", "Int32", "Double", "String"];
    var nodeIds = [];
    for (var i = 0; i < names.length; i++) {
        var setting = readSetting("/Server Test/NodeIds/Static/Scalar/" + names[i]);
        if (setting !== undefined && setting.toString() !== "")
            nodeIds.push(setting.toString());
    }
    return nodeIds;
}
