#!/usr/bin/env node
// Checks that a peer started with --strict-timestamps refuses requests whose
// header carries no time or one far off, and serves one sent now.
//
//   node --security-revert=CVE-2023-46809 strictcheck.js <peerDir>
//
// <peerDir> is where the fixture wrote the strict peer's endpoint_url; the
// client's own certificate lives below <peerDir>/client-state.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { OPCUAClient, OPCUACertificateManager, GetEndpointsRequest, StatusCodes } = require("node-opcua");

const HOUR_MS = 60 * 60 * 1000;

function parseArguments(argv) {
    if (argv.length !== 1) {
        process.stderr.write("usage: strictcheck.js <peerDir>\n");
        process.exit(2);
    }
    const peerDir = path.resolve(argv[0]);
    return {
        endpointUrl: fs.readFileSync(path.join(peerDir, "endpoint_url"), "utf8").trim(),
        stateDir: path.join(peerDir, "client-state")
    };
}

// The service result of a GetEndpoints whose header carries the given time.
function getEndpointsAt(client, endpointUrl, timestamp) {
    const request = new GetEndpointsRequest({ endpointUrl });
    request.requestHeader.timestamp = timestamp;
    return new Promise((resolve, reject) => {
        client.performMessageTransaction(request, (err, response) => {
            if (response) {
                resolve(response.responseHeader.serviceResult);
            } else if (err && /BadInvalidTimestamp/.test(String(err.message))) {
                resolve(StatusCodes.BadInvalidTimestamp);
            } else {
                reject(err || new Error("no response"));
            }
        });
    });
}

async function main() {
    const { endpointUrl, stateDir } = parseArguments(process.argv.slice(2));
    const client = OPCUAClient.create({
        applicationName: "kelvo-peer-strictcheck",
        applicationUri: "urn:kelvo:peer-strictcheck",
        clientCertificateManager: new OPCUACertificateManager({
            name: "client-pki",
            rootFolder: path.join(stateDir, "client-pki"),
            automaticallyAcceptUnknownCertificate: true,
            keySize: 2048
        }),
        endpointMustExist: false,
        connectionStrategy: { maxRetry: 0 }
    });
    await client.connect(endpointUrl);
    try {
        const cases = [
            ["unset", null, StatusCodes.BadInvalidTimestamp],
            ["the smallest DateTime", new Date(Date.UTC(1601, 0, 1)), StatusCodes.BadInvalidTimestamp],
            ["an hour ahead", new Date(Date.now() + HOUR_MS), StatusCodes.BadInvalidTimestamp],
            ["an hour behind", new Date(Date.now() - HOUR_MS), StatusCodes.BadInvalidTimestamp],
            ["now", new Date(), StatusCodes.Good]
        ];
        for (const [name, timestamp, expected] of cases) {
            const result = await getEndpointsAt(client, endpointUrl, timestamp);
            assert.equal(result.name, expected.name, `a request timestamp ${name}`);
        }
    } finally {
        await client.disconnect();
    }
    process.stdout.write("strictcheck: the peer refuses requests without a current timestamp\n");
}

main().catch((err) => {
    process.stderr.write(`strictcheck: ${err.stack || err}\n`);
    process.exit(1);
});
