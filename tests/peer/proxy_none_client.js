// The node-opcua client the proxy's client scripts make: security None, its
// certificate store below the state folder, no check that the endpoint it
// connects to is one the server advertises (through the proxy it is not);
// and the scripts' output lines.
"use strict";

function createNoneClient(name, stateDir, options) {
    // Loaded here, not by the scripts that speak UA TCP by hand and only
    // print: node-opcua takes seconds of CPU to load.
    const { OPCUAClient, OPCUACertificateManager, SecurityPolicy, MessageSecurityMode } = require("node-opcua");
    return OPCUAClient.create({
        applicationName: `kelvo-${name}`,
        applicationUri: `urn:kelvo:${name}`,
        clientCertificateManager: new OPCUACertificateManager({
            rootFolder: stateDir,
            automaticallyAcceptUnknownCertificate: true
        }),
        securityPolicy: SecurityPolicy.None,
        securityMode: MessageSecurityMode.None,
        endpointMustExist: false,
        requestedSessionTimeout: 60000,
        ...options
    });
}

// One output line of a client script: the step's name and what it found, as
// one JSON object the test reads line by line.
function print(step, value) {
    process.stdout.write(JSON.stringify({ step, ...value }) + "\n");
}

module.exports = { createNoneClient, print };
