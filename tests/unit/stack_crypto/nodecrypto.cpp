/*
 * Runs the node script as a child process and turns its printed values into bytes. nodeCrypto does
 * the work, and the other two node functions decode its lines from hex. A failure is recorded in
 * the running test and comes back as an empty result, so callers should check for that before
 * using the bytes.
 */
#include "nodecrypto.h"

#include "childprocess.h"

#include <sstream>

#include <gtest/gtest.h>

// The sum is cut to a byte, so it wraps: from start 0xF0, byte 16 is 0.
Bytes countingBytes(size_t length, uint8_t start)
{
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(start + i);
    return bytes;
}

std::vector<std::string> nodeCrypto(const std::vector<std::string>& arguments)
{
    // PKCS #1 v1.5 decryption is refused by current node unless reverted.
    std::vector<std::string> command = {KELVO_NODE_EXECUTABLE, "--security-revert=CVE-2023-46809",
                                        KELVO_NODE_CRYPTO_SCRIPT};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const kelvo::ProcessResult result = kelvo::runProcess(command);
    if (!result.error.empty())
    {
        // ADD_FAILURE is used because the ASSERT macros return without a value and would not
        // compile here.
        ADD_FAILURE() << result.error;
        return {};
    }
    if (result.exitCode != 0)
    {
        ADD_FAILURE() << "nodecrypto.js " << arguments.front() << " failed";
        return {};
    }
    const std::string& output = result.output;

    std::vector<std::string> lines;
    std::istringstream stream(output);
    std::string line;
    while (std::getline(stream, line))
    {
        // Only lines starting with "= " are values: "= 0a1b" yields "0a1b", and other output is
        // skipped.
        if (line.rfind("= ", 0) == 0)
            lines.push_back(line.substr(2));
    }
    return lines;
}

Bytes nodeCryptoBytes(const std::vector<std::string>& arguments)
{
    const std::vector<std::string> lines = nodeCrypto(arguments);
    return lines.empty() ? Bytes() : fromHex(lines.front());
}

RsaKeyPair nodeRsaKeyPair(int bits)
{
    const std::vector<std::string> lines = nodeCrypto({"rsa-keypair", std::to_string(bits)});
    if (lines.size() != 2)
        return {};
    // The private key is expected on the first line.
    return {fromHex(lines[0]), fromHex(lines[1])};
}
