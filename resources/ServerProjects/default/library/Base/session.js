/*  Channel and session helpers the server tests share.
    Include after serverSettings.js: include("library/Base/session.js"). */

function isGood(status)
{
    return status.isGood();
}

// A channel to the configured server with the configured security; null
// (and an error result) when it cannot be opened. Secured modes need the
// project's certificates, which these tests leave to the secured test units.
function openChannel()
{
    var mode = Number(readSetting("/Server Test/Secure Channel/MessageSecurityMode"));
    if (mode !== 1) {
        addSkipped("The configured security mode " + mode + " needs certificates: the basic tests use mode None");
    }
    var channel = new UaChannel();
    channel.MessageSecurityMode = 1;
    channel.RequestedSecurityPolicyUri = 0;
    channel.NetworkTimeout = Number(readSetting("/Server Test/Secure Channel/NetworkTimeout"));
    var status = channel.connect(serverUrl());
    if (!isGood(status)) {
        addError("Cannot connect to " + serverUrl() + ": " + status.toString());
        return null;
    }
    return channel;
}

function timeoutHint()
{
    return Number(readSetting("/Server Test/Session/DefaultTimeoutHint"));
}

// Every request these tests send gets its header here: the current UTC time
// (strict servers refuse a request without it), a new request handle, the
// configured timeout hint and the session's authentication token. A request
// outside a session, such as discovery, names its channel instead: the header
// then comes from a session object that is never created and has no token.
function fillRequestHeader(header, sessionOrChannel)
{
    var session = sessionOrChannel;
    if (typeof session.buildRequestHeader !== "function")
        session = new UaSession(sessionOrChannel);
    session.DefaultTimeoutHint = timeoutHint();
    session.buildRequestHeader(header);
}

function getEndpoints(channel)
{
    var request = new UaGetEndpointsRequest();
    fillRequestHeader(request.RequestHeader, channel);
    request.EndpointUrl = serverUrl();
    var response = new UaGetEndpointsResponse();
    var status = new UaDiscovery(channel).getEndpoints(request, response);
    if (!isGood(status) || !isGood(response.ResponseHeader.ServiceResult)) {
        addError("GetEndpoints failed: " + status.toString() + ", service result " +
                 response.ResponseHeader.ServiceResult.toString());
        return null;
    }
    return response;
}

function randomNonce()
{
    var nonce = "0x";
    for (var i = 0; i < 32; ++i)
        nonce += (0x100 + Math.floor(Math.random() * 256)).toString(16).substring(1);
    return UaByteString.fromHexString(nonce);
}

function anonymousPolicyId(endpoints)
{
    for (var i = 0; i < endpoints.length; ++i) {
        var tokens = endpoints[i].UserIdentityTokens;
        for (var j = 0; j < tokens.length; ++j)
            if (tokens[j].TokenType == 0)
                return tokens[j].PolicyId;
    }
    return null;
}

// An activated anonymous session on the channel, or null (with an error
// result) when the server refuses it.
function openSession(channel)
{
    var session = new UaSession(channel);

    var create = new UaCreateSessionRequest();
    fillRequestHeader(create.RequestHeader, session);
    create.EndpointUrl = serverUrl();
    create.SessionName = "kelvo default project";
    create.RequestedSessionTimeout = Number(readSetting("/Server Test/Session/RequestedSessionTimeout"));
    create.ClientDescription.ApplicationUri = "urn:kelvo:default-project";
    create.ClientDescription.ApplicationType = 1;
    create.ClientNonce = randomNonce();
    var created = new UaCreateSessionResponse();
    var status = session.createSession(create, created);
    if (!isGood(status) || !isGood(created.ResponseHeader.ServiceResult)) {
        addError("CreateSession failed: " + status.toString() + ", service result " +
                 created.ResponseHeader.ServiceResult.toString());
        return null;
    }

    var policyId = anonymousPolicyId(created.ServerEndpoints);
    if (policyId === null) {
        addError("The server offers no anonymous login");
        return null;
    }
    var activate = new UaActivateSessionRequest();
    fillRequestHeader(activate.RequestHeader, session);
    var token = new UaAnonymousIdentityToken();
    token.PolicyId = policyId;
    var identity = new UaExtensionObject();
    identity.setAnonymousIdentityToken(token);
    activate.UserIdentityToken = identity;
    var activated = new UaActivateSessionResponse();
    status = session.activateSession(activate, activated);
    if (!isGood(status) || !isGood(activated.ResponseHeader.ServiceResult)) {
        addError("ActivateSession failed: " + status.toString() + ", service result " +
                 activated.ResponseHeader.ServiceResult.toString());
        return null;
    }
    return session;
}

function closeSession(session)
{
    var request = new UaCloseSessionRequest();
    fillRequestHeader(request.RequestHeader, session);
    request.DeleteSubscriptions = true;
    var response = new UaCloseSessionResponse();
    var status = session.closeSession(request, response);
    if (!isGood(status) || !isGood(response.ResponseHeader.ServiceResult))
        addError("CloseSession failed: " + status.toString() + ", service result " +
                 response.ResponseHeader.ServiceResult.toString());
}

// The Value attributes of the NodeId texts, as the read's DataValues; null
// (with an error result) when the Read fails as a whole.
function readValues(session, nodeIdTexts)
{
    var request = new UaReadRequest();
    fillRequestHeader(request.RequestHeader, session);
    var ids = new UaReadValueIds();
    ids.length = nodeIdTexts.length;
    for (var i = 0; i < nodeIdTexts.length; ++i) {
        var id = new UaReadValueId();
        id.NodeId = UaNodeId.fromString(nodeIdTexts[i]);
        id.AttributeId = 13;
        ids[i] = id;
    }
    request.NodesToRead = ids;
    var response = new UaReadResponse();
    var status = session.read(request, response);
    if (!isGood(status) || !isGood(response.ResponseHeader.ServiceResult)) {
        addError("Read failed: " + status.toString() + ", service result " +
                 response.ResponseHeader.ServiceResult.toString());
        return null;
    }
    if (response.Results.length !== nodeIdTexts.length) {
        addError("Read returned " + response.Results.length + " results for " + nodeIdTexts.length + " nodes");
        return null;
    }
    return response.Results;
}
