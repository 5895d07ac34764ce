#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// The wire messages of a multicast stream between two neighbours: the availability flow's push
// mask, map request and pull request (its fragments map is `FragmentsMap`), and the fragment
// messages of the data flow (flags, VLU number, VLU fragments that follow when 0x10 is set,
// payload). Readers read nothing past the message.
struct MulticastStreamMessage {
    static constexpr uint8_t kFragmentsMap = 0x22;
    static constexpr uint8_t kPushMask = 0x23;
    static constexpr uint8_t kMapRequest = 0x2a;
    static constexpr uint8_t kPullRequest = 0x2b;

    uint8_t type = 0;
    uint64_t number = 0;            // map request: the lower bound; pull request: the fragment
    const uint8_t* body = nullptr;  // fragments map and push mask: the bytes after the type
    uint32_t bodyLength = 0;

    // Nothing for an empty message, another first byte or an unreadable number.
    static std::optional<MulticastStreamMessage> parse(const uint8_t* bytes, uint32_t length);
};

struct MulticastFragmentMessage {
    static constexpr uint8_t kFirst = 0x20;
    static constexpr uint8_t kMoreFollow = 0x10;

    uint8_t flags = 0;
    uint64_t number = 0;
    uint64_t following = 0;  // fragments of the same message still to come (with kMoreFollow)
    const uint8_t* payload = nullptr;
    uint32_t payloadLength = 0;

    static std::optional<MulticastFragmentMessage> parse(const uint8_t* bytes, uint32_t length);
    static bool append(uint8_t flags, uint64_t number, uint64_t following, const uint8_t* payload,
                       uint32_t payloadLength, std::vector<uint8_t>* out);
};

// A multicast stream's metadata (an option list): its owner's metadata (the stream's name in the
// group), its id, whether it has a push neighbour limit and availability to all, and its window,
// liveness timeout, availability update and fetch periods. Absent values stay absent; a second id
// makes the list invalid.
struct MulticastStreamMetadata {
    std::optional<std::vector<uint8_t>> owner;
    std::vector<uint8_t> name;  // the id
    bool hasName = false;
    bool hasPushLimit = false;
    bool availableToAll = false;
    std::optional<uint64_t> windowDuration;
    std::optional<uint64_t> livenessTimeout;
    std::optional<uint64_t> availabilityUpdatePeriod;
    std::optional<uint64_t> fetchPeriod;

    // Nothing for a malformed list or a number that cannot be read.
    static std::optional<MulticastStreamMetadata> parse(const uint8_t* bytes, uint32_t length);
    bool append(std::vector<uint8_t>* out) const;
};
