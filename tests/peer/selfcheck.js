#!/usr/bin/env node
// Checks that the running peer offers what kelvo's interop tests rely on:
// every security policy and mode, both logins, the variables with their types
// (the large ones too), the method, the history and the browse folder. A
// fault here is a fault of server.js (or of a node-opcua update), found
// before it shows up as a puzzling kelvo failure.
//
//   node --security-revert=CVE-2023-46809 selfcheck.js <peerDir>
//
// <peerDir> is where the fixture wrote the peer's endpoint_url; the client's
// own certificate lives below <peerDir>/client-state. The peer is shared by tests
// running at the same time, so this script changes no value, and checks the
// history only in the fixed range every run starts with.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const {
    OPCUAClient,
    OPCUACertificateManager,
    SecurityPolicy,
    MessageSecurityMode,
    UserTokenType,
    DataType,
    VariantArrayType,
    AttributeIds,
    StatusCodes
} = require("node-opcua");

const PEER_USER = "kelvo";
const PEER_PASSWORD = "kelvo-test";

const CURRENT_WRITE = 0x02;

const POLICIES = ["None", "Basic128Rsa15", "Basic256", "Basic256Sha256"];
const SECURE_MODES = ["Sign", "SignAndEncrypt"];

const VARIABLES = [
    ["Boolean", DataType.Boolean, false],
    ["Int32", DataType.Int32, false],
    ["UInt32", DataType.UInt32, false],
    ["Double", DataType.Double, false],
    ["String", DataType.String, false],
    ["DateTime", DataType.DateTime, false],
    ["ByteString", DataType.ByteString, false],
    ["Int32Array", DataType.Int32, true],
    ["DoubleArray", DataType.Double, true],
    ["StringArray", DataType.String, true]
];

const LARGE_VARIABLES = [
    ["LargeByteString", DataType.ByteString],
    ["LargeString", DataType.String],
    ["LargeChanging", DataType.ByteString],
    ["HugeByteString", DataType.ByteString]
];

function parseArguments(argv) {
    if (argv.length !== 1) {
        process.stderr.write("usage: selfcheck.js <peerDir>\n");
        process.exit(2);
    }
    const peerDir = path.resolve(argv[0]);
    return {
        endpointUrl: fs.readFileSync(path.join(peerDir, "endpoint_url"), "utf8").trim(),
        stateDir: path.join(peerDir, "client-state")
    };
}

function combinations() {
    const list = [{ policy: "None", mode: "None" }];
    for (const policy of POLICIES.slice(1)) {
        for (const mode of SECURE_MODES) {
            list.push({ policy, mode });
        }
    }
    return list;
}

function makeClient(options, policy, mode) {
    return OPCUAClient.create({
        applicationName: "kelvo-peer-selfcheck",
        applicationUri: "urn:kelvo:peer-selfcheck",
        clientCertificateManager: options.certificateManager,
        securityPolicy: SecurityPolicy[policy],
        securityMode: MessageSecurityMode[mode],
        endpointMustExist: true,
        connectionStrategy: { maxRetry: 0, initialDelay: 100, maxDelay: 200 },
        requestedSessionTimeout: 60000
    });
}

async function withSession(options, policy, mode, identity, body) {
    const client = makeClient(options, policy, mode);
    await client.connect(options.endpointUrl);
    try {
        const session = await client.createSession(identity);
        try {
            return await body(session);
        } finally {
            await session.close();
        }
    } finally {
        await client.disconnect();
    }
}

async function checkEndpoints(options) {
    const client = makeClient(options, "None", "None");
    await client.connect(options.endpointUrl);
    let endpoints;
    try {
        endpoints = await client.getEndpoints();
    } finally {
        await client.disconnect();
    }
    for (const { policy, mode } of combinations()) {
        const endpoint = endpoints.find((e) =>
            e.securityPolicyUri === SecurityPolicy[policy] && e.securityMode === MessageSecurityMode[mode]);
        assert.ok(endpoint, `no endpoint ${policy}/${mode}`);
        const tokenTypes = endpoint.userIdentityTokens.map((t) => t.tokenType);
        assert.ok(tokenTypes.includes(UserTokenType.Anonymous), `${policy}/${mode} lacks anonymous login`);
        assert.ok(tokenTypes.includes(UserTokenType.UserName), `${policy}/${mode} lacks user-name login`);
        assert.ok(endpoint.endpointUrl.startsWith("opc.tcp://127.0.0.1:"), `endpoint URL ${endpoint.endpointUrl}`);
    }
}

// Writable without writing a value another test may be reading: the access
// levels say so, and a value of the wrong type is refused without a change.
async function checkVariables(session) {
    for (const [name, dataType, isArray] of VARIABLES) {
        const nodeId = `ns=1;s=Kelvo.${name}`;
        const dataValue = await session.read({ nodeId, attributeId: AttributeIds.Value });
        assert.equal(dataValue.statusCode.value, StatusCodes.Good.value, `read ${nodeId}`);
        assert.equal(dataValue.value.dataType, dataType, `data type of ${nodeId}`);
        assert.equal(dataValue.value.arrayType,
            isArray ? VariantArrayType.Array : VariantArrayType.Scalar, `array type of ${nodeId}`);
        for (const attributeId of [AttributeIds.AccessLevel, AttributeIds.UserAccessLevel]) {
            const level = await session.read({ nodeId, attributeId });
            assert.ok(level.value.value & CURRENT_WRITE, `${nodeId} is not writable (attribute ${attributeId})`);
        }
        const wrongType = dataType === DataType.Boolean
            ? { dataType: DataType.Int32, value: 1 }
            : { dataType: DataType.Boolean, value: true };
        const status = await session.write({ nodeId, attributeId: AttributeIds.Value, value: { value: wrongType } });
        assert.equal(status.value, StatusCodes.BadTypeMismatch.value, `write of a wrong type to ${nodeId}: ${status.toString()}`);
    }
    const readOnly = await session.write({
        nodeId: "ns=1;s=Kelvo.ReadOnly",
        attributeId: AttributeIds.Value,
        value: { value: { dataType: DataType.Int32, value: 1 } }
    });
    assert.equal(readOnly.value, StatusCodes.BadNotWritable.value, `write ReadOnly: ${readOnly.toString()}`);
}

// The large values are there with their types, read only; their values,
// megabytes each, are left unread so that the check stays quick.
async function checkLargeVariables(session) {
    for (const [name, dataType] of LARGE_VARIABLES) {
        const nodeId = `ns=1;s=Kelvo.${name}`;
        const type = await session.read({ nodeId, attributeId: AttributeIds.DataType });
        assert.equal(type.statusCode.value, StatusCodes.Good.value, `data type of ${nodeId}`);
        assert.equal(type.value.value.value, dataType, `data type of ${nodeId}`);
        const level = await session.read({ nodeId, attributeId: AttributeIds.AccessLevel });
        assert.ok(!(level.value.value & CURRENT_WRITE), `${nodeId} is writable`);
    }
}

async function callAdd(session, a, b) {
    return session.call({
        objectId: "ns=1;s=Kelvo",
        methodId: "ns=1;s=Kelvo.Add",
        inputArguments: [
            { dataType: DataType.Int32, value: a },
            { dataType: DataType.Int32, value: b }
        ]
    });
}

async function checkMethod(session) {
    const result = await callAdd(session, 40, 2);
    assert.equal(result.statusCode.value, StatusCodes.Good.value, `Add: ${result.statusCode.toString()}`);
    assert.equal(result.outputArguments[0].value, 42);
    assert.equal(result.outputArguments[0].dataType, DataType.Int32);
    const overflow = await callAdd(session, 0x7fffffff, 1);
    assert.equal(overflow.statusCode.value, StatusCodes.BadOutOfRange.value, `Add overflow: ${overflow.statusCode.toString()}`);
}

async function checkHistory(session) {
    const start = new Date(Date.UTC(2024, 0, 1, 0, 0, 0));
    const end = new Date(start.getTime() + 10 * 60 * 1000);
    const result = await session.readHistoryValue("ns=1;s=Kelvo.History", start, end);
    assert.equal(result.statusCode.value, StatusCodes.Good.value, `history read: ${result.statusCode.toString()}`);
    const values = result.historyData.dataValues.map((d) => d.value.value);
    const times = result.historyData.dataValues.map((d) => d.sourceTimestamp.toISOString());
    assert.deepEqual(values, [10, 20, 30, 40, 50]);
    assert.deepEqual(times, [0, 1, 2, 3, 4].map((m) => new Date(start.getTime() + m * 60000).toISOString()));
}

async function readContinuationPoints(session) {
    const dataValue = await session.read({ nodeId: "ns=1;s=KelvoBrowse.ContinuationPoints", attributeId: AttributeIds.Value });
    assert.equal(dataValue.statusCode.value, StatusCodes.Good.value, "ContinuationPoints read");
    return dataValue.value.value;
}

// The paging folder takes three answers of 100 references; the counter
// follows the session's open continuation points; the slow value is slow.
async function checkBrowse(session) {
    session.requestedMaxReferencesPerNode = 100;
    const first = await session.browse({
        nodeId: "ns=1;s=KelvoBrowse.Paging",
        browseDirection: 0,
        referenceTypeId: "HierarchicalReferences",
        includeSubtypes: true,
        resultMask: 63
    });
    assert.equal(first.statusCode.value, StatusCodes.Good.value, `browse: ${first.statusCode.toString()}`);
    assert.equal(first.references.length, 100);
    assert.ok(first.continuationPoint && first.continuationPoint.length > 0, "no continuation point");
    assert.equal(await readContinuationPoints(session), 1);
    const second = await session.browseNext(first.continuationPoint, false);
    assert.equal(second.references.length, 100);
    const released = await session.browseNext(second.continuationPoint, true);
    assert.equal(released.statusCode.value, StatusCodes.Good.value, `release: ${released.statusCode.toString()}`);
    assert.equal(await readContinuationPoints(session), 0);
    const names = new Set([...first.references, ...second.references].map((r) => r.browseName.name));
    assert.equal(names.size, 200, "a child came twice");

    const started = Date.now();
    const slow = await session.read({ nodeId: "ns=1;s=KelvoBrowse.Slow", attributeId: AttributeIds.Value });
    assert.equal(slow.statusCode.value, StatusCodes.Good.value, `slow read: ${slow.statusCode.toString()}`);
    assert.ok(Date.now() - started >= 1500, "the slow value came at once");
}

async function checkLogins(options) {
    const user = { type: UserTokenType.UserName, userName: PEER_USER, password: PEER_PASSWORD };
    for (const [policy, mode] of [["None", "None"], ["Basic256Sha256", "SignAndEncrypt"]]) {
        await withSession(options, policy, mode, user, async (session) => {
            const dataValue = await session.read({ nodeId: "ns=1;s=Kelvo.Int32", attributeId: AttributeIds.Value });
            assert.equal(dataValue.statusCode.value, StatusCodes.Good.value);
        });
        const wrong = { ...user, password: "wrong" };
        await assert.rejects(withSession(options, policy, mode, wrong, async () => {}),
            /BadUserAccessDenied/,
            `${policy}/${mode} accepted a wrong password`);
    }
}

async function main() {
    const args = parseArguments(process.argv.slice(2));
    const options = {
        endpointUrl: args.endpointUrl,
        certificateManager: new OPCUACertificateManager({
            name: "client-pki",
            rootFolder: path.join(args.stateDir, "client-pki"),
            automaticallyAcceptUnknownCertificate: true,
            keySize: 2048
        })
    };
    await options.certificateManager.initialize();

    await checkEndpoints(options);
    for (const { policy, mode } of combinations()) {
        await withSession(options, policy, mode, { type: UserTokenType.Anonymous }, async (session) => {
            const dataValue = await session.read({ nodeId: "ns=1;s=Kelvo.Int32", attributeId: AttributeIds.Value });
            assert.equal(dataValue.statusCode.value, StatusCodes.Good.value, `${policy}/${mode} read`);
        });
        process.stdout.write(`selfcheck: ${policy}/${mode} anonymous session ok\n`);
    }
    await checkLogins(options);
    process.stdout.write("selfcheck: user-name login ok, wrong password refused\n");
    await withSession(options, "None", "None", { type: UserTokenType.Anonymous }, async (session) => {
        await checkVariables(session);
        await checkLargeVariables(session);
        await checkMethod(session);
        await checkHistory(session);
        await checkBrowse(session);
    });
    process.stdout.write("selfcheck: variables, method, history and browse folder ok\n");
    await options.certificateManager.dispose();
}

main().then(() => process.exit(0), (err) => {
    process.stderr.write(`selfcheck failed: ${err.stack || err}\n`);
    process.exit(1);
});
