/*  The settings every client test reads, in one place.
    Included once per run: include("library/Base/clientSettings.js"). */

// The endpoint the tool opens for the client under test.
function endpointUrl()
{
    return readSetting("/Client Test/Endpoint URL").toString();
}

// The real server the client's requests are forwarded to.
function underlyingServerUrl()
{
    return readSetting("/Client Test/Underlying Server URL").toString();
}

// Response type ids of the hooks, the numeric ids of the standard's data types.
var GetEndpointsResponseId = 429;
var CreateSessionResponseId = 462;
var ActivateSessionResponseId = 468;
