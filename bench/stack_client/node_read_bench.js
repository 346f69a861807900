#!/usr/bin/env node
// node-opcua's own client against the same server as kelvo's client
// benchmark: synchronous Read round trips (one awaited read after the
// other) of the server's current time, per second, without security and
// with Basic256Sha256 SignAndEncrypt.
//
//   node --security-revert=CVE-2023-46809 node_read_bench.js <endpointUrl> <stateDir> <seconds>
//
// Prints one line per security: "node-opcua <name> <reads per second>".
"use strict";

const path = require("node:path");
const {
    OPCUAClient,
    OPCUACertificateManager,
    SecurityPolicy,
    MessageSecurityMode,
    AttributeIds
} = require("node-opcua");

const SECURITIES = [
    { name: "None", policy: "None", mode: "None" },
    { name: "Basic256Sha256_SignAndEncrypt", policy: "Basic256Sha256", mode: "SignAndEncrypt" }
];

async function measure(endpointUrl, certificateManager, security, seconds) {
    const client = OPCUAClient.create({
        applicationName: "kelvo-read-bench",
        applicationUri: "urn:kelvo:read-bench",
        clientCertificateManager: certificateManager,
        securityPolicy: SecurityPolicy[security.policy],
        securityMode: MessageSecurityMode[security.mode],
        endpointMustExist: false,
        connectionStrategy: { maxRetry: 0, initialDelay: 100, maxDelay: 200 }
    });
    await client.connect(endpointUrl);
    try {
        const session = await client.createSession();
        try {
            const item = { nodeId: "ns=0;i=2258", attributeId: AttributeIds.Value };
            for (let i = 0; i < 200; i++) {
                await session.read(item);
            }
            let count = 0;
            const start = process.hrtime.bigint();
            const end = start + BigInt(Math.round(seconds * 1e9));
            let now = start;
            while (now < end) {
                await session.read(item);
                count++;
                now = process.hrtime.bigint();
            }
            return count / (Number(now - start) / 1e9);
        } finally {
            await session.close();
        }
    } finally {
        await client.disconnect();
    }
}

async function main() {
    const [endpointUrl, stateDir, secondsText] = process.argv.slice(2);
    if (!endpointUrl || !stateDir) {
        process.stderr.write("usage: node_read_bench.js <endpointUrl> <stateDir> <seconds>\n");
        process.exit(2);
    }
    const certificateManager = new OPCUACertificateManager({
        name: "bench-pki",
        rootFolder: path.join(stateDir, "bench-pki"),
        automaticallyAcceptUnknownCertificate: true,
        keySize: 2048
    });
    await certificateManager.initialize();
    for (const security of SECURITIES) {
        const rate = await measure(endpointUrl, certificateManager, security, Number(secondsText || "5"));
        process.stdout.write(`node-opcua ${security.name} ${rate.toFixed(0)}\n`);
    }
    await certificateManager.dispose();
}

main().then(() => process.exit(0), (err) => {
    process.stderr.write(`node_read_bench failed: ${err.stack || err}\n`);
    process.exit(1);
});
