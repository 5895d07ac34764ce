#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The parsed head of a local-connection message: who sent it, to which method, under which rules.
struct LcMessageHeader {
    std::string connectionName;
    std::string domain;
    std::string methodName;
    int32_t version = 0;  // 6 to 9
    bool exactDomain = false;
    bool secure = true;
    int32_t senderSandbox = 1;
    int32_t senderDwzVersion = 0;
    std::string senderLocalPath;
    int32_t objectEncoding = 0;
};

// The bytes the header took (the arguments follow), 0 when the message is malformed.
size_t ParseLcMessageHeader(const uint8_t* bytes, size_t length, LcMessageHeader* header);

// The header a sender writes for the listener version it found (0 or 1: version 6, 2: 7, 3: 8,
// 4: 9). The local path goes in only for a local-with-file sender.
void WriteLcMessageHeader(int32_t foundListenerVersion, const LcMessageHeader& fields, std::vector<uint8_t>* out);
