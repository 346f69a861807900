// The independent side of the crypto cross-checks: node's own crypto module
// answers one operation per run. Arguments and results are hex; each result
// value goes to standard output on a line of its own behind "= " (node may
// print warnings there too).
'use strict';
const crypto = require('crypto');

const hex = (text) => Buffer.from(text, 'hex');
const rsaPadding = (name) =>
    name === 'oaep' ? crypto.constants.RSA_PKCS1_OAEP_PADDING : crypto.constants.RSA_PKCS1_PADDING;
const publicKey = (der) => crypto.createPublicKey({ key: hex(der), format: 'der', type: 'pkcs1' });
const privateKey = (der) => crypto.createPrivateKey({ key: hex(der), format: 'der', type: 'pkcs1' });

// P_hash of TLS 1.0 written out from HMAC: A(0) = seed, A(i) = HMAC(A(i-1)),
// output = HMAC(A(1) + seed) + HMAC(A(2) + seed) + ...
function pHash(digest, secret, seed, length) {
    const hmac = (data) => crypto.createHmac(digest, secret).update(data).digest();
    let a = seed;
    let output = Buffer.alloc(0);
    while (output.length < length) {
        a = hmac(a);
        output = Buffer.concat([output, hmac(Buffer.concat([a, seed]))]);
    }
    return output.subarray(0, length);
}

function aes(encrypt, bits, key, iv, input) {
    const name = `aes-${bits}-cbc`;
    const cipher = encrypt ? crypto.createCipheriv(name, key, iv) : crypto.createDecipheriv(name, key, iv);
    cipher.setAutoPadding(false);
    return Buffer.concat([cipher.update(input), cipher.final()]);
}

// RSA works on one block at a time in node; longer texts are cut as the
// stack cuts them.
function rsaBlocks(input, blockSize, transform) {
    const parts = [];
    for (let offset = 0; offset < input.length; offset += blockSize) {
        parts.push(transform(input.subarray(offset, offset + blockSize)));
    }
    return Buffer.concat(parts);
}

const operations = {
    'phash': (digest, secret, seed, length) => pHash(digest, hex(secret), hex(seed), Number(length)).toString('hex'),
    'hmac': (digest, key, data) => crypto.createHmac(digest, hex(key)).update(hex(data)).digest('hex'),
    'aes-encrypt': (bits, key, iv, data) => aes(true, bits, hex(key), hex(iv), hex(data)).toString('hex'),
    'aes-decrypt': (bits, key, iv, data) => aes(false, bits, hex(key), hex(iv), hex(data)).toString('hex'),
    'rsa-keypair': (bits) => {
        const pair = crypto.generateKeyPairSync('rsa', {
            modulusLength: Number(bits),
            publicKeyEncoding: { type: 'pkcs1', format: 'der' },
            privateKeyEncoding: { type: 'pkcs1', format: 'der' },
        });
        return [pair.privateKey.toString('hex'), pair.publicKey.toString('hex')];
    },
    'rsa-encrypt': (padding, key, data) => {
        const k = publicKey(key);
        const overhead = padding === 'oaep' ? 42 : 11;
        return rsaBlocks(hex(data), k.asymmetricKeyDetails.modulusLength / 8 - overhead,
            (block) => crypto.publicEncrypt({ key: k, padding: rsaPadding(padding), oaepHash: 'sha1' }, block))
            .toString('hex');
    },
    'rsa-decrypt': (padding, key, data) => {
        const k = privateKey(key);
        return rsaBlocks(hex(data), k.asymmetricKeyDetails.modulusLength / 8,
            (block) => crypto.privateDecrypt({ key: k, padding: rsaPadding(padding), oaepHash: 'sha1' }, block))
            .toString('hex');
    },
    'rsa-sign': (digest, key, data) =>
        crypto.sign(digest, hex(data), { key: privateKey(key), padding: crypto.constants.RSA_PKCS1_PADDING })
            .toString('hex'),
    'rsa-verify': (digest, key, data, signature) =>
        String(crypto.verify(digest, hex(data), { key: publicKey(key), padding: crypto.constants.RSA_PKCS1_PADDING },
            hex(signature))),
};

const [operation, ...args] = process.argv.slice(2);
if (!(operation in operations)) {
    process.stderr.write(`unknown operation ${operation}\n`);
    process.exit(2);
}
const result = [].concat(operations[operation](...args));
process.stdout.write(result.map((value) => `= ${value}\n`).join(''));
