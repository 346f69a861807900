/*  GetEndpoints without filters: the server must return at least one
    endpoint, and every endpoint must name a URL and a security policy. */
include("library/Base/serverSettings.js");
include("library/Base/session.js");

var channel = openChannel();
if (channel !== null) {
    var response = getEndpoints(channel);
    if (response !== null) {
        var endpoints = response.Endpoints;
        if (endpoints.length === 0)
            addError("The server returned no endpoints");
        for (var i = 0; i < endpoints.length; ++i) {
            if (endpoints[i].EndpointUrl === "")
                addError("Endpoint " + i + " names no URL");
            if (endpoints[i].SecurityPolicyUri === "")
                addError("Endpoint " + i + " names no security policy");
        }
        addLog("The server returned " + endpoints.length + " endpoints");
    }
    channel.disconnect();
}
