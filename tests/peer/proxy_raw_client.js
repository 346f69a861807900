// A client under test for kelvo's proxy server that speaks UA TCP by hand,
// with security None, so that a test controls every message. Prints one JSON
// line per step, then "done". Used by tests/interop/app_proxy_peer.
//
//     node proxy_raw_client.js <proxy endpoint URL> <scenario> [count]
//
// Scenarios:
//   hello   sends a Hello ("ack", or "error" with the status of an Error
//           message, or "closed");
//   open    a Hello ("ack" first), then one OpenSecureChannel Issue, and
//           waits for its answer: "opened" with the channel id, or "error"
//           with the status of the Error message;
//   hold    the same, then waits until the connection ends: "ended" with
//           the status of the Error message that came first (-1: none);
//   reopen  a Hello, then <count> OpenSecureChannel Issues on the same
//           connection, each after the answer to the one before ("reopened":
//           how many opened, their distinct channel ids, the first error's
//           status), then closes the connection;
//   unfinished
//           a Hello offering 8192-byte buffers, then "open"; once a line
//           arrives on standard input, <count> intermediate chunks of one
//           body byte each and never the final one, then waits until the
//           connection ends: "ended" as for hold.
"use strict";
const net = require("node:net");
const { print } = require("./proxy_none_client.js");

function uint32(value) {
    const buffer = Buffer.alloc(4);
    buffer.writeUInt32LE(value >>> 0);
    return buffer;
}

function uaString(text) {
    if (text === null) {
        return uint32(0xffffffff);
    }
    const bytes = Buffer.from(text, "utf8");
    return Buffer.concat([uint32(bytes.length), bytes]);
}

// A message: its type, the final chunk mark, its size, then the body.
function message(type, body) {
    return Buffer.concat([Buffer.from(type + "F", "ascii"), uint32(8 + body.length), body]);
}

function hello(url, bufferSize) {
    return message("HEL", Buffer.concat([uint32(0), uint32(bufferSize), uint32(bufferSize), uint32(0), uint32(0), uaString(url)]));
}

let sequenceNumber = 1;
let requestId = 1;

function openSecureChannel() {
    const timestamp = Buffer.alloc(8);
    timestamp.writeBigUInt64LE(BigInt(Date.now()) * 10000n + 116444736000000000n);
    const body = Buffer.concat([
        uint32(0), // secure channel id
        uaString("http://opcfoundation.org/UA/SecurityPolicy#None"),
        uint32(0xffffffff), // sender certificate
        uint32(0xffffffff), // receiver thumbprint
        uint32(sequenceNumber++),
        uint32(requestId),
        Buffer.from([0x01, 0x00, 0xbe, 0x01]), // OpenSecureChannelRequest, binary (446)
        Buffer.from([0x00, 0x00]), // authentication token
        timestamp,
        uint32(requestId++), // request handle
        uint32(0), // return diagnostics
        uaString(null), // audit entry id
        uint32(10000), // timeout hint
        Buffer.from([0x00, 0x00, 0x00]), // additional header
        uint32(0), // client protocol version
        uint32(0), // Issue
        uint32(1), // security mode None
        uint32(0), // client nonce: empty
        uint32(600000) // requested lifetime
    ]);
    return message("OPN", body);
}

// The messages as they arrive, whole.
function reader(socket) {
    let pending = Buffer.alloc(0);
    const waiting = [];
    const queued = [];
    let closed = false;
    socket.on("data", (data) => {
        pending = Buffer.concat([pending, data]);
        while (pending.length >= 8 && pending.length >= pending.readUInt32LE(4)) {
            const size = pending.readUInt32LE(4);
            const item = { type: pending.toString("ascii", 0, 3), body: pending.subarray(8, size) };
            pending = pending.subarray(size);
            (waiting.length ? waiting.shift() : (value) => queued.push(value))(item);
        }
    });
    const end = () => {
        closed = true;
        while (waiting.length) {
            waiting.shift()({ type: "closed" });
        }
    };
    socket.on("close", end);
    socket.on("error", end);
    return () => new Promise((resolve) => {
        if (queued.length) {
            resolve(queued.shift());
        } else if (closed) {
            resolve({ type: "closed" });
        } else {
            waiting.push(resolve);
        }
    });
}

function errorStatus(item) {
    return item.type === "ERR" ? item.body.readUInt32LE(0) : -1;
}

// The token id of an OpenSecureChannel answer with policy None: the body
// read past its headers, the response header and the protocol version.
function tokenIdOf(body) {
    let at = 4; // secure channel id
    const skipBytes = () => {
        const length = body.readInt32LE(at);
        at += 4 + Math.max(length, 0);
    };
    const skipNodeId = () => {
        const form = body.readUInt8(at);
        at += { 0: 2, 1: 4, 2: 7 }[form];
    };
    skipBytes(); // policy URI
    skipBytes(); // sender certificate
    skipBytes(); // receiver thumbprint
    at += 8; // sequence header
    skipNodeId(); // OpenSecureChannelResponse
    at += 8 + 4 + 4; // time stamp, request handle, service result
    if (body.readUInt8(at++) !== 0) {
        throw new Error("the answer carries diagnostics");
    }
    const strings = body.readInt32LE(at);
    at += 4;
    for (let i = 0; i < strings; i++) {
        skipBytes();
    }
    skipNodeId(); // additional header
    at += 1;
    at += 4; // server protocol version
    return body.readUInt32LE(at + 4); // after the token's channel id
}

async function openOne(socket, next) {
    socket.write(openSecureChannel());
    const answer = await next();
    if (answer.type === "OPN") {
        // The channel id the answer's header names.
        return { opened: true, channelId: answer.body.readUInt32LE(0), tokenId: tokenIdOf(answer.body) };
    }
    return { opened: false, status: errorStatus(answer), type: answer.type };
}

// Intermediate MSG chunks of one body byte each, none final.
function unfinishedChunks(channelId, tokenId, count) {
    const chunks = [];
    for (let i = 0; i < count; i++) {
        const body = Buffer.concat([uint32(channelId), uint32(tokenId), uint32(sequenceNumber++), uint32(requestId),
            Buffer.from([0x2a])]);
        chunks.push(Buffer.concat([Buffer.from("MSGC", "ascii"), uint32(8 + body.length), body]));
    }
    requestId++;
    return Buffer.concat(chunks);
}

async function waitForEnd(next) {
    let item = await next();
    while (item.type !== "ERR" && item.type !== "closed") {
        item = await next();
    }
    print("ended", { status: errorStatus(item) });
}

async function main(url, scenario, count) {
    const { hostname, port } = new URL(url.replace(/^opc\.tcp:/, "http:"));
    const socket = net.connect({ host: hostname, port: Number(port) });
    await new Promise((resolve, reject) => {
        socket.once("connect", resolve);
        socket.once("error", reject);
    });
    const next = reader(socket);
    socket.write(hello(url, scenario === "unfinished" ? 8192 : 65536));
    const acknowledged = await next();
    if (acknowledged.type !== "ACK") {
        print(acknowledged.type === "ERR" ? "error" : "closed", { status: errorStatus(acknowledged) });
        socket.destroy();
        return;
    }
    print("ack", {});
    if (scenario === "open" || scenario === "hold" || scenario === "unfinished") {
        const outcome = await openOne(socket, next);
        print(outcome.opened ? "opened" : "error", outcome);
        if (scenario === "unfinished" && outcome.opened) {
            await new Promise((resolve) => process.stdin.once("data", resolve));
            process.stdin.pause();
            socket.write(unfinishedChunks(outcome.channelId, outcome.tokenId, count));
            await waitForEnd(next);
        } else if (scenario === "hold" && outcome.opened) {
            await waitForEnd(next);
        }
    } else if (scenario === "reopen") {
        const ids = new Set();
        let opened = 0;
        let firstError = 0;
        for (let i = 0; i < count; i++) {
            const outcome = await openOne(socket, next);
            if (!outcome.opened) {
                firstError = outcome.status;
                break;
            }
            opened++;
            ids.add(outcome.channelId);
        }
        print("reopened", { opened, distinct: ids.size, error: firstError });
    }
    socket.destroy();
}

if (process.argv.length < 4) {
    process.stderr.write("usage: proxy_raw_client.js <endpoint URL> <scenario> [count]\n");
    process.exit(2);
}
main(process.argv[2], process.argv[3], Number(process.argv[4] || 1)).then(
    () => {
        print("done", {});
        process.exit(0);
    },
    (error) => {
        print("error", { message: String(error && error.message ? error.message : error), status: -1 });
        process.exit(1);
    }
);
