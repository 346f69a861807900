#include "nodecrypto.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

std::string toHex(const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : bytes)
    {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

Bytes fromHex(const std::string& text)
{
    Bytes bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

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
    std::vector<char*> argv;
    for (std::string& argument : command)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
    {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0)
    {
        close(pipeEnds[0]);
        ADD_FAILURE() << "cannot start " << KELVO_NODE_EXECUTABLE << ": " << std::strerror(spawned);
        return {};
    }

    std::string output;
    char buffer[4096];
    ssize_t count = 0;
    while ((count = read(pipeEnds[0], buffer, sizeof(buffer))) > 0)
        output.append(buffer, static_cast<size_t>(count));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        ADD_FAILURE() << "nodecrypto.js " << arguments.front() << " failed";
        return {};
    }

    std::vector<std::string> lines;
    std::istringstream stream(output);
    std::string line;
    while (std::getline(stream, line))
    {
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

OpcUa_Key keyOver(const Bytes& bytes, OpcUa_UInt32 type)
{
    OpcUa_Key key = {};
    key.Type = type;
    key.Key.Length = static_cast<OpcUa_Int32>(bytes.size());
    key.Key.Data = const_cast<OpcUa_Byte*>(bytes.data());
    return key;
}

OpcUa_ByteString byteStringOver(const Bytes& bytes)
{
    OpcUa_ByteString byteString = {};
    byteString.Length = static_cast<OpcUa_Int32>(bytes.size());
    byteString.Data = const_cast<OpcUa_Byte*>(bytes.data());
    return byteString;
}

RsaKeyPair nodeRsaKeyPair(int bits)
{
    const std::vector<std::string> lines = nodeCrypto({"rsa-keypair", std::to_string(bits)});
    if (lines.size() != 2)
        return {};
    return {fromHex(lines[0]), fromHex(lines[1])};
}
