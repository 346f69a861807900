/*  Texts a script leaves unset, copies or sets to "" reach the server as
    null strings: a ReadValueId whose IndexRange was never set, a copy of it
    made field by field and one whose IndexRange is "" each read the whole
    array, and a WriteValue built from the copy the same way writes it. */
include("library/Base/serverSettings.js");
include("library/Base/session.js");

var arrayNode = "ns=1;s=Kelvo.Int32Array";
var arrayValues = [1, 2, 3, -4];

function readValueIds(list)
{
    var ids = new UaReadValueIds();
    ids.length = list.length;
    for (var i = 0; i < list.length; ++i)
        ids[i] = list[i];
    return ids;
}

var channel = openChannel();
var session = channel !== null ? openSession(channel) : null;
if (session !== null) {
    var unset = new UaReadValueId();
    unset.NodeId = UaNodeId.fromString(arrayNode);
    unset.AttributeId = 13;

    var copy = new UaReadValueId();
    copy.NodeId = unset.NodeId;
    copy.AttributeId = unset.AttributeId;
    copy.IndexRange = unset.IndexRange;
    copy.DataEncoding = unset.DataEncoding;
    if (!copy.equals(unset))
        addError("The copy differs from the ReadValueId it was copied from");

    var emptied = new UaReadValueId();
    emptied.NodeId = UaNodeId.fromString(arrayNode);
    emptied.AttributeId = 13;
    emptied.IndexRange = "";

    var names = ["unset", "copied", "empty"];
    var read = new UaReadRequest();
    fillRequestHeader(read.RequestHeader, session);
    read.NodesToRead = readValueIds([unset, copy, emptied]);
    var response = new UaReadResponse();
    var status = session.read(read, response);
    if (!isGood(status) || !isGood(response.ResponseHeader.ServiceResult)) {
        addError("Read failed: " + status.toString() + ", service result " +
                 response.ResponseHeader.ServiceResult.toString());
    } else {
        for (var i = 0; i < names.length; ++i) {
            var result = response.Results[i];
            var size = result.Value.getArraySize();
            addLog("IndexRange " + names[i] + ": " + result.StatusCode.toString() + ", " + size + " values");
            if (!result.StatusCode.isGood() || size !== arrayValues.length)
                addError("IndexRange " + names[i] + " read " + size + " values, not " + arrayValues.length);
        }
    }

    var write = new UaWriteRequest();
    fillRequestHeader(write.RequestHeader, session);
    var value = new UaWriteValue();
    value.NodeId = copy.NodeId;
    value.AttributeId = copy.AttributeId;
    value.IndexRange = copy.IndexRange;
    var numbers = new UaInt32s();
    numbers.length = arrayValues.length;
    for (var j = 0; j < arrayValues.length; ++j)
        numbers[j] = arrayValues[j];
    var variant = new UaVariant();
    variant.setInt32Array(numbers);
    value.Value.Value = variant;
    var values = new UaWriteValues();
    values.length = 1;
    values[0] = value;
    write.NodesToWrite = values;
    var written = new UaWriteResponse();
    status = session.write(write, written);
    if (!isGood(status) || !isGood(written.ResponseHeader.ServiceResult)) {
        addError("Write failed: " + status.toString() + ", service result " +
                 written.ResponseHeader.ServiceResult.toString());
    } else {
        addLog("Write of the copied IndexRange: " + written.Results[0].toString());
        if (!written.Results[0].isGood())
            addError("Writing with the copied IndexRange gave " + written.Results[0].toString());
    }
    closeSession(session);
}
if (channel !== null)
    channel.disconnect();
