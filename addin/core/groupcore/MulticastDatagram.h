#pragma once
// The datagrams group members send to IP multicast groups: an option list padded with zero bytes
// to 16, encrypted with AES-128-CBC (zero vector) under the first 16 bytes of SHA-256 of the
// group's prefix text, followed by the first 8 bytes of HMAC-SHA256 of the ciphertext keyed with
// the prefix. Only members that know the groupspec can read or forge them; nothing is read before
// the tag verifies.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "rtmfp/AesCipher.h"
#include "rtmfp/Sha256Context.h"

struct MulticastDatagramContents {
    std::optional<std::vector<uint8_t>> streamId;           // the last 0x01 option
    std::vector<std::vector<uint8_t>> fragments;            // 0x0d, in order
    std::vector<std::vector<uint8_t>> announcers;           // 0x1a: a sender's own 32-byte peer ID
    std::vector<std::vector<uint8_t>> memberHints;          // 0x1b
    std::vector<std::vector<uint8_t>> streamAnnouncements;  // 0x21
    bool requestsAnnouncement = false;                      // 0x2a
};

class MulticastDatagramCodec {
public:
    static constexpr uint32_t kTagBytes = 8;
    static constexpr uint32_t kMaxCiphertext = 8184;

    enum : uint64_t {
        kStreamId = 0x01,
        kFragment = 0x0d,
        kAnnouncer = 0x1a,
        kMemberHint = 0x1b,
        kStreamAnnouncement = 0x21,
        kAnnounceRequest = 0x2a,
    };

    // The group's keys from its prefix text ("G:" and the digits before the marker).
    bool setKeys(std::string_view prefix);

    // Pads, encrypts and tags an option list; nothing when it exceeds the ciphertext limit.
    std::optional<std::vector<uint8_t>> seal(const std::vector<uint8_t>& options);
    // Nothing for a datagram of the wrong size, a tag that does not verify or a malformed list.
    std::optional<MulticastDatagramContents> open(const uint8_t* bytes, uint32_t length);

private:
    bool m_keyed = false;
    AesCipher m_encryptor;
    AesCipher m_decryptor;
    HmacSha256Context m_mac;
    uint8_t m_buffer[kMaxCiphertext] = {};
};
