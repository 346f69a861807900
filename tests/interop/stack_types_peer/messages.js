// Service messages encoded and decoded by node-opcua, the independent peer,
// for the stack's message-type interop test.
//
//   node messages.js corpus
//       prints one line "<Name> <hex>" per message below: the message as it
//       travels in a chunk body, its binary encoding id as a NodeId and then
//       its fields, in hexadecimal.
//   node messages.js check <TypeName> <hex> [<path>=<value>]...
//       decodes the bytes as a message, requires the type TypeName, every
//       byte to be read, node-opcua's own encoding of what it decoded to give
//       the same bytes, and each <path> (field names and array indexes joined
//       by dots) to hold <value> as text. Exits 0 when all holds.
"use strict";

const path = require("path");
const { createRequire } = require("module");

const peer = createRequire(path.resolve(__dirname, "..", "..", "peer", "package.json"));
const types = peer("node-opcua-types");
const { BinaryStream } = peer("node-opcua-binary-stream");
const { encodeNodeId, decodeNodeId } = peer("node-opcua-basic-types");
const { getStandardDataTypeFactory } = peer("node-opcua-factory");
const { Variant, DataType, VariantArrayType } = peer("node-opcua-variant");
const { DataValue, TimestampsToReturn } = peer("node-opcua-data-value");
const { StatusCodes } = peer("node-opcua-status-code");
const { NodeId, NodeIdType } = peer("node-opcua-nodeid");

const when = new Date(Date.UTC(2024, 0, 1, 12, 30, 15, 250));
const later = new Date(Date.UTC(2024, 0, 1, 12, 30, 16, 500));

function requestHeader(handle) {
    return {
        authenticationToken: new NodeId(NodeIdType.BYTESTRING, Buffer.from("0123456789abcdef", "hex"), 0),
        timestamp: when,
        requestHandle: handle,
        returnDiagnostics: 0,
        auditEntryId: "kelvo-audit",
        timeoutHint: 10000,
    };
}

function responseHeader(handle) {
    return {
        timestamp: later,
        requestHandle: handle,
        serviceResult: StatusCodes.Good,
        stringTable: ["first", "second"],
    };
}

const applicationDescription = {
    applicationUri: "urn:kelvo:client",
    productUri: "urn:kelvo",
    applicationName: { locale: "en", text: "kelvo" },
    applicationType: types.ApplicationType.Client,
    gatewayServerUri: null,
    discoveryProfileUri: null,
    discoveryUrls: ["opc.tcp://127.0.0.1:4840", "opc.tcp://localhost:4840"],
};

const messages = {
    ReadRequest: () => new types.ReadRequest({
        requestHeader: requestHeader(11),
        maxAge: 250.5,
        timestampsToReturn: TimestampsToReturn.Both,
        nodesToRead: [
            { nodeId: "ns=1;s=Kelvo.Int32", attributeId: 13 },
            { nodeId: "i=2258", attributeId: 13, indexRange: "1:2", dataEncoding: { namespaceIndex: 0, name: "Default Binary" } },
            { nodeId: "ns=2;g=72962B91-FA75-4AE6-8D28-B404DC7DAF63", attributeId: 3 },
        ],
    }),
    ReadResponse: () => new types.ReadResponse({
        responseHeader: responseHeader(11),
        results: [
            new DataValue({ value: new Variant({ dataType: DataType.Int32, value: -42 }), sourceTimestamp: when, serverTimestamp: later }),
            new DataValue({ value: new Variant({ dataType: DataType.Double, arrayType: VariantArrayType.Array, value: [0.5, 1.5, -2.25] }) }),
            new DataValue({ value: new Variant({ dataType: DataType.String, value: "kelvo" }), statusCode: StatusCodes.UncertainInitialValue }),
            new DataValue({ statusCode: StatusCodes.BadNodeIdUnknown }),
            new DataValue({ value: new Variant({ dataType: DataType.LocalizedText, value: { locale: "de", text: "Wert" } }) }),
        ],
        diagnosticInfos: [],
    }),
    BrowseResponse: () => new types.BrowseResponse({
        responseHeader: responseHeader(12),
        results: [
            {
                statusCode: StatusCodes.Good,
                continuationPoint: Buffer.from([1, 2, 3, 4]),
                references: [
                    {
                        referenceTypeId: "i=35", isForward: true, nodeId: "ns=1;s=Kelvo",
                        browseName: { namespaceIndex: 1, name: "Kelvo" }, displayName: { text: "Kelvo" },
                        nodeClass: types.NodeClass.Object, typeDefinition: "i=61",
                    },
                    {
                        referenceTypeId: "i=47", isForward: false, nodeId: "i=85",
                        browseName: { name: "Objects" }, displayName: { locale: "en", text: "Objects" },
                        nodeClass: types.NodeClass.Object, typeDefinition: "i=61",
                    },
                ],
            },
            { statusCode: StatusCodes.BadNodeIdUnknown, references: [] },
        ],
        diagnosticInfos: [],
    }),
    CreateSessionRequest: () => new types.CreateSessionRequest({
        requestHeader: requestHeader(13),
        clientDescription: applicationDescription,
        serverUri: "urn:kelvo:peer",
        endpointUrl: "opc.tcp://127.0.0.1:4840",
        sessionName: "kelvo session",
        clientNonce: Buffer.alloc(32, 0xA5),
        clientCertificate: Buffer.from("30820102", "hex"),
        requestedSessionTimeout: 60000,
        maxResponseMessageSize: 0x1000000,
    }),
    CreateSessionResponse: () => new types.CreateSessionResponse({
        responseHeader: responseHeader(13),
        sessionId: "ns=1;i=1000042",
        authenticationToken: new NodeId(NodeIdType.GUID, "72962B91-FA75-4AE6-8D28-B404DC7DAF63", 0),
        revisedSessionTimeout: 30000,
        serverNonce: Buffer.alloc(32, 0x5A),
        serverCertificate: Buffer.from("3082", "hex"),
        serverEndpoints: [{
            endpointUrl: "opc.tcp://127.0.0.1:4840",
            server: { ...applicationDescription, applicationUri: "urn:kelvo:peer", applicationType: types.ApplicationType.Server },
            serverCertificate: Buffer.from("3082", "hex"),
            securityMode: types.MessageSecurityMode.None,
            securityPolicyUri: "http://opcfoundation.org/UA/SecurityPolicy#None",
            userIdentityTokens: [
                { policyId: "anonymous", tokenType: types.UserTokenType.Anonymous },
                { policyId: "username", tokenType: types.UserTokenType.UserName,
                  securityPolicyUri: "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256" },
            ],
            transportProfileUri: "http://opcfoundation.org/UA-Profile/Transport/uatcp-uasc-uabinary",
            securityLevel: 1,
        }],
        serverSoftwareCertificates: [],
        serverSignature: { algorithm: "http://www.w3.org/2000/09/xmldsig#rsa-sha1", signature: Buffer.from([9, 8, 7]) },
        maxRequestMessageSize: 0,
    }),
    PublishResponse: () => new types.PublishResponse({
        responseHeader: responseHeader(14),
        subscriptionId: 7,
        availableSequenceNumbers: [3, 4],
        moreNotifications: false,
        notificationMessage: {
            sequenceNumber: 4,
            publishTime: later,
            notificationData: [
                new types.DataChangeNotification({
                    monitoredItems: [
                        { clientHandle: 17, value: new DataValue({ value: new Variant({ dataType: DataType.Int32, value: 5 }), sourceTimestamp: when }) },
                        { clientHandle: 18, value: new DataValue({ value: new Variant({ dataType: DataType.Boolean, value: true }), statusCode: StatusCodes.Good }) },
                    ],
                    diagnosticInfos: [],
                }),
            ],
        },
        results: [StatusCodes.Good],
        diagnosticInfos: [],
    }),
    CallRequest: () => new types.CallRequest({
        requestHeader: requestHeader(15),
        methodsToCall: [{
            objectId: "ns=1;s=Kelvo",
            methodId: "ns=1;s=Kelvo.Add",
            inputArguments: [
                new Variant({ dataType: DataType.Int32, value: 40 }),
                new Variant({ dataType: DataType.Int32, value: 2 }),
            ],
        }],
    }),
};

function encodeMessage(message) {
    const stream = new BinaryStream(message.binaryStoreSize() + 64);
    encodeNodeId(message.schema.encodingDefaultBinary, stream);
    message.encode(stream);
    return Buffer.from(stream.buffer.subarray(0, stream.length));
}

function corpus() {
    for (const [name, make] of Object.entries(messages)) {
        console.log(`${name} ${encodeMessage(make()).toString("hex")}`);
    }
}

// Field names on the command line follow the type table (NodesToRead);
// node-opcua spells them with a lower-case first letter.
function lookUp(value, fieldPath) {
    for (const part of fieldPath.split(".")) {
        if (value === null || value === undefined) {
            return undefined;
        }
        const key = /^\d+$/.test(part) ? Number(part) : part[0].toLowerCase() + part.slice(1);
        value = value[key];
    }
    return value;
}

function text(value) {
    if (value instanceof Date) {
        return value.toISOString();
    }
    if (Buffer.isBuffer(value)) {
        return value.toString("hex");
    }
    if (value && typeof value === "object" && "value" in value && "name" in value && typeof value.name === "string") {
        return value.name; // a status code
    }
    return String(value && typeof value.toString === "function" ? value.toString() : value);
}

function check(typeName, hex, expectations) {
    const bytes = Buffer.from(hex, "hex");
    const stream = new BinaryStream(bytes);
    const id = decodeNodeId(stream);
    const message = getStandardDataTypeFactory().constructObject(id);
    message.decode(stream);
    const problems = [];
    if (message.schema.name !== typeName) {
        problems.push(`decoded a ${message.schema.name}, expected a ${typeName}`);
    }
    if (stream.length !== bytes.length) {
        problems.push(`read ${stream.length} of ${bytes.length} bytes`);
    }
    const again = encodeMessage(message);
    if (!again.equals(bytes)) {
        problems.push(`encodes again as ${again.toString("hex")}\n  instead of   ${bytes.toString("hex")}`);
    }
    for (const expectation of expectations) {
        const at = expectation.indexOf("=");
        const fieldPath = expectation.slice(0, at);
        const actual = text(lookUp(message, fieldPath));
        if (actual !== expectation.slice(at + 1)) {
            problems.push(`${fieldPath} is ${actual}, expected ${expectation.slice(at + 1)}`);
        }
    }
    if (problems.length) {
        console.log(`${typeName}:\n  ${problems.join("\n  ")}`);
        process.exit(1);
    }
    console.log(`${typeName}: decoded and encoded again unchanged`);
}

const [command, ...args] = process.argv.slice(2);
if (command === "corpus" && args.length === 0) {
    corpus();
} else if (command === "check" && args.length >= 2) {
    try {
        check(args[0], args[1], args.slice(2));
    } catch (e) {
        console.log(`${args[0]}: node-opcua cannot decode it: ${e.message}`);
        process.exit(1);
    }
} else {
    console.log("usage: messages.js corpus | check <TypeName> <hex> [<path>=<value>]...");
    process.exit(2);
}
