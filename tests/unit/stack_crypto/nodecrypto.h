// Runs nodecrypto.js, node's crypto module as the independent side of the
// cross-checks, and small helpers for the bytes the tests pass around.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "opcua_p_cryptofactory.h"
#include "stackbytes.h"

// Bytes 0, 1, 2, ... (mod 256): recognisable input of any length.
Bytes countingBytes(size_t length, uint8_t start = 0);

// One operation of nodecrypto.js; the values it printed. A failed run fails
// the calling test (and returns no lines).
std::vector<std::string> nodeCrypto(const std::vector<std::string>& arguments);

// nodeCrypto for operations that print one hex value.
Bytes nodeCryptoBytes(const std::vector<std::string>& arguments);

// An RSA key pair in PKCS #1 DER, made by node.
struct RsaKeyPair
{
    Bytes privateKey;
    Bytes publicKey;
};
RsaKeyPair nodeRsaKeyPair(int bits);
