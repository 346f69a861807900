// A node-opcua client of kelvo's endpoint for the interop tests:
//   node --security-revert=CVE-2023-46809 server_client.js <endpoint url> <policy> <mode> <pki folder>
//        [<client certificate PEM> <client key PEM> <server certificate DER>]
// It opens a secure channel with the policy (None, Basic128Rsa15, Basic256,
// Basic256Sha256) and mode (None, Sign, SignAndEncrypt) and sends one Read of
// the server's current time on it, without a session. It prints one line:
//   "FAULT <service result> <fault's request handle> <request's handle>"
//   "VALUE <the first result's value>"
// and "FAILED <reason>" with exit code 1 for anything else. A string value
// prints as "TEXT <its length>".
// With KELVO_LIMITS="<max chunk count>,<max message size>,<nodes>" the
// client states those limits in its Hello, reads that many nodes and then
// one node on the same channel, and prints both answers: "<first> THEN <second>".
"use strict";
const fs = require("fs");
const {
    OPCUAClient, OPCUACertificateManager, MessageSecurityMode, SecurityPolicy, ReadRequest, AttributeIds
} = require("node-opcua");

function fail(reason) {
    console.log("FAILED " + reason);
    process.exit(1);
}

async function main() {
    const [url, policy, mode, pkiFolder, certificateFile, privateKeyFile, serverCertificateFile] =
        process.argv.slice(2);
    if (!url || !(policy in SecurityPolicy) || !(mode in MessageSecurityMode) || !pkiFolder)
        fail("usage: server_client.js <url> <policy> <mode> <pki folder> [<cert> <key> <server cert>]");
    const clientCertificateManager = new OPCUACertificateManager({
        rootFolder: pkiFolder,
        automaticallyAcceptUnknownCertificate: true
    });
    await clientCertificateManager.initialize();
    const options = {
        endpointMustExist: false,
        securityPolicy: SecurityPolicy[policy],
        securityMode: MessageSecurityMode[mode],
        clientCertificateManager,
        connectionStrategy: { maxRetry: 0, initialDelay: 100, maxDelay: 200 }
    };
    if (certificateFile) {
        options.certificateFile = certificateFile;
        options.privateKeyFile = privateKeyFile;
        options.serverCertificate = fs.readFileSync(serverCertificateFile);
    }
    const limits = process.env.KELVO_LIMITS ? process.env.KELVO_LIMITS.split(",").map(Number) : null;
    if (limits)
        options.transportSettings = {
            maxChunkCount: limits[0], maxMessageSize: limits[1], receiveBufferSize: 65536, sendBufferSize: 65536
        };
    const client = OPCUAClient.create(options);
    await client.connect(url);
    const channel = client._secureChannel;
    const read = (count) => {
        const request = new ReadRequest({
            nodesToRead: Array.from({ length: count }, () => ({ nodeId: "ns=0;i=2258", attributeId: AttributeIds.Value }))
        });
        return new Promise((resolve) => {
            channel.performMessageTransaction(request, (err, response) => {
                if (err && err.response)
                    resolve("FAULT " + err.response.responseHeader.serviceResult.value + " " +
                            err.response.responseHeader.requestHandle + " " + request.requestHeader.requestHandle);
                else if (err)
                    resolve("FAILED " + err.message);
                else if (typeof response.results[0].value.value === "string")
                    resolve("TEXT " + response.results[0].value.value.length);
                else
                    resolve("VALUE " + response.results[0].value.value);
            });
        });
    };
    let line = await read(limits ? limits[2] : 1);
    if (limits)
        line += " THEN " + await read(1);
    console.log(line);
    await client.disconnect();
    process.exit(line.includes("FAILED") ? 1 : 0);
}

setTimeout(() => fail("no answer within 60 s"), 60000).unref();
main().catch((err) => fail(err.message));
