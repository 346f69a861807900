/*  Answer GetEndpoints with no endpoints: a client must report that it
    cannot connect instead of connecting anyway. */
include("library/Base/clientSettings.js");

addHook(GetEndpointsResponseId, function (request, response) {
    // Script arrays shrink through their size.
    response.Endpoints.size = 0;
    addLog("GetEndpoints for \"" + request.EndpointUrl + "\" answered without endpoints");
});
print("GetEndpoints calls at " + endpointUrl() + " now get no endpoints; check the client's reaction");
