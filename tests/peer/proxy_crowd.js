// Many clients at once, and a server for them. Prints one JSON line per
// step. Used by tests/interop/app_proxy_peer.
//
//     node proxy_crowd.js server <port> <state folder>
//         a node-opcua server on 127.0.0.1:<port> whose limits (connections,
//         sessions) lie well above the crowd's size; prints "ready", then
//         serves until it is ended;
//     node proxy_crowd.js clients <endpoint URL> <state folder> <count> [<retries>]
//         <count> clients connect at once (each trying its connect up to
//         <retries> more times, as real clients do; default none), each
//         opens a session and reads
//         the server state, and all hold their sessions until every client
//         is through; then "crowd": how many worked, how many were refused
//         at connect with BadTcpNotEnoughResources, and the failures of the
//         others (a client that connected and then failed among them).
"use strict";
const {
    OPCUAServer,
    OPCUACertificateManager,
    SecurityPolicy,
    MessageSecurityMode,
    AttributeIds,
    RegisterServerMethod
} = require("node-opcua");
const { createNoneClient, print } = require("./proxy_none_client.js");

const CROWD_LIMIT = 200;

async function serve(port, stateDir) {
    const server = new OPCUAServer({
        port,
        host: "127.0.0.1",
        hostname: "127.0.0.1",
        serverCertificateManager: new OPCUACertificateManager({
            rootFolder: stateDir,
            automaticallyAcceptUnknownCertificate: true
        }),
        securityPolicies: [SecurityPolicy.None],
        securityModes: [MessageSecurityMode.None],
        allowAnonymous: true,
        maxConnectionsPerEndpoint: CROWD_LIMIT,
        serverCapabilities: { maxSessions: CROWD_LIMIT },
        registerServerMethod: RegisterServerMethod.HIDDEN
    });
    process.on("SIGTERM", () => process.exit(0));
    await server.start();
    print("ready", { url: server.getEndpointUrl() });
}

async function oneClient(url, stateDir, retries, allThrough, arrived) {
    const client = createNoneClient("crowd-client", stateDir, {
        connectionStrategy: { maxRetry: retries, initialDelay: 100, maxDelay: 200 }
    });
    let connected = false;
    try {
        await client.connect(url);
        connected = true;
        const session = await client.createSession();
        const value = await session.read({ nodeId: "i=2259", attributeId: AttributeIds.Value });
        if (value.statusCode.value !== 0) {
            throw new Error(`read status ${value.statusCode.value}`);
        }
        arrived();
        await allThrough;
        await session.close();
        await client.disconnect();
        return { outcome: "worked" };
    } catch (error) {
        const message = String(error && error.message ? error.message : error);
        arrived();
        await client.disconnect().catch(() => {});
        if (!connected && /BadTcpNotEnoughResources/.test(message)) {
            return { outcome: "refused" };
        }
        return { outcome: "failed", message: (connected ? "after connect: " : "at connect: ") + message };
    }
}

async function crowd(url, stateDir, count, retries) {
    let release;
    const allThrough = new Promise((resolve) => (release = resolve));
    let remaining = count;
    // Each client reports once it worked or failed; the ones that worked
    // hold their sessions until every client has, so that all are there at
    // once.
    const arrived = () => {
        if (--remaining === 0) {
            release();
        }
    };
    const runs = [];
    for (let i = 0; i < count; i++) {
        runs.push(oneClient(url, stateDir, retries, allThrough, arrived));
    }
    const results = await Promise.all(runs);
    const worked = results.filter((r) => r.outcome === "worked").length;
    const refused = results.filter((r) => r.outcome === "refused").length;
    const failures = results.filter((r) => r.outcome === "failed").map((r) => r.message);
    print("crowd", { worked, refused, failures });
}

async function main(argv) {
    if (argv[0] === "server" && argv.length === 3) {
        await serve(Number(argv[1]), argv[2]);
        return false;
    }
    if (argv[0] === "clients" && (argv.length === 4 || argv.length === 5)) {
        await crowd(argv[1], argv[2], Number(argv[3]), argv.length === 5 ? Number(argv[4]) : 0);
        return true;
    }
    process.stderr.write("usage: proxy_crowd.js server <port> <state> | clients <url> <state> <count> [<retries>]\n");
    process.exit(2);
}

main(process.argv.slice(2)).then(
    (finished) => {
        if (finished) {
            print("done", {});
            process.exit(0);
        }
    },
    (error) => {
        print("error", { message: String(error && error.message ? error.message : error) });
        process.exit(1);
    }
);
