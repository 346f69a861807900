// A client with automatic reconnection behind a TCP relay: the relay cuts
// every connection once the client has a session and has read, the client
// reconnects through it and re-activates its session, and reads again. Prints
// one JSON line per step, then "done". Used by tests/interop/app_proxy_peer,
// once with the relay in front of kelvo's proxy and once in front of the
// peer itself.
//
//     node proxy_reconnect_client.js <server endpoint URL> <client state folder>
//
// Steps: "session" (the session id before the cut), "cut", "restored" (the
// session id after the re-activation and the status of the Read after it).
"use strict";
const net = require("node:net");
const { AttributeIds } = require("node-opcua");
const { createNoneClient, print } = require("./proxy_none_client.js");

// Forwards 127.0.0.1:<its port> to the target; cut() ends every connection
// it carries, as a lost network would.
async function startRelay(target) {
    const { hostname, port } = new URL(target.replace(/^opc\.tcp:/, "http:"));
    const pairs = new Set();
    const server = net.createServer((inbound) => {
        const outbound = net.connect({ host: hostname, port: Number(port) });
        const pair = { inbound, outbound };
        pairs.add(pair);
        const end = () => {
            inbound.destroy();
            outbound.destroy();
            pairs.delete(pair);
        };
        inbound.on("error", end);
        outbound.on("error", end);
        inbound.on("close", end);
        outbound.on("close", end);
        inbound.pipe(outbound);
        outbound.pipe(inbound);
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    return {
        url: `opc.tcp://127.0.0.1:${server.address().port}`,
        cut: () => {
            for (const { inbound, outbound } of pairs) {
                inbound.destroy();
                outbound.destroy();
            }
            pairs.clear();
        },
        close: () => server.close()
    };
}

async function readState(session) {
    const value = await session.read({ nodeId: "i=2259", attributeId: AttributeIds.Value });
    return value.statusCode.value;
}

async function main(target, stateDir) {
    const relay = await startRelay(target);
    const client = createNoneClient("reconnect-client", stateDir, {
        keepSessionAlive: true,
        connectionStrategy: { maxRetry: 20, initialDelay: 200, maxDelay: 1000 }
    });
    await client.connect(relay.url);
    const session = await client.createSession();
    const before = session.sessionId.toString();
    print("session", { id: before, read: await readState(session) });

    const restored = new Promise((resolve) => session.once("session_restored", resolve));
    relay.cut();
    print("cut", {});
    const outcome = await Promise.race([
        restored.then(() => "restored"),
        new Promise((resolve) => setTimeout(() => resolve("timeout"), 60000))
    ]);
    if (outcome !== "restored") {
        throw new Error("the session was not restored");
    }
    print("restored", { id: session.sessionId.toString(), read: await readState(session) });
    await session.close();
    await client.disconnect();
    relay.close();
}

if (process.argv.length !== 4) {
    process.stderr.write("usage: proxy_reconnect_client.js <endpoint URL> <state folder>\n");
    process.exit(2);
}
main(process.argv[2], process.argv[3]).then(
    () => {
        print("done", {});
        process.exit(0);
    },
    (error) => {
        print("error", { message: String(error && error.message ? error.message : error) });
        process.exit(1);
    }
);
