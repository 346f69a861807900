"use strict";
// The codec's interop corpus on node-opcua's side. The same cases, by name,
// are built in codec_peer_test.cpp with the stack's own records.
//
//   node codec_corpus.js <peer dir> write <file>   writes "name hex" lines:
//                                                  node-opcua's encoding of
//                                                  every case
//   node codec_corpus.js <peer dir> check <file>   reads such lines written
//                                                  by the stack, decodes each
//                                                  with node-opcua and checks
//                                                  it is the case's value
const fs = require("fs");
const path = require("path");
const { createRequire } = require("module");

const [peerDir, mode, file] = process.argv.slice(2);
const peer = createRequire(path.resolve(peerDir, "package.json"));
const { Variant, DataType, VariantArrayType, encodeVariant, decodeVariant } = peer("node-opcua-variant");
const { DataValue, encodeDataValue, decodeDataValue } = peer("node-opcua-data-value");
const { LocalizedText, QualifiedName, DiagnosticInfo, encodeDiagnosticInfo, decodeDiagnosticInfo } =
    peer("node-opcua-data-model");
const { coerceNodeId, ExpandedNodeId, NodeIdType } = peer("node-opcua-nodeid");
const { encodeNodeId, decodeNodeId } = peer("node-opcua-basic-types");
const { encodeExtensionObject, decodeExtensionObject } = peer("node-opcua-extension-object");
const { StatusCodes } = peer("node-opcua-status-code");
const { BinaryStream } = peer("node-opcua-binary-stream");
const types = peer("node-opcua-types");

const jan2024 = new Date(Date.UTC(2024, 0, 1));
const jan2000 = new Date(Date.UTC(2000, 0, 1));

// Two values of every built-in kind: a scalar case takes the first, an
// array case both.
const samples = {
    Boolean: [true, false],
    SByte: [-5, 7],
    Byte: [200, 0],
    Int16: [-300, 12],
    UInt16: [60000, 1],
    Int32: [-70000, 42],
    UInt32: [4000000000, 5],
    Int64: [[0xffffffff, 0xfffffffe], [256, 0]], // -2 and 2^40, high word first
    UInt64: [[0x40000, 3], [0, 0]],
    Float: [1.5, -0.25],
    Double: [-2.25, 1e300],
    String: ["kelvo \u00e4", ""],
    DateTime: [jan2024, jan2000],
    Guid: ["72962B91-FA75-4AE6-8D28-B404DC7DAF63", "01020304-0506-0708-090A-0B0C0D0E0F10"],
    ByteString: [Buffer.from([1, 2, 3, 255]), Buffer.alloc(0)],
    XmlElement: ["<a>kelvo</a>", "<b/>"],
    NodeId: [coerceNodeId("ns=1;s=Kelvo.Int32"), coerceNodeId("ns=3;b=AQID")],
    ExpandedNodeId: [
        new ExpandedNodeId(NodeIdType.NUMERIC, 2255, 0, "urn:kelvo", 2),
        new ExpandedNodeId(NodeIdType.NUMERIC, 70000, 1, null, 0),
    ],
    StatusCode: [StatusCodes.BadTimeout, StatusCodes.Good],
    QualifiedName: [
        new QualifiedName({ namespaceIndex: 1, name: "Name" }),
        new QualifiedName({ namespaceIndex: 0, name: "Default Binary" }),
    ],
    LocalizedText: [new LocalizedText({ locale: "en", text: "text" }), new LocalizedText({ text: "only text" })],
    ExtensionObject: [
        new types.Range({ low: 1, high: 2 }),
        new types.Argument({
            name: "count",
            dataType: coerceNodeId("i=6"),
            valueRank: 1,
            arrayDimensions: [4],
            description: new LocalizedText({ locale: "en", text: "how many" }),
        }),
    ],
    DataValue: [
        new DataValue({ value: { dataType: DataType.Double, value: 3.5 }, sourceTimestamp: jan2024 }),
        new DataValue({ value: { dataType: DataType.String, value: "x" }, statusCode: StatusCodes.BadTimeout }),
    ],
    Variant: [new Variant({ dataType: DataType.Int32, value: 7 }), new Variant({ dataType: DataType.String, value: "x" })],
};

const variantCodec = { encode: encodeVariant, decode: decodeVariant };
const cases = [];
for (const [name, [a, b]] of Object.entries(samples)) {
    const dataType = DataType[name];
    if (name !== "Variant") {
        cases.push([`scalar.${name}`, variantCodec,
            new Variant({ dataType, arrayType: VariantArrayType.Scalar, value: a })]);
    }
    cases.push([`array.${name}`, variantCodec, new Variant({ dataType, arrayType: VariantArrayType.Array, value: [a, b] })]);
}
const matrix = (dataType, dimensions, value) =>
    new Variant({ dataType, arrayType: VariantArrayType.Matrix, dimensions, value });
cases.push(["matrix.Int32", variantCodec, matrix(DataType.Int32, [2, 3], [1, 2, 3, 4, 5, 6])]);
cases.push(["matrix.String", variantCodec, matrix(DataType.String, [1, 2], samples.String)]);
cases.push(["matrix.LocalizedText", variantCodec, matrix(DataType.LocalizedText, [2, 1], samples.LocalizedText)]);

cases.push(["datavalue", { encode: encodeDataValue, decode: decodeDataValue }, new DataValue({
    value: { dataType: DataType.Int32, value: 5 },
    statusCode: StatusCodes.UncertainInitialValue,
    sourceTimestamp: jan2024,
    sourcePicoseconds: 10,
    serverTimestamp: jan2000,
    serverPicoseconds: 20,
})]);
cases.push(["diagnosticinfo", { encode: encodeDiagnosticInfo, decode: decodeDiagnosticInfo }, new DiagnosticInfo({
    symbolicId: 1,
    namespaceURI: 2,
    locale: 3,
    localizedText: 4,
    additionalInfo: "info",
    innerStatusCode: StatusCodes.BadTimeout,
    innerDiagnosticInfo: new DiagnosticInfo({ symbolicId: 5, additionalInfo: "inner" }),
})]);
cases.push(["extensionobject", { encode: encodeExtensionObject, decode: decodeExtensionObject },
    new types.MonitoringParameters({
        clientHandle: 7,
        samplingInterval: 250,
        filter: new types.DataChangeFilter({ trigger: 1, deadbandType: 1, deadbandValue: 0.5 }),
        queueSize: 10,
        discardOldest: true,
    })]);
// A message: its type's binary encoding id, then its fields.
const messageCodec = {
    encode: (value, stream) => {
        encodeNodeId(value.schema.encodingDefaultBinary, stream);
        value.encode(stream);
    },
    decode: (stream) => {
        const typeId = decodeNodeId(stream);
        if (typeId.value !== 631 || typeId.namespace !== 0) {
            throw new Error(`type id ${typeId.toString()} is no ReadRequest`);
        }
        const request = new types.ReadRequest({});
        request.decode(stream);
        return request;
    },
};
cases.push(["message.ReadRequest", messageCodec, new types.ReadRequest({
    requestHeader: { timestamp: jan2024, requestHandle: 42, timeoutHint: 5000, auditEntryId: "" },
    maxAge: 0,
    timestampsToReturn: 2,
    nodesToRead: [
        { nodeId: coerceNodeId("ns=1;s=Kelvo.Int32"), attributeId: 13 },
        { nodeId: coerceNodeId("i=2255"), attributeId: 13, indexRange: "1:2",
          dataEncoding: new QualifiedName({ namespaceIndex: 0, name: "Default Binary" }) },
    ],
})]);

function encodeCase(codec, value) {
    const stream = new BinaryStream(64 * 1024);
    codec.encode(value, stream);
    return stream.buffer.subarray(0, stream.length).toString("hex");
}

if (mode === "write") {
    fs.writeFileSync(file, cases.map(([name, codec, value]) => `${name} ${encodeCase(codec, value)}\n`).join(""));
} else if (mode === "check") {
    const written = new Map(fs.readFileSync(file, "utf8").split("\n").filter((l) => l).map((l) => l.split(" ")));
    let failures = 0;
    for (const [name, codec, value] of cases) {
        const hex = written.get(name);
        try {
            if (hex === undefined) {
                throw new Error("missing");
            }
            const buffer = Buffer.from(hex, "hex");
            const stream = new BinaryStream(buffer);
            const decoded = codec.decode(stream);
            if (stream.length !== buffer.length) {
                throw new Error(`read ${stream.length} of ${buffer.length} bytes`);
            }
            // node-opcua reads the stack's bytes as the case's value when it
            // writes what it read as it writes the value itself.
            const again = encodeCase(codec, decoded);
            const expected = encodeCase(codec, value);
            if (again !== expected) {
                throw new Error(`read as ${again}, expected ${expected}`);
            }
            console.log(`ok ${name}`);
        } catch (e) {
            failures += 1;
            console.log(`FAIL ${name}: ${e.message}`);
        }
    }
    process.exit(failures === 0 ? 0 : 1);
} else {
    console.error("usage: codec_corpus.js <peer dir> write|check <file>");
    process.exit(2);
}
