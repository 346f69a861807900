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
const {
    openSecureChannel, errorStatus, connectWithHello, run, openedToken, writeRequest, symmetricChunks
} = require("./proxy_raw_client.js");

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
    print("answered", { type: answer.type, status: errorStatus(answer) });
    socket.destroy();
}

if (process.argv.length < 5) {
    process.stderr.write("usage: proxy_large_client.js <endpoint URL> <writes> <elements>\n");
    process.exit(2);
}
run(main, process.argv[2], Number(process.argv[3]), Number(process.argv[4]));
