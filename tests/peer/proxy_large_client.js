// A client under test for kelvo's proxy server that sends one large
// WriteRequest without a session, by hand with security None: <writes>
// WriteValues, each holding a Variant array of <elements> empty DataValues
// (one byte each on the wire), in chunks of the size the proxy
// acknowledged. Prints "opened", then "answered" with what came back: the
// type ("MSG", "ERR" or "closed") and the status of an Error message (-1:
// none), then "done". Used by tests/interop/app_clientproject_peer.
//
//     node proxy_large_client.js <proxy endpoint URL> <writes> <elements>
"use strict";
const { print } = require("./proxy_none_client.js");
const { uint32, message, openSecureChannel, errorStatus, connectWithHello, run } = require("./proxy_raw_client.js");

// The channel and token the OpenSecureChannel response gives: its header
// names the channel, the token follows the response header.
function securityToken(body) {
    let at = 4;
    const skipCounted = () => {
        const length = body.readInt32LE(at);
        at += 4 + Math.max(length, 0);
    };
    skipCounted(); // policy URI
    skipCounted(); // sender certificate
    skipCounted(); // receiver thumbprint
    at += 8 + 4; // sequence header, type id (four-byte form)
    at += 8 + 4 + 4; // timestamp, request handle, service result
    at += 1; // service diagnostics: none
    const strings = body.readInt32LE(at);
    at += 4;
    for (let i = 0; i < strings; i++) {
        skipCounted();
    }
    at += 3 + 4; // additional header (null), server protocol version
    return { channelId: body.readUInt32LE(at), tokenId: body.readUInt32LE(at + 4) };
}

function writeRequestBody(writes, elements) {
    const timestamp = Buffer.alloc(8);
    timestamp.writeBigUInt64LE(BigInt(Date.now()) * 10000n + 116444736000000000n);
    const head = Buffer.concat([
        Buffer.from([0x01, 0x00, 0xa1, 0x02]), // WriteRequest, binary (673)
        Buffer.from([0x00, 0x00]), // authentication token: no session
        timestamp,
        uint32(7), // request handle
        uint32(0), // return diagnostics
        uint32(0xffffffff), // audit entry id
        uint32(60000), // timeout hint
        Buffer.from([0x00, 0x00, 0x00]), // additional header
        uint32(writes)
    ]);
    // Node 84 (two-byte form), the Value attribute, no index range, a
    // DataValue with a value: an array of DataValues, all empty.
    const value = Buffer.concat([
        Buffer.from([0x00, 0x54]),
        uint32(13),
        uint32(0xffffffff),
        Buffer.from([0x01, 0x97]),
        uint32(elements),
        Buffer.alloc(elements)
    ]);
    return Buffer.concat([head, ...Array(writes).fill(value)]);
}

// The body in MSG chunks of at most chunkSize bytes each.
function chunks(token, body, chunkSize) {
    const room = chunkSize - 8 - 16;
    const list = [];
    for (let at = 0, sequenceNumber = 2; at < body.length; at += room, sequenceNumber++) {
        const part = body.subarray(at, Math.min(at + room, body.length));
        const last = at + room >= body.length;
        const chunk = message("MSG", Buffer.concat([
            uint32(token.channelId), uint32(token.tokenId), uint32(sequenceNumber), uint32(2), part
        ]));
        chunk.write(last ? "F" : "C", 3, "ascii");
        list.push(chunk);
    }
    return list;
}

async function main(url, writes, elements) {
    const { socket, next, acknowledged } = await connectWithHello(url);
    if (acknowledged.type !== "ACK") {
        throw new Error(`no Acknowledge: ${acknowledged.type} ${errorStatus(acknowledged)}`);
    }
    // The size of the chunks the proxy receives.
    const receiveBufferSize = acknowledged.body.readUInt32LE(4);
    socket.write(openSecureChannel());
    const opened = await next();
    if (opened.type !== "OPN") {
        throw new Error(`no channel: ${opened.type} ${errorStatus(opened)}`);
    }
    const token = securityToken(opened.body);
    print("opened", token);
    for (const chunk of chunks(token, writeRequestBody(writes, elements), receiveBufferSize)) {
        if (socket.destroyed) {
            break;
        }
        if (!socket.write(chunk)) {
            await new Promise((resolve) => {
                socket.once("drain", resolve);
                socket.once("close", resolve);
            });
        }
    }
    const answer = await next();
    print("answered", { type: answer.type, status: errorStatus(answer) });
    socket.destroy();
}

if (process.argv.length < 5) {
    process.stderr.write("usage: proxy_large_client.js <endpoint URL> <writes> <elements>\n");
    process.exit(2);
}
run(main, process.argv[2], Number(process.argv[3]), Number(process.argv[4]));
