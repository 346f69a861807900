// A client under test for kelvo's proxy server that sends one large
// WriteRequest without a session, by hand with security None: <writes>
// WriteValues, each holding a Variant array of <elements> empty DataValues
// (one byte each on the wire), in chunks of the size the proxy
// acknowledged. Prints "opened", then "answered" with what came back: the
// type ("MSG", "ERR" or "closed"), the status of an Error message (-1:
// none) and the request handle and service result of a response (-1: none),
// then "done". Used by tests/interop/app_clientproject_peer.
//
// With <maxChunkCount> its Hello takes answers of at most that many chunks,
// which bounds nothing of its own request.
//
//     node proxy_large_client.js <proxy endpoint URL> <writes> <elements> [maxChunkCount]
"use strict";
const { print } = require("./proxy_none_client.js");
const {
    openSecureChannel, errorStatus, connectWithHello, run, openedToken, writeRequest, symmetricChunks
} = require("./proxy_raw_client.js");

// The request handle and service result of a one-chunk response.
function responseHeader(answer) {
    if (answer.type !== "MSG" || !answer.final) {
        return { handle: -1, result: -1 };
    }
    // Channel, token, sequence number and request id; the response's type
    // (a numeric NodeId in its two- or four-byte form); its timestamp.
    const at = 16 + ((answer.body[16] & 0x3f) === 0 ? 2 : 4) + 8;
    return { handle: answer.body.readUInt32LE(at), result: answer.body.readUInt32LE(at + 4) };
}

async function main(url, writes, elements, maxChunkCount) {
    const { socket, next, acknowledged } = await connectWithHello(url, 65536, maxChunkCount);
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
    const token = openedToken(opened.body);
    print("opened", token);
    for (const chunk of symmetricChunks(token, writeRequest(7, elements, writes), receiveBufferSize)) {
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
    print("answered", { type: answer.type, status: errorStatus(answer), ...responseHeader(answer) });
    socket.destroy();
}

if (process.argv.length < 5) {
    process.stderr.write("usage: proxy_large_client.js <endpoint URL> <writes> <elements> [maxChunkCount]\n");
    process.exit(2);
}
run(main, process.argv[2], Number(process.argv[3]), Number(process.argv[4]), Number(process.argv[5] || 0));
