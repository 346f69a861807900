// A real server behind kelvo's proxy that takes every service request and
// answers none: it speaks UA TCP by hand with security None, acknowledges a
// Hello, opens the channels it is asked for, and holds every message that
// comes on them until a client closes its channel or the server is killed.
// Prints one JSON line per step. Used by tests/interop/app_clientproject_peer.
//
//     node holding_server.js <port> [--refuse <step>:<how> | --refuse ack:small]
//
// Steps: "ready" once it listens on 127.0.0.1:<port>; "held" with the count
// of the requests it holds, each time one more came whole; "closed" with
// the count of the connections that ended, each time one more did, after
// all it had received on it; "refused" with the count of the connections
// it refused.
//
// --refuse makes it a real server that refuses every connection at one step:
// <step> is "hello" (the Hello), "open" (the OpenSecureChannel request) or
// "call" (the first service request on an open channel);
// <how> is "close" (the connection is closed without a word), "silent"
// (nothing is answered and the connection stays, as with a real server too
// busy to answer) or
// "error:<bytes>" (an Error message, BadTcpServerTooBusy, whose reason is
// <bytes> bytes of "R", then the connection is closed), or
// "error:<bytes>:invalid" (the same with <bytes> bytes 0xFF, no UTF-8), or
// "error:controls" (the same with CONTROL_REASON, words that would drive a
// terminal and forge lines where they were written as they came). "ack:small" answers
// every Hello with an Acknowledge whose buffers are too small for any chunk
// (8 bytes) and leaves the connection for the client to close.
"use strict";
const net = require("node:net");
const { print } = require("./proxy_none_client.js");
const { uint32, uaString, message, cursor } = require("./proxy_raw_client.js");

const NONE_POLICY = "http://opcfoundation.org/UA/SecurityPolicy#None";
// Long enough that no renewal comes while a test runs.
const TOKEN_LIFETIME_MS = 3600000;

let nextChannelId = 1;
let held = 0;
let closed = 0;

function dateTimeNow() {
    const timestamp = Buffer.alloc(8);
    timestamp.writeBigUInt64LE(BigInt(Date.now()) * 10000n + 116444736000000000n);
    return timestamp;
}

// The sequence header and the request handle of an OpenSecureChannel
// request: what its answer echoes.
function openRequestOf(body) {
    const read = cursor(body);
    read.take(4); // secure channel id
    read.skipString(); // policy
    read.skipString(); // sender certificate
    read.skipString(); // receiver thumbprint
    read.take(4); // sequence number
    const requestId = read.uint32();
    read.skipNodeId(); // OpenSecureChannelRequest
    read.skipNodeId(); // authentication token
    read.take(8); // timestamp
    return { requestId, requestHandle: read.uint32() };
}

function openResponse(channelId, request) {
    return message("OPN", Buffer.concat([
        uint32(channelId),
        uaString(NONE_POLICY),
        uint32(0xffffffff), // sender certificate
        uint32(0xffffffff), // receiver thumbprint
        uint32(1), // sequence number
        uint32(request.requestId),
        Buffer.from([0x01, 0x00, 0xc1, 0x01]), // OpenSecureChannelResponse, binary (449)
        dateTimeNow(),
        uint32(request.requestHandle),
        uint32(0), // service result
        Buffer.from([0x00]), // no diagnostics
        uint32(0), // string table
        Buffer.from([0x00, 0x00, 0x00]), // additional header
        uint32(0), // server protocol version
        uint32(channelId),
        uint32(1), // token id
        dateTimeNow(),
        uint32(TOKEN_LIFETIME_MS),
        uint32(0) // server nonce: empty
    ]));
}

function acknowledge(bufferSize) {
    return message("ACK", Buffer.concat([uint32(0), uint32(bufferSize), uint32(bufferSize), uint32(0), uint32(0)]));
}

// A window title, a cleared screen and a colour, a line overwritten, a line
// of its own, zero bytes, a C1 control (CSI), DEL, a backslash, a tab, a
// right-to-left override that shows what follows reversed, a zero width
// space and a byte order mark (tests/support/controlwords.h holds the same
// for the tests).
const CONTROL_REASON = "\u001b]0;TITLE\u0007\u001b[2J\u001b[31mred\r kelvo: OVERWRITTEN\nError: a line of its own"
    + "\u0000nul inside\u0000 C1 \u009b31m DEL\u007f back\\slash tab\tend"
    + " rlo\u202e dooG zwsp\u200b bom\ufeff.";

// BadTcpServerTooBusy with a reason of the given size in bytes, or with
// CONTROL_REASON.
function errorMessage(reasonBytes, invalid, controls) {
    const reason = controls ? uaString(CONTROL_REASON)
        : invalid ? Buffer.concat([uint32(reasonBytes), Buffer.alloc(reasonBytes, 0xff)])
                  : uaString("R".repeat(reasonBytes));
    return message("ERR", Buffer.concat([uint32(0x807d0000), reason]));
}

let refusedStep = "";
let refusal = null;
let closes = true;
let refused = 0;

function refuse(socket) {
    if (refusal !== null)
        socket.write(refusal);
    if (closes)
        socket.end();
    print("refused", { count: ++refused });
}

function serve(socket) {
    let pending = Buffer.alloc(0);
    const channelId = nextChannelId++;
    socket.on("data", (data) => {
        pending = Buffer.concat([pending, data]);
        while (pending.length >= 8 && pending.length >= pending.readUInt32LE(4)) {
            const size = pending.readUInt32LE(4);
            const type = pending.toString("ascii", 0, 3);
            const final = pending.toString("ascii", 3, 4) === "F";
            const body = pending.subarray(8, size);
            pending = pending.subarray(size);
            if (type === refusedStep) {
                pending = Buffer.alloc(0);
                refuse(socket);
                return;
            }
            if (type === "HEL") {
                socket.write(acknowledge(65536));
            } else if (type === "OPN") {
                socket.write(openResponse(channelId, openRequestOf(body)));
            } else if (type === "CLO") {
                socket.destroy();
            } else if (type === "MSG" && final) {
                print("held", { count: ++held });
            }
        }
    });
    socket.on("error", () => socket.destroy());
    socket.on("close", () => print("closed", { count: ++closed }));
}

function parseRefusal(option) {
    if (option === "ack:small") {
        refusedStep = "HEL";
        refusal = acknowledge(8);
        closes = false;
        return true;
    }
    const match = /^(hello|open|call):(close|silent|error:(?:(\d+)(:invalid)?|(controls)))$/.exec(option || "");
    if (!match)
        return false;
    refusedStep = { hello: "HEL", open: "OPN", call: "MSG" }[match[1]];
    refusal = match[2] === "close" || match[2] === "silent" ? null
        : errorMessage(Number(match[3]), match[4] !== undefined, match[5] !== undefined);
    closes = match[2] !== "silent";
    return true;
}

const usable = process.argv.length === 3
    || (process.argv.length === 5 && process.argv[3] === "--refuse" && parseRefusal(process.argv[4]));
if (!usable) {
    process.stderr.write("usage: holding_server.js <port> [--refuse hello|open|call:close|silent|error:<bytes>[:invalid]|error:controls | --refuse ack:small]\n");
    process.exit(2);
}
const server = net.createServer(serve);
server.listen(Number(process.argv[2]), "127.0.0.1", () => print("ready", {}));
