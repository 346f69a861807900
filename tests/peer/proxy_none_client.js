// The node-opcua client the proxy's client scripts make: security None, its
// certificate store below the state folder, no check that the endpoint it
// connects to is one the server advertises (through the proxy it is not).
"use strict";
const { OPCUAClient, OPCUACertificateManager, SecurityPolicy, MessageSecurityMode } = require("node-opcua");

function createNoneClient(name, stateDir, options) {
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

module.exports = { createNoneClient };
