// A client under test for kelvo's proxy server that speaks UA TCP by hand,
// with security None, so that a test controls every message. Prints one JSON
// line per step, then "done". Used by tests/interop/app_proxy_peer.
//
//     node proxy_raw_client.js <proxy endpoint URL> <scenario> [count]
//
// Scenarios:
//   hello   sends a Hello ("ack", or "error" with the status and reason of
//           an Error message, or "closed");
//   cued    prints "ready", then once a line arrives on standard input does
//           as hello: a test starts it ahead and cues it when it is due;
//   open    a Hello ("ack" first), then one OpenSecureChannel Issue, and
//           waits for its answer: "opened" with the channel id, or "error"
//           with the status of the Error message;
//   hold    the same, then waits until the connection ends: "ended" with
//           the status and reason of the Error message that came first
//           (-1: none);
//   call    the same after a FindServers without a session ("answer": as
//           in takeover);
//   reopen  a Hello, then <count> OpenSecureChannel Issues on the same
//           connection, each after the answer to the one before ("reopened":
//           how many opened, their distinct channel ids, the first error's
//           status), then closes the connection;
//   write   opens a channel, then sends <count> WriteRequests without a
//           session, one after the answer to the one before, each of one
//           node whose value is a Variant array of 60,000 empty DataValues
//           (60 KB), in chunks the proxy's receive buffer takes ("written":
//           for each the ServiceResult of its answer, or the status of the
//           Error message that refused it, after which a new connection
//           takes the next one); then drops the connection without closing
//           the channel;
//   large   opens a channel, then sends one WriteRequest without a session
//           of one node whose value is a ByteString of <count> bytes 0x4b
//           ("K"), in chunks the proxy's receive buffer takes, and waits
//           until the connection ends: "ended" as for hold;
//   largegone
//           the same, but once every chunk went to the socket and a line
//           arrives on standard input, it closes the connection ("sent")
//           without waiting for an answer, as a client does that is killed
//           or gives up;
//   unfinished
//           a Hello offering 8192-byte buffers, then "open"; once a line
//           arrives on standard input, <count> intermediate chunks of one
//           body byte each and never the final one, then waits until the
//           connection ends: "ended" as for hold;
//   stalled as unfinished, but sends only the first half of a chunk of
//           8,000 body bytes;
//   slow    a Hello, "open", then a ReadRequest of <count> nodes without a
//           session (18 bytes each: 9,100 make 164 KB) in chunks the
//           proxy's receive buffer takes: its first chunk at once, the rest
//           1,000 bytes every 200 ms (5 KB/s); "answered" with the type of
//           the answer (MSG, or ERR for an Error message), its status (the
//           ServiceResult, or the Error message's), how long the slow part
//           took and when the answer came after its start (ms);
//   garbled a Hello, "open", then a message whose type id has no valid
//           NodeId encoding, and waits until the connection ends: "ended"
//           as for hold;
//   refused <count> times one after the other: a Hello on a new connection,
//           one OpenSecureChannel Issue and its answer, then the connection
//           closed, whatever the answer ("refused": how many were refused
//           and the status and reason of the last refusal);
//   drop    <count> times one after the other: a Hello on a new connection,
//           one OpenSecureChannel Issue and its answer, then the connection
//           dropped without closing the channel ("dropped": how many opened,
//           the status of the first refusal, -1 for a close without Error
//           message, 0 for none);
//   small   a Hello offering 8192-byte buffers and a MaxMessageSize of
//           <count> bytes, "open", then a GetEndpoints and a FindServers
//           without a session, each after the answer to the one before:
//           "answers" with the type id, request handle and ServiceResult
//           of each answer (or the status of an Error message); then, the
//           answers printed, a last FindServers whose answer, or the end of
//           the connection, it waits for without telling: a run that ends
//           on it knows the client has had the answers before;
//   pipelined
//           opens a channel, then sends <count> ReadRequests without a
//           session, each of which may wait 10 minutes for its answer, at
//           once, request handles 1 to <count> ("sent"), and
//           waits until the connection ends: "answers" with the type id,
//           request handle and ServiceResult of each answer in the order they
//           came, and the status and reason of the Error message that came
//           after them (-1: none);
//   pipelinedwrite
//           the same, and after the Reads one WriteRequest (request handle
//           <count> + 1) of one node whose value is a ByteString of 8 MiB
//           bytes 0x4b ("K");
//   refill  as pipelined, and for each of the first <count> answers one
//           more such Read at once (request handles <count> + 1 on), as a
//           client does that tries again on a fault: "answers" as for
//           pipelined, with how many requests it sent;
//   takeover
//           a Hello, "opened", a FindServers without a session ("before":
//           its answer as in small), then the connection dropped without
//           closing the channel ("dropped"); once a line arrives on standard
//           input, a Hello on a new connection and an OpenSecureChannel
//           Renew of the channel ("renewed": opened, the channel id, or the
//           status and reason of the Error message), and on the renewed
//           channel a FindServers again ("after": its answer, or the Error
//           message's status and reason).
//   paused  a Hello ("ack" first), then after a pause of <count> ms one
//           OpenSecureChannel Issue ("sent"), and waits for its answer or
//           the end of the connection: "waited" with opened, the status and
//           reason of the Error message (status -1 for a close without
//           one), and the ms from the connection to the answer and from the
//           OpenSecureChannel to it.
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

// maxChunkCount and maxMessageSize bound the answers (0: none).
function hello(url, bufferSize, maxChunkCount = 0, maxMessageSize = 0) {
    return message("HEL", Buffer.concat([
        uint32(0), uint32(bufferSize), uint32(bufferSize), uint32(maxMessageSize), uint32(maxChunkCount), uaString(url)
    ]));
}

let sequenceNumber = 1;
let requestId = 1;

// An Issue, or with a channel id a Renew of that channel.
function openSecureChannel(channelId = 0) {
    const timestamp = Buffer.alloc(8);
    timestamp.writeBigUInt64LE(BigInt(Date.now()) * 10000n + 116444736000000000n);
    const body = Buffer.concat([
        uint32(channelId), // secure channel id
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
        uint32(channelId === 0 ? 0 : 1), // Issue or Renew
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
            const item = {
                type: pending.toString("ascii", 0, 3),
                final: pending.toString("ascii", 3, 4) === "F",
                body: pending.subarray(8, size)
            };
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

// The reason text of an Error message ("" for none).
function errorReason(item) {
    if (item.type !== "ERR" || item.body.length < 8) {
        return "";
    }
    const length = item.body.readInt32LE(4);
    return length > 0 ? item.body.toString("utf8", 8, 8 + length) : "";
}

// Reads the fields of a message body one after the other.
function cursor(body) {
    let at = 0;
    const take = (n) => {
        const part = body.subarray(at, at + n);
        at += n;
        return part;
    };
    const uint32At = () => take(4).readUInt32LE(0);
    const skipString = () => {
        const length = take(4).readInt32LE(0);
        if (length > 0) {
            take(length);
        }
    };
    const skipNodeId = () => {
        const encoding = take(1)[0] & 0x3f;
        take({ 0: 1, 1: 3, 2: 6 }[encoding]);
    };
    return { take, uint32: uint32At, skipString, skipNodeId };
}

// The channel id and the token id of an OpenSecureChannel answer.
function openedToken(body) {
    const read = cursor(body);
    const channelId = read.uint32();
    read.skipString(); // policy
    read.skipString(); // sender certificate
    read.skipString(); // receiver thumbprint
    read.take(8); // sequence number, request id
    read.skipNodeId(); // OpenSecureChannelResponse
    read.take(16); // timestamp, request handle, service result
    read.take(1); // no diagnostics
    const strings = read.take(4).readInt32LE(0);
    for (let i = 0; i < strings; i++) {
        read.skipString();
    }
    read.skipNodeId(); // additional header
    read.take(1);
    read.take(4); // server protocol version
    read.take(4); // channel id
    return { channelId, tokenId: read.uint32() };
}

// A request header without a session, after the request's type id.
function requestHeader(handle, timeoutHint = 10000) {
    const timestamp = Buffer.alloc(8);
    timestamp.writeBigUInt64LE(BigInt(Date.now()) * 10000n + 116444736000000000n);
    return Buffer.concat([
        Buffer.from([0x00, 0x00]), // no authentication token: no session
        timestamp,
        uint32(handle),
        uint32(0), // return diagnostics
        uaString(null), // audit entry id
        uint32(timeoutHint),
        Buffer.from([0x00, 0x00, 0x00]) // additional header
    ]);
}

// A WriteRequest of `writes` nodes (one by default), each of whose values is
// a Variant array of `count` empty DataValues (one byte each on the wire).
function writeRequest(handle, count, writes = 1) {
    const value = Buffer.concat([
        Buffer.from([0x01, 0x00, 0xd2, 0x08]), // i=2258
        uint32(13), // Value
        uaString(null), // index range
        Buffer.from([0x01, 0x80 | 23]), // a value: an array of DataValues
        uint32(count),
        Buffer.alloc(count) // each without any field
    ]);
    return Buffer.concat([
        Buffer.from([0x01, 0x00, 0xa1, 0x02]), // WriteRequest, binary (673)
        requestHeader(handle),
        uint32(writes),
        ...Array(writes).fill(value)
    ]);
}

// A WriteRequest of one node whose value is a ByteString of `size` bytes
// 0x4b.
function byteStringWrite(handle, size) {
    return Buffer.concat([
        Buffer.from([0x01, 0x00, 0xa1, 0x02]), // WriteRequest, binary (673)
        requestHeader(handle),
        uint32(1),
        Buffer.from([0x01, 0x00, 0xd2, 0x08]), // i=2258
        uint32(13), // Value
        uaString(null), // index range
        Buffer.from([0x01, 0x0f]), // a value: a ByteString
        uint32(size),
        Buffer.alloc(size, 0x4b)
    ]);
}

// A ReadRequest of the Value of `nodes` nodes, 18 bytes each on the wire.
function readRequest(handle, nodes, timeoutHint = 10000) {
    const node = Buffer.concat([
        Buffer.from([0x01, 0x00, 0xcf, 0x08]), // i=2255
        uint32(13), // Value
        uaString(null), // index range
        Buffer.from([0x00, 0x00]), // data encoding: namespace 0,
        uaString(null) // no name
    ]);
    return Buffer.concat([
        Buffer.from([0x01, 0x00, 0x77, 0x02]), // ReadRequest, binary (631)
        requestHeader(handle, timeoutHint),
        Buffer.alloc(8), // max age 0
        uint32(2), // both timestamps
        uint32(nodes),
        ...Array(nodes).fill(node)
    ]);
}

// A discovery request without a session: GetEndpoints or FindServers for
// the URL, without locales and without profile or server URIs.
function discoveryRequest(encodingId, handle, url) {
    return Buffer.concat([
        Buffer.from([0x01, 0x00, encodingId & 0xff, encodingId >> 8]),
        requestHeader(handle),
        uaString(url),
        uint32(0xffffffff), // locale ids
        uint32(0xffffffff) // profile or server URIs
    ]);
}
const GET_ENDPOINTS_REQUEST = 428;
const FIND_SERVERS_REQUEST = 422;

// A message body in chunks of at most bufferSize bytes each.
function symmetricChunks(channel, body, bufferSize) {
    const room = bufferSize - 24;
    const chunks = [];
    for (let at = 0; at < body.length; at += room) {
        const part = body.subarray(at, at + room);
        const final = at + room >= body.length;
        chunks.push(Buffer.concat([
            Buffer.from("MSG" + (final ? "F" : "C"), "ascii"),
            uint32(24 + part.length),
            uint32(channel.channelId),
            uint32(channel.tokenId),
            uint32(sequenceNumber++),
            uint32(requestId),
            part
        ]));
    }
    requestId++;
    return chunks;
}

// The ServiceResult of a response's header (the answer to a request sent
// without a session is a ServiceFault).
function serviceResult(body) {
    const read = cursor(body);
    read.take(16); // channel id, token id, sequence number, request id
    read.skipNodeId();
    read.take(12); // timestamp, request handle
    return read.uint32();
}

// The type id (its binary encoding's), request handle and ServiceResult of
// a response.
function responseOf(body) {
    const read = cursor(body);
    read.take(16); // channel id, token id, sequence number, request id
    read.take(2); // four-byte NodeId, namespace 0
    const typeId = read.take(2).readUInt16LE(0);
    read.take(8); // timestamp
    return { typeId, handle: read.uint32(), status: read.uint32() };
}

// The answers to a GetEndpoints and then a FindServers, each sent after the
// answer to the one before.
async function discover(url, socket, next, bufferSize, channel) {
    const answers = [];
    let handle = 0;
    for (const encodingId of [GET_ENDPOINTS_REQUEST, FIND_SERVERS_REQUEST]) {
        const answer = await discoveryCall(url, socket, next, bufferSize, channel, encodingId, ++handle);
        answers.push(answer);
        if (answer.typeId === -1) {
            break;
        }
    }
    print("answers", { answers });
    if (answers.length === 2 && answers[1].typeId !== -1) {
        await discoveryCall(url, socket, next, bufferSize, channel, FIND_SERVERS_REQUEST, ++handle);
    }
}

async function openOne(socket, next, channelId = 0) {
    socket.write(openSecureChannel(channelId));
    const answer = await next();
    if (answer.type === "OPN") {
        return { opened: true, ...openedToken(answer.body) };
    }
    return { opened: false, status: errorStatus(answer), reason: errorReason(answer), type: answer.type };
}

// One discovery call on the channel and its answer: the response's type id,
// handle and ServiceResult, or the Error message's status and reason.
async function discoveryCall(url, socket, next, bufferSize, channel, encodingId, handle) {
    for (const chunk of symmetricChunks(channel, discoveryRequest(encodingId, handle, url), bufferSize)) {
        socket.write(chunk);
    }
    const first = await next();
    let item = first;
    while (item.type === "MSG" && !item.final) {
        item = await next();
    }
    if (item.type !== "MSG") {
        return { typeId: -1, handle: -1, status: errorStatus(item), reason: errorReason(item) };
    }
    return responseOf(first.body);
}

// The takeover scenario: a channel renewed over a new connection after its
// first connection dropped.
async function takeOver(url) {
    const first = await connectWithHello(url);
    const opened = first.acknowledged.type === "ACK" ? await openOne(first.socket, first.next)
                                                      : { opened: false, status: errorStatus(first.acknowledged) };
    print(opened.opened ? "opened" : "error", opened);
    if (!opened.opened) {
        first.socket.destroy();
        return;
    }
    print("before", await discoveryCall(url, first.socket, first.next, first.acknowledged.body.readUInt32LE(4), opened,
        FIND_SERVERS_REQUEST, 1));
    first.socket.destroy();
    print("dropped", {});
    await cue();
    const second = await connectWithHello(url);
    if (second.acknowledged.type !== "ACK") {
        print("error", { message: "the new connection was refused", status: errorStatus(second.acknowledged) });
        second.socket.destroy();
        return;
    }
    const renewed = await openOne(second.socket, second.next, opened.channelId);
    print("renewed", renewed);
    if (renewed.opened) {
        print("after", await discoveryCall(url, second.socket, second.next, second.acknowledged.body.readUInt32LE(4),
                                           renewed, FIND_SERVERS_REQUEST, 2));
    }
    second.socket.destroy();
}

// A connection to the endpoint, its reader and the answer to its Hello.
async function connectWithHello(url, bufferSize = 65536, maxChunkCount = 0, maxMessageSize = 0) {
    const { hostname, port } = new URL(url.replace(/^opc\.tcp:/, "http:"));
    const socket = net.connect({ host: hostname, port: Number(port) });
    await new Promise((resolve, reject) => {
        socket.once("connect", resolve);
        socket.once("error", reject);
    });
    const next = reader(socket);
    socket.write(hello(url, bufferSize, maxChunkCount, maxMessageSize));
    return { socket, next, acknowledged: await next() };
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

// Waits until the connection ends: "ended" with the status of the Error
// message that came first (-1: none).
async function waitForEnd(next) {
    let item = await next();
    while (item.type !== "ERR" && item.type !== "closed") {
        item = await next();
    }
    print("ended", { status: errorStatus(item), reason: errorReason(item) });
}

// The pipelined scenarios: every request sent at once, then every answer
// and the Error message that ended the connection, in the order they came.
async function pipeline(socket, next, bufferSize, channel, reads, write, refills = 0) {
    const send = (request) => {
        for (const chunk of symmetricChunks(channel, request, bufferSize)) {
            socket.write(chunk);
        }
    };
    // The calls end only as the test makes them end, however busy the
    // machine.
    const timeoutHint = 600000;
    const requests = [];
    for (let handle = 1; handle <= reads; handle++) {
        requests.push(readRequest(handle, 1, timeoutHint));
    }
    if (write) {
        requests.push(byteStringWrite(reads + 1, 8 * 1024 * 1024));
    }
    requests.forEach(send);
    let sent = requests.length;
    print("sent", { count: sent });
    const answers = [];
    let item = await next();
    while (item.type === "MSG") {
        const first = item;
        while (item.type === "MSG" && !item.final) {
            item = await next();
        }
        if (item.type === "MSG") {
            answers.push(responseOf(first.body));
            if (answers.length <= refills && !socket.destroyed) {
                send(readRequest(++sent, 1, timeoutHint));
            }
            item = await next();
        }
    }
    print("answers", { answers, sent, ended: { status: errorStatus(item), reason: errorReason(item) } });
}

// The slow scenario: the answer to a large Read whose chunks after the first
// come at 5 KB/s.
async function readSlowly(socket, next, bufferSize, channel, nodes) {
    const chunks = symmetricChunks(channel, readRequest(1, nodes), bufferSize);
    const bytes = Buffer.concat(chunks);
    let first = null;
    const answered = next().then((item) => {
        first = item;
        return item;
    });
    socket.write(chunks[0]);
    const start = Date.now();
    for (let at = chunks[0].length; at < bytes.length && first === null; at += 1000) {
        socket.write(bytes.subarray(at, at + 1000));
        await new Promise((resolve) => setTimeout(resolve, 200));
    }
    const slowMs = Date.now() - start;
    let item = await answered;
    while (item.type === "MSG" && !item.final) {
        item = await next();
    }
    print("answered", {
        type: item.type,
        status: item.type === "MSG" ? serviceResult(item.body) : errorStatus(item),
        slowMs,
        answeredMs: Date.now() - start
    });
}

// Runs a script's main: "done" when it ends, "error" when it throws.
function run(main, ...args) {
    main(...args).then(
        () => {
            print("done", {});
            process.exit(0);
        },
        (error) => {
            print("error", { message: String(error && error.message ? error.message : error), status: -1 });
            process.exit(1);
        }
    );
}

// The write scenario. A message the proxy refuses with an Error message ends
// its connection: the next one goes on a new connection. Each outcome is the
// ServiceResult of the answer, or the status of the Error message (refused).
async function writeTinyValues(url, count) {
    const results = [];
    let connection = null;
    for (let i = 0; i < count; i++) {
        if (!connection) {
            const { socket, next, acknowledged } = await connectWithHello(url);
            socket.write(openSecureChannel());
            const answer = acknowledged.type === "ACK" ? await next() : acknowledged;
            if (answer.type !== "OPN") {
                print("error", { message: "the channel did not open", status: errorStatus(answer) });
                socket.destroy();
                return;
            }
            // What the proxy takes in one chunk.
            const bufferSize = acknowledged.body.readUInt32LE(4);
            connection = { socket, next, bufferSize, channel: openedToken(answer.body) };
        }
        const { socket, next, bufferSize, channel } = connection;
        for (const chunk of symmetricChunks(channel, writeRequest(i + 1, 60000), bufferSize)) {
            socket.write(chunk);
        }
        let item = await next();
        while (item.type === "MSG" && !item.final) {
            item = await next();
        }
        if (item.type === "MSG") {
            results.push({ status: serviceResult(item.body), refused: false });
        } else {
            results.push({ status: errorStatus(item), refused: true });
            socket.destroy();
            connection = null;
        }
    }
    print("written", { results });
    if (connection) {
        connection.socket.destroy();
    }
}

// The drop scenario: clients that go without closing their channels.
async function openAndDrop(url, count) {
    let opened = 0;
    let refused = 0;
    for (let i = 0; i < count && refused === 0; i++) {
        const { socket, next, acknowledged } = await connectWithHello(url);
        const outcome = acknowledged.type === "ACK" ? await openOne(socket, next)
                                                    : { opened: false, status: errorStatus(acknowledged) };
        if (outcome.opened) {
            opened++;
        } else {
            refused = outcome.status;
        }
        socket.destroy();
    }
    print("dropped", { opened, error: refused });
}

async function openRefused(url, count) {
    let refused = 0;
    let last = { status: 0, reason: "" };
    for (let i = 0; i < count; i++) {
        const { socket, next, acknowledged } = await connectWithHello(url);
        const outcome = acknowledged.type === "ACK" ? await openOne(socket, next)
                                                    : { opened: false, status: errorStatus(acknowledged),
                                                        reason: errorReason(acknowledged) };
        if (!outcome.opened) {
            refused++;
            last = { status: outcome.status, reason: outcome.reason };
        }
        socket.destroy();
    }
    print("refused", { refused, status: last.status, reason: last.reason });
}

// A line on standard input.
async function cue() {
    await new Promise((resolve) => process.stdin.once("data", resolve));
    process.stdin.pause();
}

async function main(url, scenario, count) {
    if (scenario === "write") {
        await writeTinyValues(url, count);
        return;
    }
    if (scenario === "refused") {
        await openRefused(url, count);
        return;
    }
    if (scenario === "drop") {
        await openAndDrop(url, count);
        return;
    }
    if (scenario === "takeover") {
        await takeOver(url);
        return;
    }
    if (scenario === "cued") {
        print("ready", {});
        await cue();
    }
    const small = scenario === "unfinished" || scenario === "stalled";
    const connected = Date.now();
    const { socket, next, acknowledged } = scenario === "small"
        ? await connectWithHello(url, 8192, 0, count)
        : await connectWithHello(url, small ? 8192 : 65536);
    if (acknowledged.type !== "ACK") {
        print(acknowledged.type === "ERR" ? "error" : "closed",
              { status: errorStatus(acknowledged), reason: errorReason(acknowledged) });
        socket.destroy();
        return;
    }
    print("ack", {});
    if (scenario === "paused") {
        await new Promise((resolve) => setTimeout(resolve, count));
        const sent = Date.now();
        const answer = openOne(socket, next);
        print("sent", {});
        const outcome = await answer;
        const answered = Date.now();
        print("waited", { opened: outcome.opened, status: outcome.opened ? 0 : outcome.status,
                          reason: outcome.reason || "", sinceConnect: answered - connected,
                          sinceOpen: answered - sent });
        socket.destroy();
        return;
    }
    const pipelined = scenario === "pipelined" || scenario === "pipelinedwrite" || scenario === "refill";
    if (["open", "hold", "call", "large", "largegone", "unfinished", "stalled", "slow", "garbled", "small"].includes(scenario)
        || pipelined) {
        const outcome = await openOne(socket, next);
        print(outcome.opened ? "opened" : "error", outcome);
        // What the proxy takes in one chunk.
        const bufferSize = acknowledged.body.readUInt32LE(4);
        if (small && outcome.opened) {
            await cue();
            if (scenario === "unfinished") {
                socket.write(unfinishedChunks(outcome.channelId, outcome.tokenId, count));
            } else {
                const [chunk] = symmetricChunks(outcome, Buffer.alloc(8000, 0x2a), bufferSize);
                socket.write(chunk.subarray(0, chunk.length / 2));
            }
            await waitForEnd(next);
        } else if (pipelined && outcome.opened) {
            await pipeline(socket, next, bufferSize, outcome, count, scenario === "pipelinedwrite",
                           scenario === "refill" ? count : 0);
        } else if (scenario === "slow" && outcome.opened) {
            await readSlowly(socket, next, bufferSize, outcome, count);
        } else if (scenario === "garbled" && outcome.opened) {
            // 0x3f: no NodeId encoding has that number.
            for (const chunk of symmetricChunks(outcome, Buffer.from([0x3f, 0x00, 0x00, 0x00]), bufferSize)) {
                socket.write(chunk);
            }
            await waitForEnd(next);
        } else if (scenario === "large" && outcome.opened) {
            for (const chunk of symmetricChunks(outcome, byteStringWrite(1, count), bufferSize)) {
                socket.write(chunk);
            }
            await waitForEnd(next);
        } else if (scenario === "largegone" && outcome.opened) {
            for (const chunk of symmetricChunks(outcome, byteStringWrite(1, count), bufferSize)) {
                socket.write(chunk);
            }
            await cue();
            await new Promise((resolve) => socket.end(resolve));
            print("sent", {});
        } else if (scenario === "hold" && outcome.opened) {
            await waitForEnd(next);
        } else if (scenario === "call" && outcome.opened) {
            print("answer", await discoveryCall(url, socket, next, bufferSize, outcome, FIND_SERVERS_REQUEST, 1));
            await waitForEnd(next);
        } else if (scenario === "small" && outcome.opened) {
            await discover(url, socket, next, bufferSize, outcome);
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

// Other raw clients build on the same messages.
module.exports = {
    openSecureChannel, errorStatus, connectWithHello, run, openedToken, writeRequest, symmetricChunks, uint32, uaString,
    message, cursor
};
if (require.main !== module) {
    return;
}

if (process.argv.length < 4) {
    process.stderr.write("usage: proxy_raw_client.js <endpoint URL> <scenario> [count]\n");
    process.exit(2);
}
run(main, process.argv[2], process.argv[3], Number(process.argv[4] || 1));
