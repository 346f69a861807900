// UA TCP clients written in node for the interop tests of kelvo's listener:
//   node tcp_client.js raw <port> <endpoint url>
//     a plain `net` socket sends a Hello and prints the Acknowledge's fields:
//     "ACK <protocol version> <receive> <send> <max message> <max chunks>"
//   node tcp_client.js transport <endpoint url>
//     node-opcua's own client transport does the handshake and prints the
//     limits it agreed on: "CONNECTED <receive> <send> <max message> <max chunks>"
// Anything else ends with "FAILED <reason>" and exit code 1.
"use strict";
const net = require("net");

function fail(reason) {
    console.log("FAILED " + reason);
    process.exit(1);
}

function hello(url) {
    const urlBytes = Buffer.from(url, "utf8");
    const message = Buffer.alloc(32 + urlBytes.length);
    message.write("HELF", 0, "ascii");
    message.writeUInt32LE(message.length, 4);
    message.writeUInt32LE(0, 8); // protocol version
    message.writeUInt32LE(65536, 12); // receive buffer size
    message.writeUInt32LE(65536, 16); // send buffer size
    message.writeUInt32LE(0, 20); // max message size: no limit
    message.writeUInt32LE(0, 24); // max chunk count: no limit
    message.writeInt32LE(urlBytes.length, 28);
    urlBytes.copy(message, 32);
    return message;
}

function raw(port, url) {
    const socket = net.connect(port, "127.0.0.1", () => socket.write(hello(url)));
    let received = Buffer.alloc(0);
    socket.on("data", (data) => {
        received = Buffer.concat([received, data]);
        if (received.length < 8) return;
        const size = received.readUInt32LE(4);
        if (received.length < size) return;
        const type = received.toString("ascii", 0, 4);
        if (type !== "ACKF" || size !== 28) fail("answer " + type + " of " + size + " bytes");
        const fields = [8, 12, 16, 20, 24].map((offset) => received.readUInt32LE(offset));
        console.log("ACK " + fields.join(" "));
        socket.end();
        process.exit(0);
    });
    socket.on("error", (err) => fail(err.message));
    socket.on("close", () => fail("closed before the Acknowledge"));
}

function transport(url) {
    const { ClientTCP_transport } = require("node-opcua-transport");
    const client = new ClientTCP_transport();
    client.connect(url, (err) => {
        if (err) fail(err.message);
        const p = client.parameters || {};
        console.log(
            "CONNECTED " + [p.receiveBufferSize, p.sendBufferSize, p.maxMessageSize, p.maxChunkCount].join(" "));
        client.dispose();
        process.exit(0);
    });
}

setTimeout(() => fail("no answer within 60 s"), 60000).unref();
const mode = process.argv[2];
if (mode === "raw") raw(Number(process.argv[3]), process.argv[4]);
else if (mode === "transport") transport(process.argv[3]);
else fail("usage: tcp_client.js raw <port> <url> | transport <url>");
