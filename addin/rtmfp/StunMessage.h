#pragma once

#include <cstdint>

#include "rtmfp/RtmfpSocketAddress.h"

// STUN messages as a TURN client without credentials needs them: the header, the attributes it
// reads (error code, lifetime, peer and relayed XOR addresses, data) and the writer of requests
// and indications. Readers take the whole datagram and read nothing past it.
namespace stun {
constexpr uint32_t kMagicCookie = 0x2112A442;
constexpr uint32_t kHeaderBytes = 20;
constexpr uint32_t kMaxAttributeBytes = 0xfffc;

constexpr uint16_t kAllocateRequest = 0x0003;
constexpr uint16_t kRefreshRequest = 0x0004;
constexpr uint16_t kSendIndication = 0x0016;
constexpr uint16_t kDataIndication = 0x0017;
constexpr uint16_t kAllocateSuccess = 0x0103;
constexpr uint16_t kRefreshSuccess = 0x0104;

constexpr uint16_t kErrorCode = 0x0009;
constexpr uint16_t kLifetime = 0x000d;
constexpr uint16_t kXorPeerAddress = 0x0012;
constexpr uint16_t kData = 0x0013;
constexpr uint16_t kXorRelayedAddress = 0x0016;
constexpr uint16_t kRequestedAddressFamily = 0x0017;
constexpr uint16_t kRequestedTransport = 0x0019;
constexpr uint16_t kSoftware = 0x8022;

// At least a header, first byte at most 63, length a multiple of 4, the magic cookie.
bool looksLikeStun(const uint8_t* bytes, uint32_t length);

struct Message {
    uint16_t type = 0;
    uint8_t transactionId[12] = {};
    bool hasError = false;
    uint32_t errorCode = 0;  // class * 100 + number
    bool hasLifetime = false;
    uint32_t lifetime = 0;
    bool hasPeer = false;
    RtmfpSocketAddress peer;
    bool hasRelayed = false;
    RtmfpSocketAddress relayed;
    const uint8_t* data = nullptr;  // inside the parsed datagram
    uint32_t dataLength = 0;
    bool hasData = false;
};

// False when the datagram is no STUN message, its length field runs past the bytes present, an
// attribute runs past the message, or an XOR address has an unknown family or the wrong length.
bool parse(const uint8_t* bytes, uint32_t length, Message* out);

// An XOR address value (family 1 with 8 bytes, family 2 with 20) against a transaction ID.
bool decodeXorAddress(const uint8_t* value, uint32_t length, const uint8_t* transactionId, RtmfpSocketAddress* out);
// The value's length (8 or 20), or 0 for an address of no family.
uint32_t encodeXorAddress(const RtmfpSocketAddress* address, const uint8_t* transactionId, uint8_t* out);

// Builds one message in a fixed area; attributes that would pass 0xfffc bytes fail.
class Writer {
public:
    static constexpr uint32_t kCapacity = kHeaderBytes + kMaxAttributeBytes;

    void begin(uint16_t type, const uint8_t* transactionId);
    bool addAttribute(uint16_t type, const void* value, uint32_t length);
    bool addXorAddress(uint16_t type, const RtmfpSocketAddress* address);
    // Writes the length field; the message's bytes and length.
    const uint8_t* finish(uint32_t* length);

private:
    uint8_t m_bytes[kCapacity];
    uint32_t m_length = 0;
    bool m_failed = false;
};
}  // namespace stun
