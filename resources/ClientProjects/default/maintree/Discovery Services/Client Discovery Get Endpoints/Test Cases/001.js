/*  Record the endpoints the client asks for and is given.
    Start this script, then let the client under test connect to the
    endpoint URL of the settings; each GetEndpoints call it makes is logged. */
include("library/Base/clientSettings.js");

addHook(GetEndpointsResponseId, function (request, response) {
    addLog("GetEndpoints for \"" + request.EndpointUrl + "\" answered with " + response.Endpoints.length + " endpoints");
});
print("Waiting for the client's GetEndpoints calls at " + endpointUrl());
