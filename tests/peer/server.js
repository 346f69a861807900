#!/usr/bin/env node
// The independent OPC UA server kelvo's interop tests talk to.
//
//   node --security-revert=CVE-2023-46809 server.js <port> --state <dir> [--strict-timestamps]
//        [--check-signature-algorithm] [--buffers <receive>:<send>] [--max-message-size <bytes>]
//
// The revert flag re-enables RSA PKCS#1 v1.5 decryption in node, which
// Basic128Rsa15 cannot do without.
//
// Listens on 127.0.0.1:<port> only. Everything it writes (its own certificate
// and key, the certificates of clients it met) lives below <dir>, so a run
// never touches the home folder. Unknown client certificates are accepted.
//
// Logins: anonymous, or the user name "kelvo" with the password "kelvo-test".
// Both are test credentials of this peer and guard nothing.
//
// With --strict-timestamps it refuses, as strict servers do, every service
// request whose header carries no time or a time more than
// TIMESTAMP_TOLERANCE_MS away from its own clock: the answer is a service
// fault with BadInvalidTimestamp, and the log names the request.
//
// With --check-signature-algorithm it checks, on a signed or encrypted
// channel, that ActivateSession's ClientSignature names the asymmetric
// signature algorithm of the channel's security policy, as a strict server
// does: it prints "kelvo-peer checked ActivateSession: <algorithm>" when it
// does, and otherwise refuses the request with BadApplicationSignatureInvalid
// and prints "kelvo-peer refused ActivateSession: <algorithm>, policy wants
// <algorithm>".
//
// With --buffers its Acknowledge states those buffer sizes, whatever the
// Hello asks: it takes chunks of at most <receive> bytes and sends chunks of
// <send> bytes, within 16 MiB a message.
//
// With --max-message-size its Acknowledge states that MaxMessageSize, as a
// server that takes smaller requests does (buffers of 64 KiB unless
// --buffers says otherwise).
//
// Prints "kelvo-peer certificate <path>" and then
// "kelvo-peer ready <port> <endpointUrl>" once it listens; SIGTERM or SIGINT
// shut it down and it exits with 0. The address space is listed in README.md.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const {
    OPCUAServer,
    OPCUACertificateManager,
    SecurityPolicy,
    MessageSecurityMode,
    DataType,
    Variant,
    VariantArrayType,
    DataValue,
    ServiceFault,
    StatusCodes,
    RegisterServerMethod,
    getCryptoFactory
} = require("node-opcua");

const PEER_USER = "kelvo";
const PEER_PASSWORD = "kelvo-test";

// The history every run starts with: fixed values at fixed times, so tests can
// ask for exact ranges. Later writes add to it with their own timestamps.
const HISTORY_START = Date.UTC(2024, 0, 1, 0, 0, 0);
const HISTORY_STEP_MS = 60 * 1000;
const HISTORY_VALUES = [10.0, 20.0, 30.0, 40.0, 50.0];

// The browse folder: more children than a client's browser asks for in one
// answer, added in an order that is not the order of their names.
const PAGING_CHILDREN = 250;
const PAGING_STRIDE = 7; // coprime with PAGING_CHILDREN: every child once
const SLOW_READ_MS = 2000;
// Client and peer share the machine's clock; the margin is for a loaded one.
const TIMESTAMP_TOLERANCE_MS = 5 * 60 * 1000;

function usage(message) {
    process.stderr.write(`kelvo-peer: ${message}\n` +
        "usage: node --security-revert=CVE-2023-46809 server.js <port> --state <dir> [--strict-timestamps]" +
        " [--check-signature-algorithm] [--buffers <receive>:<send>] [--max-message-size <bytes>]\n");
    process.exit(2);
}

// The limits of an Acknowledge with the given buffer sizes and message size.
function fixedLimits([receiveBufferSize, sendBufferSize], maxMessageSize) {
    const maxChunkCount = Math.ceil(maxMessageSize / Math.min(receiveBufferSize, sendBufferSize)) + 1;
    return () => ({ receiveBufferSize, sendBufferSize, maxMessageSize, maxChunkCount });
}

function parseArguments(argv) {
    const options = {
        port: 0,
        stateDir: "",
        strictTimestamps: false,
        checkSignatureAlgorithm: false,
        buffers: null,
        maxMessageSize: null
    };
    if (argv.length < 1 || !/^[0-9]+$/.test(argv[0])) {
        usage("the first argument must be the port");
    }
    options.port = Number(argv[0]);
    if (options.port < 1 || options.port > 65535) {
        usage(`port out of range: ${argv[0]}`);
    }
    for (let i = 1; i < argv.length; i++) {
        if (argv[i] === "--state" && i + 1 < argv.length) {
            options.stateDir = path.resolve(argv[++i]);
        } else if (argv[i] === "--strict-timestamps") {
            options.strictTimestamps = true;
        } else if (argv[i] === "--check-signature-algorithm") {
            options.checkSignatureAlgorithm = true;
        } else if (argv[i] === "--buffers" && i + 1 < argv.length && /^[0-9]+:[0-9]+$/.test(argv[i + 1])) {
            options.buffers = argv[++i].split(":").map(Number);
        } else if (argv[i] === "--max-message-size" && i + 1 < argv.length && /^[0-9]+$/.test(argv[i + 1])) {
            options.maxMessageSize = Number(argv[++i]);
        } else {
            usage(`unknown option: ${argv[i]}`);
        }
    }
    if (!options.stateDir) {
        usage("--state <dir> is required");
    }
    return options;
}

// The variables every test may read and write, with their starting values.
// NodeIds are "ns=1;s=Kelvo.<name>".
const SCALARS = [
    { name: "Boolean", dataType: DataType.Boolean, value: true },
    { name: "Int32", dataType: DataType.Int32, value: -42 },
    { name: "UInt32", dataType: DataType.UInt32, value: 42 },
    { name: "Double", dataType: DataType.Double, value: 3.5 },
    { name: "String", dataType: DataType.String, value: "kelvo" },
    // Written only by the script layer's tests: tests that run at the same
    // time must not write each other's variables between write and read-back.
    { name: "ScriptString", dataType: DataType.String, value: "kelvo" },
    { name: "DateTime", dataType: DataType.DateTime, value: new Date(HISTORY_START) },
    { name: "ByteString", dataType: DataType.ByteString, value: Buffer.from([0x01, 0x02, 0x03, 0xff]) }
];

const ARRAYS = [
    { name: "Int32Array", dataType: DataType.Int32, value: [1, 2, 3, -4] },
    { name: "DoubleArray", dataType: DataType.Double, value: [0.5, 1.5, -2.25] },
    { name: "StringArray", dataType: DataType.String, value: ["alpha", "beta", "gamma"] }
];

// Large values, for tests of what a client keeps of the answers it reads:
// 4 MB each, and one that is new at every sampling, for subscriptions; and
// one of 15 MB, for answers near the 16 MiB a message may have.
const LARGE_BYTES = 4 * 1024 * 1024;
const HUGE_BYTES = 15 * 1024 * 1024;

function addLargeValues(namespace, folder) {
    const bytes = Buffer.alloc(LARGE_BYTES, 0x4b);
    const huge = Buffer.alloc(HUGE_BYTES, 0x4b);
    const text = "k".repeat(LARGE_BYTES);
    let changes = 0;
    const values = {
        LargeByteString: () => new Variant({ dataType: DataType.ByteString, value: bytes }),
        HugeByteString: () => new Variant({ dataType: DataType.ByteString, value: huge }),
        LargeString: () => new Variant({ dataType: DataType.String, value: text }),
        LargeChanging: () => {
            const changed = Buffer.alloc(LARGE_BYTES, 0x4b);
            changed.writeUInt32LE(++changes >>> 0, 0);
            return new Variant({ dataType: DataType.ByteString, value: changed });
        }
    };
    for (const name of Object.keys(values)) {
        namespace.addVariable({
            componentOf: folder,
            nodeId: `s=Kelvo.${name}`,
            browseName: name,
            dataType: name === "LargeString" ? "String" : "ByteString",
            accessLevel: "CurrentRead",
            userAccessLevel: "CurrentRead",
            minimumSamplingInterval: 50,
            value: { get: values[name] }
        });
    }
}

function addVariable(namespace, folder, variable, isArray, writable) {
    const variant = isArray
        ? new Variant({ dataType: variable.dataType, arrayType: VariantArrayType.Array, value: variable.value })
        : new Variant({ dataType: variable.dataType, value: variable.value });
    return namespace.addVariable({
        componentOf: folder,
        nodeId: `s=Kelvo.${variable.name}`,
        browseName: variable.name,
        dataType: DataType[variable.dataType],
        valueRank: isArray ? 1 : -1,
        arrayDimensions: isArray ? [0] : null,
        accessLevel: writable ? "CurrentRead | CurrentWrite" : "CurrentRead",
        userAccessLevel: writable ? "CurrentRead | CurrentWrite" : "CurrentRead",
        value: variant
    });
}

function addHistory(addressSpace, namespace, folder) {
    const node = namespace.addVariable({
        componentOf: folder,
        nodeId: "s=Kelvo.History",
        browseName: "History",
        dataType: "Double",
        historizing: true,
        accessLevel: "CurrentRead | CurrentWrite | HistoryRead",
        userAccessLevel: "CurrentRead | CurrentWrite | HistoryRead"
    });
    // No starting value: the historian would record it with the current time,
    // ahead of the fixed history below.
    addressSpace.installHistoricalDataNode(node, { maxOnlineValues: 1000 });
    HISTORY_VALUES.forEach((value, index) => {
        node.setValueFromSource(new Variant({ dataType: DataType.Double, value }), StatusCodes.Good,
            new Date(HISTORY_START + index * HISTORY_STEP_MS));
    });
    return node;
}

function addAddMethod(namespace, folder) {
    const method = namespace.addMethod(folder, {
        nodeId: "s=Kelvo.Add",
        browseName: "Add",
        inputArguments: [
            { name: "a", description: { text: "first summand" }, dataType: DataType.Int32 },
            { name: "b", description: { text: "second summand" }, dataType: DataType.Int32 }
        ],
        outputArguments: [
            { name: "sum", description: { text: "a + b" }, dataType: DataType.Int32, valueRank: -1 }
        ]
    });
    method.bindMethod((inputArguments, _context, callback) => {
        const sum = inputArguments[0].value + inputArguments[1].value;
        // An Int32 sum that does not fit is an error, never a wrapped number.
        if (sum > 0x7fffffff || sum < -0x80000000) {
            callback(null, { statusCode: StatusCodes.BadOutOfRange });
            return;
        }
        callback(null, {
            statusCode: StatusCodes.Good,
            outputArguments: [{ dataType: DataType.Int32, value: sum }]
        });
    });
}

function pagingChildName(index) {
    return `Item${String(index).padStart(3, "0")}`;
}

// ns=1;s=KelvoBrowse with the paging folder, a variable whose value takes
// SLOW_READ_MS to read and one that tells the reading session how many
// continuation points it holds.
function addBrowseFolder(addressSpace, namespace) {
    const folder = namespace.addFolder(addressSpace.rootFolder.objects, {
        nodeId: "s=KelvoBrowse",
        browseName: "KelvoBrowse"
    });
    const paging = namespace.addFolder(folder, { nodeId: "s=KelvoBrowse.Paging", browseName: "Paging" });
    for (let i = 0; i < PAGING_CHILDREN; i++) {
        const index = (i * PAGING_STRIDE) % PAGING_CHILDREN;
        namespace.addVariable({
            componentOf: paging,
            nodeId: `s=KelvoBrowse.Paging.${pagingChildName(index)}`,
            browseName: pagingChildName(index),
            dataType: DataType.Int32,
            value: { dataType: DataType.Int32, value: index }
        });
    }
    const slow = namespace.addVariable({
        componentOf: folder,
        nodeId: "s=KelvoBrowse.Slow",
        browseName: "Slow",
        dataType: DataType.Int32
    });
    slow.bindVariable({
        refreshFunc: (callback) => {
            setTimeout(() => callback(null, new DataValue({
                value: new Variant({ dataType: DataType.Int32, value: 1 }),
                statusCode: StatusCodes.Good,
                sourceTimestamp: new Date()
            })), SLOW_READ_MS);
        }
    });
    const points = namespace.addVariable({
        componentOf: folder,
        nodeId: "s=KelvoBrowse.ContinuationPoints",
        browseName: "ContinuationPoints",
        dataType: DataType.UInt32,
        value: { dataType: DataType.UInt32, value: 0 }
    });
    // The value depends on who reads it, which a getter cannot know.
    points.readValue = function (context) {
        const manager = context && context.session ? context.session.continuationPointManager : null;
        return new DataValue({
            value: new Variant({ dataType: DataType.UInt32, value: manager ? manager._map.size : 0 }),
            statusCode: StatusCodes.Good,
            sourceTimestamp: new Date(),
            serverTimestamp: new Date()
        });
    };
}

function buildAddressSpace(server) {
    const addressSpace = server.engine.addressSpace;
    const namespace = addressSpace.getOwnNamespace();
    const folder = namespace.addFolder(addressSpace.rootFolder.objects, {
        nodeId: "s=Kelvo",
        browseName: "Kelvo"
    });
    for (const variable of SCALARS) {
        addVariable(namespace, folder, variable, false, true);
    }
    for (const variable of ARRAYS) {
        addVariable(namespace, folder, variable, true, true);
    }
    addVariable(namespace, folder, { name: "ReadOnly", dataType: DataType.Int32, value: 7 }, false, false);
    addLargeValues(namespace, folder);
    addHistory(addressSpace, namespace, folder);
    addAddMethod(namespace, folder);
    addBrowseFolder(addressSpace, namespace);
}

// A DateTime of 0 arrives as 1601-01-01, which is never within the tolerance.
function isTimestampAcceptable(timestamp) {
    return timestamp instanceof Date && Math.abs(Date.now() - timestamp.getTime()) <= TIMESTAMP_TOLERANCE_MS;
}

// A request whose header carries no acceptable time is refused.
function timestampRefusal(message) {
    const header = message.request.requestHeader;
    const timestamp = header ? header.timestamp : null;
    if (isTimestampAcceptable(timestamp)) {
        return null;
    }
    const shown = timestamp instanceof Date ? timestamp.toISOString() : String(timestamp);
    process.stdout.write(`kelvo-peer refused ${message.request.schema.name}: timestamp ${shown}\n`);
    return StatusCodes.BadInvalidTimestamp;
}

// Passes every request on to the server's own handling, or answers it with
// a service fault when refusal(message, channel) returns a status code.
// Every service request passes through on_request; the secure channel's own
// messages do not.
function refuseRequests(server, refusal) {
    const handleRequest = server.on_request.bind(server);
    server.on_request = (message, channel) => {
        const status = refusal(message, channel);
        if (!status) {
            handleRequest(message, channel);
            return;
        }
        channel.send_response("MSG", new ServiceFault({ responseHeader: { serviceResult: status } }), message);
    };
}

// The algorithm a client names must be the one its channel's policy signs
// with; an unsecured channel carries no signature to check.
function signatureAlgorithmRefusal(message, channel) {
    if (message.request.schema.name !== "ActivateSessionRequest" ||
        channel.securityMode === MessageSecurityMode.None) {
        return null;
    }
    const factory = getCryptoFactory(channel.securityPolicy);
    const wanted = factory ? factory.asymmetricSignatureAlgorithm : "(no policy)";
    const signature = message.request.clientSignature;
    const named = signature ? String(signature.algorithm) : "(none)";
    if (named === wanted) {
        process.stdout.write(`kelvo-peer checked ActivateSession: ${named}\n`);
        return null;
    }
    process.stdout.write(`kelvo-peer refused ActivateSession: ${named}, policy wants ${wanted}\n`);
    return StatusCodes.BadApplicationSignatureInvalid;
}

function makeCertificateManager(stateDir, name) {
    return new OPCUACertificateManager({
        name,
        rootFolder: path.join(stateDir, name),
        automaticallyAcceptUnknownCertificate: true,
        keySize: 2048
    });
}

async function main() {
    const options = parseArguments(process.argv.slice(2));
    fs.mkdirSync(options.stateDir, { recursive: true });

    const server = new OPCUAServer({
        port: options.port,
        host: "127.0.0.1",
        hostname: "127.0.0.1",
        serverCertificateManager: makeCertificateManager(options.stateDir, "pki"),
        userCertificateManager: makeCertificateManager(options.stateDir, "user-pki"),
        securityPolicies: [
            SecurityPolicy.None,
            SecurityPolicy.Basic128Rsa15,
            SecurityPolicy.Basic256,
            SecurityPolicy.Basic256Sha256
        ],
        securityModes: [MessageSecurityMode.None, MessageSecurityMode.Sign, MessageSecurityMode.SignAndEncrypt],
        allowAnonymous: true,
        userManager: {
            isValidUser: (userName, password) => userName === PEER_USER && password === PEER_PASSWORD
        },
        serverInfo: {
            applicationUri: "urn:kelvo:peer",
            productUri: "urn:kelvo:peer",
            applicationName: { text: "kelvo-peer", locale: "en" }
        },
        buildInfo: { productName: "kelvo-peer", manufacturerName: "kelvo" },
        // mDNS and registration at a discovery server would reach beyond 127.0.0.1.
        registerServerMethod: RegisterServerMethod.HIDDEN,
        // The tests running at once share this server: at node-opcua's own
        // limit (10) it closes the oldest channel without a session to make
        // room, which would end another test's channel under it.
        maxConnectionsPerEndpoint: 200,
        ...(options.buffers || options.maxMessageSize
            ? {
                transportSettings: {
                    adjustTransportLimits: fixedLimits(options.buffers || [65536, 65536],
                        options.maxMessageSize || 16 * 1024 * 1024)
                }
            }
            : {})
    });

    let stopping = false;
    const stop = async (signal) => {
        if (stopping) {
            return;
        }
        stopping = true;
        // A shutdown that hangs must not keep the test run waiting for ever.
        setTimeout(() => {
            process.stderr.write("kelvo-peer: shutdown did not finish in time\n");
            process.exit(1);
        }, 10000).unref();
        try {
            await server.shutdown(0);
            process.stdout.write(`kelvo-peer stopped (${signal})\n`);
            process.exit(0);
        } catch (err) {
            process.stderr.write(`kelvo-peer: shutdown failed: ${err.stack || err}\n`);
            process.exit(1);
        }
    };
    process.on("SIGTERM", () => stop("SIGTERM"));
    process.on("SIGINT", () => stop("SIGINT"));

    await server.initialize();
    buildAddressSpace(server);
    if (options.strictTimestamps) {
        refuseRequests(server, timestampRefusal);
    }
    if (options.checkSignatureAlgorithm) {
        refuseRequests(server, signatureAlgorithmRefusal);
    }
    await server.start();

    process.stdout.write(`kelvo-peer certificate ${path.resolve(server.certificateFile)}\n`);
    process.stdout.write(`kelvo-peer ready ${options.port} ${server.getEndpointUrl()}\n`);
}

main().catch((err) => {
    process.stderr.write(`kelvo-peer: ${err.stack || err}\n`);
    process.exit(1);
});
