#pragma once

#include <cstdint>
#include <optional>

// One message of a replication flow: the type byte and, for objects, denials and requests, the
// index (an object's bytes follow it to the end of the message). Have messages carry a range list
// (`ReplicationRangeList`) after the type byte.
struct ReplicationMessage {
    static constexpr uint8_t kHaveAdded = 0x10;
    static constexpr uint8_t kHaveRemoved = 0x11;
    static constexpr uint8_t kInterested = 0x14;
    static constexpr uint8_t kNotInterested = 0x15;
    static constexpr uint8_t kStopServing = 0x16;
    static constexpr uint8_t kServing = 0x17;
    static constexpr uint8_t kObject = 0x18;
    static constexpr uint8_t kDenied = 0x19;
    static constexpr uint8_t kRequest = 0x1a;

    uint8_t type = 0;
    uint64_t index = 0;
    const uint8_t* body = nullptr;  // after the type byte (and the index where there is one)
    uint32_t bodyLength = 0;

    // Nothing for an empty message, an unknown type or an index that cannot be read.
    static std::optional<ReplicationMessage> parse(const uint8_t* bytes, uint32_t length);
};
