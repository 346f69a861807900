// node-opcua's side of the certificate interop checks: its certificate
// manager (node-opcua-pki, the one the peer server uses) judges certificates
// made by kelvo, and node's crypto module reads kelvo's key files. One
// operation per run; each result goes to standard output on a line of its
// own behind "= " (node may print other lines there too).
//
//   node pkipeer.js verify <pki folder> <certificate.der> [<ca.der>]
//     The manager's verdict on the certificate (with the CA among its
//     trusted and issuer certificates when one is given), then, once the
//     certificate's file has been put into its trusted folder, again.
//   node pkipeer.js key <private key.pem> [<password>]
//     The key as PKCS #1 DER, hex.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const crypto = require("node:crypto");
// The peer's own installation (tests/peer), wherever node runs.
const { CertificateManager } = require(path.join(__dirname, "..", "..", "peer", "node_modules", "node-opcua-pki"));

function print(value) {
    process.stdout.write(`= ${value}\n`);
}

async function verify(folder, certificateFile, caFile) {
    const manager = new CertificateManager({ location: folder, keySize: 2048 });
    try {
        await manager.initialize();
        // What a client or server does with a certificate it has not seen:
        // it stays where it is, not trusted.
        manager.untrustUnknownCertificate = false;
        const certificate = fs.readFileSync(certificateFile);
        const options = {};
        if (caFile) {
            const ca = fs.readFileSync(caFile);
            fs.writeFileSync(path.join(manager.trustedFolder, "kelvo-ca.der"), ca);
            fs.writeFileSync(path.join(manager.issuersCertFolder, "kelvo-ca.der"), ca);
            await manager.reloadCertificates();
            // kelvo makes no revocation lists: their absence is no verdict.
            options.acceptCertificateWithValidIssuerChain = true;
            options.ignoreMissingRevocationList = true;
            print(await manager.verifyCertificate(certificate, options));
            return;
        }
        print(await manager.verifyCertificate(certificate, options));
        fs.copyFileSync(certificateFile, path.join(manager.trustedFolder, path.basename(certificateFile)));
        await manager.reloadCertificates();
        print(await manager.verifyCertificate(certificate, options));
    } finally {
        await manager.dispose();
    }
}

function key(keyFile, password) {
    const privateKey = crypto.createPrivateKey({ key: fs.readFileSync(keyFile), passphrase: password });
    print(privateKey.export({ format: "der", type: "pkcs1" }).toString("hex"));
}

async function main() {
    const [operation, ...args] = process.argv.slice(2);
    if (operation === "verify" && (args.length === 2 || args.length === 3)) {
        await verify(args[0], args[1], args[2]);
    } else if (operation === "key" && (args.length === 1 || args.length === 2)) {
        key(args[0], args[1]);
    } else {
        throw new Error("usage: pkipeer.js verify <pki folder> <certificate.der> [<ca.der>] | key <file> [<password>]");
    }
}

main().catch((err) => {
    process.stderr.write(`pkipeer: ${err.stack || err}\n`);
    process.exit(1);
});
