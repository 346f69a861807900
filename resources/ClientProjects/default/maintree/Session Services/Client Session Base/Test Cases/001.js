/*  Record the sessions the client creates and activates. */
include("library/Base/clientSettings.js");

addHook(CreateSessionResponseId, function (request, response) {
    addLog("CreateSession \"" + request.SessionName + "\" with a timeout of " + request.RequestedSessionTimeout
           + " ms, revised to " + response.RevisedSessionTimeout + " ms");
});
addHook(ActivateSessionResponseId, function (request, response) {
    addLog("ActivateSession answered with " + response.ResponseHeader.ServiceResult);
});
print("Waiting for the client's sessions at " + endpointUrl());
