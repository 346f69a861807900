// A client under test for kelvo's proxy server: connects to the proxy with
// security None and runs one scenario, printing one JSON line per step, then
// "done". Used by tests/interop/app_proxy_peer.
//
//     node proxy_client.js <proxy endpoint URL> <client state folder> [scenario [count [buffers]]]
//
// <buffers>, "<receive>:<send>", sets the sizes of the client's receive and
// send buffers (node-opcua's transportSettings) for the Hello.
//
// Scenarios:
//   services  (default) asks for the endpoints, opens an anonymous session,
//             reads Kelvo.ReadOnly and browses the Kelvo folder;
//   fault     sends a Read without a session: the server answers with a
//             ServiceFault ("fault": its status and request handle);
//   timeout   opens a session and a subscription whose first answer is a
//             minute away, and sends a Publish whose TimeoutHint is 2 s while
//             the client itself waits longer ("timeout": what came back);
//   vanish    the same Publish without a TimeoutHint, then the process
//             ends at once without closing anything ("publish-sent" first);
//   inflight  the same Publish without a TimeoutHint, then waits for
//             whatever ends it ("publish-sent", then "publish");
//   endpoints asks for the endpoints only ("endpoints": their count and URLs);
//   session   opens an anonymous session, reads Kelvo.ReadOnly and closes
//             it ("session", "read");
//   gone      opens a session and reads ("read"), then the process ends at
//             once without closing the session or the secure channel;
//   bigread   opens a session and reads Kelvo.ReadOnly 10,000 times in one
//             Read, <count> times over (default once), then closes it
//             ("bigread": the results of the last Read, how many were Good,
//             the first value);
//   largeread opens a session and reads Kelvo.LargeByteString (4 MiB) and
//             Kelvo.HugeByteString (15 MiB), one Read each ("largeread": for
//             each node its status and the length of the value);
//   pasttoolarge
//             states a MaxMessageSize of 8 MiB, opens a session, stops reading,
//             sends four Reads of Kelvo.LargeByteString (4 MiB) and then one of
//             Kelvo.HugeByteString (15 MiB, past what it takes), reads again
//             3 s later ("pasttoolarge": for each Read in the order sent, the
//             length of the value, or the fault's status and handle);
//   pastlimitheld
//             as pasttoolarge, but reads nothing after the five Reads went
//             out ("sent"); a line on its standard input then resets its
//             connection and ends it ("reset"), else it waits until killed;
//   unread    opens a session, stops reading, sends <count> Reads of
//             Kelvo.HugeByteString (15 MiB) at once, each with a TimeoutHint
//             of three minutes, and prints "sent"; once a line arrives on
//             standard input it reads again ("unread": how many answers came,
//             how many held the value whole, and the first few that did not);
//   hookedreads
//             opens a session, sends <count> Reads of Kelvo.HugeByteString
//             (15 MiB) at once, each with a TimeoutHint of three minutes, and
//             prints "sent"; once all are answered, "hookedreads": how many
//             answers came, how many held the value whole, how many of those
//             a hook marked GoodClamped, how many ended with a fault or an
//             error, and the first few that were not whole; a line on its standard input then closes the session;
//   leave     opens a session, reads Kelvo.HugeByteString (15 MiB) and,
//             once <count> bytes (default 100 KB) of its answer came,
//             reads no more and a second later drops the connection
//             ("left": the bytes it read after the Read went out);
//   linger    as leave, but keeps the connection without reading until it
//             is killed ("paused": the bytes it read);
//   bigwrite  opens a session, writes <count> bytes to Kelvo.ByteString and
//             then reads Kelvo.ReadOnly on the same session ("bigwrite": how
//             the Write ended, as a fault or a response, and the Read's
//             status and value);
//   cuedreads opens a session and prints "ready"; once a line arrives on
//             standard input, sends <count> Reads of Kelvo.ReadOnly at once
//             ("reads": for each answer in the order they came, the handle
//             its Read was sent with, its status and the first value), then
//             closes the session if the proxy is still there;
//   cuedbrowse
//             as cuedreads, and right after the Reads a Browse of the Kelvo
//             folder on the same session ("browsed": its status and how
//             many of the Reads were answered when its answer came);
//   readon    opens a session and reads Kelvo.ReadOnly, each Read sent as
//             soon as the last is answered, until the proxy goes, <count>
//             Reads or a minute have passed ("readon": the request handles
//             of the Reads answered and those they were sent with, the
//             first value of each, whether the count or the minute ended
//             them, and the error that did otherwise, with the fault that
//             came with it: its status and request handle, and the one the
//             Read was sent with).
"use strict";
const net = require("net");
const {
    AttributeIds,
    DataType,
    ReadRequest,
    WriteRequest,
    CreateSubscriptionRequest,
    PublishRequest
} = require("node-opcua");
const { createNoneClient, print } = require("./proxy_none_client.js");

// What an unread client's answers may take: it reads nothing for a while
// first.
const UNREAD_TIMEOUT = 180000;
const HUGE_READ_SCENARIOS = new Set(["unread", "hookedreads"]);
// The status a test's hook gives the value it lets through.
const GOOD_CLAMPED = 0x00300000;

const LEAVING_SCENARIOS = new Set(["gone", "vanish", "inflight", "leave", "linger", "pastlimitheld"]);
const PAST_LIMIT_SCENARIOS = new Set(["pasttoolarge", "pastlimitheld"]);

// The client's connections, for a scenario that drops one under it.
const sockets = [];
const connectSocket = net.Socket.prototype.connect;
net.Socket.prototype.connect = function (...args) {
    sockets.push(this);
    return connectSocket.apply(this, args);
};

// The request goes out with this TimeoutHint, whatever the client's own
// transaction timeout (at least 5 s) makes of it.
function pinTimeoutHint(request, hint) {
    Object.defineProperty(request.requestHeader, "timeoutHint", {
        get: () => hint,
        set: () => {},
        enumerable: true,
        configurable: true
    });
}

// What a transaction ended with: the response, or the fault the error
// carries, or the error alone.
function transact(target, request) {
    return new Promise((resolve) => {
        target.performMessageTransaction(request, (err, response) => resolve({ err, response }));
    });
}

function outcome({ err, response }, request) {
    const fault = err && err.response;
    const header = (fault || response || {}).responseHeader;
    return {
        fault: !!fault,
        error: err ? String(err.message) : "",
        status: header ? header.serviceResult.value : -1,
        handle: header ? header.requestHandle : -1,
        sentHandle: request.requestHeader.requestHandle
    };
}

async function sendPublish(client, hint) {
    const session = await client.createSession();
    const created = await transact(session, new CreateSubscriptionRequest({
        requestedPublishingInterval: 60000,
        requestedLifetimeCount: 100,
        requestedMaxKeepAliveCount: 10,
        maxNotificationsPerPublish: 0,
        publishingEnabled: true,
        priority: 0
    }));
    if (created.err) {
        throw created.err;
    }
    const publish = new PublishRequest({ subscriptionAcknowledgements: [] });
    if (hint !== undefined) {
        pinTimeoutHint(publish, hint);
    }
    const answer = transact(session, publish);
    print("publish-sent", {});
    return { session, publish, answer };
}

async function readReadOnly(session) {
    const read = await session.read({ nodeId: "ns=1;s=Kelvo.ReadOnly", attributeId: AttributeIds.Value });
    print("read", { status: read.statusCode.value, value: read.value.value });
}

async function readOn(session) {
    const handles = [];
    const sent = [];
    const values = [];
    let ended = "";
    let fault = null;
    const deadline = Date.now() + 60000;
    const report = (capped) => {
        print("readon", { handles, sent, values, capped, ended, fault });
        process.exit(0);
    };
    // A Read that never comes back ends the scenario as well.
    setTimeout(() => report(true), 65000);
    while (handles.length < bigReadCount && Date.now() < deadline) {
        const request = new ReadRequest({ nodesToRead: [{ nodeId: "ns=1;s=Kelvo.ReadOnly", attributeId: AttributeIds.Value }] });
        const { err, response } = await transact(session, request);
        if (err || !response) {
            ended = String(err ? err.message : "no response");
            const answered = outcome({ err, response }, request);
            fault = answered.fault ? answered : null;
            return report(false);
        }
        handles.push(response.responseHeader.requestHandle);
        sent.push(request.requestHeader.requestHandle);
        const results = response.results || [];
        values.push(results.length && results[0].value ? results[0].value.value : null);
    }
    return report(true);
}

// Reads sent at once when a line arrives on standard input: a test cues
// clients together.
async function cuedReads(client, browseToo) {
    const session = await client.createSession();
    print("ready", {});
    await new Promise((resolve) => process.stdin.once("data", resolve));
    const answers = [];
    const reads = Array.from({ length: bigReadCount }, () => {
        const request = new ReadRequest({ nodesToRead: [{ nodeId: "ns=1;s=Kelvo.ReadOnly", attributeId: AttributeIds.Value }] });
        return transact(session, request).then((answer) => {
            const results = answer.response && answer.response.results;
            answers.push({
                ...outcome(answer, request),
                value: results && results.length && results[0].value ? results[0].value.value : null
            });
        });
    });
    if (browseToo) {
        const browse = await session.browse("ns=1;s=Kelvo");
        print("browsed", { status: browse.statusCode.value, readsAnswered: answers.length });
    }
    await Promise.all(reads);
    print("reads", { answers });
    // The proxy may be ending with the last answer.
    await Promise.race([session.close().catch(() => {}), new Promise((resolve) => setTimeout(resolve, 10000))]);
    print("done", {});
    process.exit(0);
}

// <count> Reads of Kelvo.HugeByteString sent at once, each with a
// TimeoutHint of three minutes: for each, whether its value came whole and
// the value's status, with how the call ended.
function sendHugeReads(session) {
    const value = Buffer.alloc(15 * 1024 * 1024, 0x4b);
    return Array.from({ length: bigReadCount }, () => {
        const request = new ReadRequest({
            nodesToRead: [{ nodeId: "ns=1;s=Kelvo.HugeByteString", attributeId: AttributeIds.Value }]
        });
        pinTimeoutHint(request, UNREAD_TIMEOUT);
        return transact(session, request).then((answer) => {
            const results = answer.response && answer.response.results;
            const read = results && results.length && results[0].value ? results[0].value.value : null;
            return {
                whole: Buffer.isBuffer(read) && read.equals(value),
                valueStatus: results && results.length ? results[0].statusCode.value : -1,
                ...outcome(answer, request)
            };
        });
    });
}

async function scenario(name, client) {
    if (name === "endpoints") {
        const endpoints = await client.getEndpoints();
        print("endpoints", { count: endpoints.length, urls: endpoints.map((e) => e.endpointUrl) });
    } else if (name === "session") {
        const session = await client.createSession();
        print("session", { ok: true });
        await readReadOnly(session);
        await session.close();
    } else if (name === "bigread") {
        const session = await client.createSession();
        const nodesToRead = Array.from({ length: 10000 }, () => ({
            nodeId: "ns=1;s=Kelvo.ReadOnly",
            attributeId: AttributeIds.Value
        }));
        let results = [];
        for (let i = 0; i < bigReadCount; i++) {
            results = await session.read(nodesToRead);
        }
        print("bigread", {
            results: results.length,
            good: results.filter((result) => result.statusCode.value === 0).length,
            value: results.length ? results[0].value.value : null,
            reads: bigReadCount
        });
        await session.close();
    } else if (name === "largeread") {
        const session = await client.createSession();
        const values = {};
        for (const node of ["LargeByteString", "HugeByteString"]) {
            const dataValue = await session.read({ nodeId: `ns=1;s=Kelvo.${node}`, attributeId: AttributeIds.Value });
            values[node] = {
                status: dataValue.statusCode.value,
                length: dataValue.value.value ? dataValue.value.value.length : -1
            };
        }
        print("largeread", values);
        await session.close();
    } else if (name === "bigwrite") {
        const session = await client.createSession();
        const write = new WriteRequest({
            nodesToWrite: [{
                nodeId: "ns=1;s=Kelvo.ByteString",
                attributeId: AttributeIds.Value,
                value: { value: { dataType: DataType.ByteString, value: Buffer.alloc(bigReadCount, 0x4b) } }
            }]
        });
        const written = outcome(await transact(session, write), write);
        const read = await session.read({ nodeId: "ns=1;s=Kelvo.ReadOnly", attributeId: AttributeIds.Value });
        print("bigwrite", { write: written, read: { status: read.statusCode.value, value: read.value.value } });
        await session.close();
    } else if (name === "cuedreads" || name === "cuedbrowse") {
        await cuedReads(client, name === "cuedbrowse");
    } else if (name === "readon") {
        await readOn(await client.createSession());
    } else if (name === "gone") {
        await readReadOnly(await client.createSession());
        process.exit(0);
    } else if (name === "fault") {
        const request = new ReadRequest({ nodesToRead: [{ nodeId: "ns=1;s=Kelvo.ReadOnly", attributeId: AttributeIds.Value }] });
        print("fault", outcome(await transact(client, request), request));
    } else if (name === "timeout") {
        const { session, publish, answer } = await sendPublish(client, 2000);
        print("timeout", outcome(await answer, publish));
        await session.close();
    } else if (name === "vanish") {
        // It ends as kelvo's connection to the real server goes with the
        // client: its answer finds nobody.
        await sendPublish(client, 0);
        setTimeout(() => process.exit(0), 500);
        await new Promise(() => {});
    } else if (name === "leave" || name === "linger") {
        const session = await client.createSession();
        const socket = sockets[sockets.length - 1];
        const due = process.argv[5] ? bigReadCount : 100 * 1024;
        let read = 0;
        socket.on("data", (data) => {
            read += data.length;
            if (read >= due && !socket.isPaused()) {
                // The rest piles up in kelvo's queue meanwhile.
                socket.pause();
                if (name === "linger") {
                    print("paused", { read });
                    return;
                }
                setTimeout(() => {
                    socket.destroy();
                    print("left", { read });
                    print("done", {});
                    process.exit(0);
                }, 1000);
            }
        });
        await session.read({
            nodeId: "ns=1;s=Kelvo.HugeByteString",
            attributeId: AttributeIds.Value
        });
        print("left", { read: -1 });
        process.exit(0);
    } else if (PAST_LIMIT_SCENARIOS.has(name)) {
        const session = await client.createSession();
        const socket = sockets[sockets.length - 1];
        socket.pause();
        const nodes = ["LargeByteString", "LargeByteString", "LargeByteString", "LargeByteString", "HugeByteString"];
        const answers = nodes.map((node) => {
            const request = new ReadRequest({
                nodesToRead: [{ nodeId: `ns=1;s=Kelvo.${node}`, attributeId: AttributeIds.Value }]
            });
            return transact(session, request).then((answer) =>
                answer.response && answer.response.results
                    ? { length: answer.response.results[0].value.value.length }
                    : outcome(answer, request));
        });
        if (name === "pastlimitheld") {
            print("sent", {});
            process.stdin.once("data", () => {
                socket.resetAndDestroy();
                print("reset", {});
                print("done", {});
                process.exit(0);
            });
            await new Promise(() => {});
        }
        // The answers pile up in kelvo's queue meanwhile.
        setTimeout(() => socket.resume(), 3000);
        print("pasttoolarge", { answers: await Promise.all(answers) });
        await session.close();
    } else if (name === "unread") {
        const session = await client.createSession();
        const socket = sockets[sockets.length - 1];
        socket.pause();
        const answers = sendHugeReads(session);
        print("sent", {});
        await new Promise((resolve) => process.stdin.once("data", resolve));
        socket.resume();
        const all = await Promise.all(answers);
        const broken = all.filter((answer) => !answer.whole);
        print("unread", { answers: all.length, whole: all.length - broken.length, broken: broken.slice(0, 3) });
        await session.close();
    } else if (name === "hookedreads") {
        const session = await client.createSession();
        const answers = sendHugeReads(session);
        print("sent", {});
        const all = await Promise.all(answers);
        const broken = all.filter((answer) => !answer.whole);
        print("hookedreads", {
            answers: all.length,
            whole: all.length - broken.length,
            clamped: all.filter((answer) => answer.whole && answer.valueStatus === GOOD_CLAMPED).length,
            failed: all.filter((answer) => answer.fault || answer.error).length,
            broken: broken.slice(0, 3)
        });
        await new Promise((resolve) => process.stdin.once("data", resolve));
        await session.close();
    } else if (name === "inflight") {
        const { publish, answer } = await sendPublish(client, 0);
        print("publish", outcome(await answer, publish));
        print("done", {});
        process.exit(0);
    }
}

async function main(url, stateDir, scenarioName) {
    const client = createNoneClient("proxy-client", stateDir, {
        connectionStrategy: { maxRetry: 0, initialDelay: 100, maxDelay: 200 },
        // A session left behind stays on the real server until its time-out
        // (the proxy leaves it there, as a direct connection would): the
        // scenarios that go without closing theirs keep it short.
        requestedSessionTimeout: LEAVING_SCENARIOS.has(scenarioName) ? 5000 : 60000,
        ...(buffers ? { transportSettings: { receiveBufferSize: buffers[0], sendBufferSize: buffers[1] } } : {}),
        ...(PAST_LIMIT_SCENARIOS.has(scenarioName) ? { transportSettings: { maxMessageSize: 8 * 1024 * 1024 } } : {}),
        ...(HUGE_READ_SCENARIOS.has(scenarioName) ? { defaultTransactionTimeout: UNREAD_TIMEOUT } : {})
    });
    await client.connect(url);
    if (scenarioName !== "services") {
        await scenario(scenarioName, client);
        await client.disconnect();
        print("done", {});
        return;
    }
    try {
        const endpoints = await client.getEndpoints();
        print("endpoints", { count: endpoints.length });
        const session = await client.createSession();
        try {
            print("session", { ok: true });
            const read = await session.read({ nodeId: "ns=1;s=Kelvo.ReadOnly", attributeId: AttributeIds.Value });
            print("read", { status: read.statusCode.value, value: read.value.value });
            const browse = await session.browse("ns=1;s=Kelvo");
            print("browse", {
                status: browse.statusCode.value,
                names: browse.references.map((r) => r.browseName.name).sort()
            });
        } finally {
            await session.close();
        }
    } finally {
        await client.disconnect();
    }
    print("done", {});
}

if (process.argv.length < 4 || process.argv.length > 7) {
    process.stderr.write("usage: proxy_client.js <endpoint URL> <state folder> [scenario [count [buffers]]]\n");
    process.exit(2);
}
const bigReadCount = Number(process.argv[5] || 1);
const buffers = process.argv[6] ? process.argv[6].split(":").map(Number) : null;
main(process.argv[2], process.argv[3], process.argv[4] || "services").then(
    () => process.exit(0),
    (error) => {
        print("error", { message: String(error && error.message ? error.message : error) });
        process.exit(1);
    }
);
