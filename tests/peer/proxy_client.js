// A client under test for kelvo's proxy server: connects to the proxy with
// security None, asks for the endpoints, opens an anonymous session, reads
// Kelvo.ReadOnly and browses the Kelvo folder, and prints one JSON line per
// step, then "done". Used by tests/interop/app_proxy_peer.
//
//     node proxy_client.js <proxy endpoint URL> <client state folder>
"use strict";
const {
    OPCUAClient,
    OPCUACertificateManager,
    SecurityPolicy,
    MessageSecurityMode,
    AttributeIds
} = require("node-opcua");

function print(step, value) {
    process.stdout.write(JSON.stringify({ step, ...value }) + "\n");
}

async function main(url, stateDir) {
    const certificateManager = new OPCUACertificateManager({ rootFolder: stateDir, automaticallyAcceptUnknownCertificate: true });
    const client = OPCUAClient.create({
        applicationName: "kelvo-proxy-client",
        applicationUri: "urn:kelvo:proxy-client",
        clientCertificateManager: certificateManager,
        securityPolicy: SecurityPolicy.None,
        securityMode: MessageSecurityMode.None,
        // The proxy hands out the underlying server's endpoints.
        endpointMustExist: false,
        connectionStrategy: { maxRetry: 0, initialDelay: 100, maxDelay: 200 },
        requestedSessionTimeout: 60000
    });
    await client.connect(url);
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

if (process.argv.length !== 4) {
    process.stderr.write("usage: proxy_client.js <endpoint URL> <state folder>\n");
    process.exit(2);
}
main(process.argv[2], process.argv[3]).then(
    () => process.exit(0),
    (error) => {
        print("error", { message: String(error && error.message ? error.message : error) });
        process.exit(1);
    }
);
