/*  Large values of a server that sends its answers in chunks of 8 KB, the
    smallest legal size: a Read of each comes back whole and the channel
    goes on. */
include("library/Base/serverSettings.js");
include("library/Base/session.js");

var values = [["LargeByteString", 4 * 1024 * 1024], ["HugeByteString", 15 * 1024 * 1024]];

var channel = openChannel();
var session = channel !== null ? openSession(channel) : null;
if (session !== null) {
    for (var i = 0; i < values.length; ++i) {
        var node = "ns=1;s=Kelvo." + values[i][0];
        var read = new UaReadRequest();
        fillRequestHeader(read.RequestHeader, session);
        var ids = new UaReadValueIds();
        ids.length = 1;
        var id = new UaReadValueId();
        id.NodeId = UaNodeId.fromString(node);
        id.AttributeId = 13;
        ids[0] = id;
        read.NodesToRead = ids;
        var response = new UaReadResponse();
        var status = session.read(read, response);
        if (!isGood(status) || !isGood(response.ResponseHeader.ServiceResult)) {
            addError("Read of " + node + " failed: " + status.toString() + ", service result " +
                     response.ResponseHeader.ServiceResult.toString());
            continue;
        }
        var result = response.Results[0];
        var length = result.Value.toByteString().length;
        addLog("Read " + node + ": " + result.StatusCode.toString() + ", " + length + " bytes");
        if (!result.StatusCode.isGood() || length !== values[i][1])
            addError("Read " + length + " bytes of " + node + ", not " + values[i][1]);
    }
    closeSession(session);
}
if (channel !== null)
    channel.disconnect();
