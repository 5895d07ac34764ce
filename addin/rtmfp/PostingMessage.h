#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// Posting: a posted message is named by the first 8 bytes of the SHA-256 of its bytes, and the
// posting control flow carries announcements of ids, requests and the two refusals.
struct PostingMessage {
    static constexpr uint32_t kIdBytes = 8;
    static constexpr uint8_t kAnnounce = 0x30;
    static constexpr uint8_t kNotAvailableNow = 0x39;
    static constexpr uint8_t kRequest = 0x3a;
    static constexpr uint8_t kNotAvailable = 0x3e;
    // The largest message that may be posted.
    static constexpr uint32_t kMaxPost = 16384;

    using Id = std::vector<uint8_t>;

    uint8_t type = 0;
    std::vector<Id> ids;  // an announcement's ids; the one id of the other messages

    static bool messageId(const uint8_t* bytes, uint32_t length, Id* id);
    // An announcement reads whole ids while 8 bytes remain; the others take the rest of the
    // message as their id. Nothing for an empty message or an unknown type.
    static std::optional<PostingMessage> parse(const uint8_t* bytes, uint32_t length);
    static std::vector<uint8_t> encode(uint8_t type, const std::vector<Id>& ids);
};
