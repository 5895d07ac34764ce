#include "rtmfp/StunMessage.h"

#include <cstring>

namespace stun {
namespace {
uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t read32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
void write16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void write32(uint8_t* p, uint32_t v) {
    write16(p, v >> 16);
    write16(p + 2, v);
}
// The XOR mask of an address: the cookie, then (IPv6) the transaction ID.
void xorMask(const uint8_t* transactionId, uint8_t mask[16]) {
    write32(mask, kMagicCookie);
    std::memcpy(mask + 4, transactionId, 12);
}
}  // namespace

bool looksLikeStun(const uint8_t* bytes, uint32_t length) {
    return bytes != nullptr && length >= kHeaderBytes && bytes[0] <= 63 && (read16(bytes + 2) & 3) == 0 &&
           read32(bytes + 4) == kMagicCookie;
}

bool decodeXorAddress(const uint8_t* value, uint32_t length, const uint8_t* transactionId, RtmfpSocketAddress* out) {
    if (length < 4) return false;
    uint8_t mask[16];
    xorMask(transactionId, mask);
    const uint16_t port = static_cast<uint16_t>(read16(value + 2) ^ (kMagicCookie >> 16));
    if (value[1] == 1) {
        if (length != 8) return false;
        sockaddr_in v4{};
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        auto* address = reinterpret_cast<uint8_t*>(&v4.sin_addr);
        for (int i = 0; i < 4; ++i) address[i] = value[4 + i] ^ mask[i];
        return out->setSockaddr(reinterpret_cast<const sockaddr*>(&v4));
    }
    if (value[1] == 2) {
        if (length != 20) return false;
        sockaddr_in6 v6{};
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        for (int i = 0; i < 16; ++i) v6.sin6_addr.s6_addr[i] = value[4 + i] ^ mask[i];
        return out->setSockaddr(reinterpret_cast<const sockaddr*>(&v6));
    }
    return false;
}

uint32_t encodeXorAddress(const RtmfpSocketAddress* address, const uint8_t* transactionId, uint8_t* out) {
    const uint32_t size = address->addressLength();
    if (size != 4 && size != 16) return 0;
    uint8_t mask[16];
    xorMask(transactionId, mask);
    out[0] = 0;
    out[1] = size == 4 ? 1 : 2;
    write16(out + 2, address->port() ^ (kMagicCookie >> 16));
    const uint8_t* bytes = address->addressBytes();
    for (uint32_t i = 0; i < size; ++i) out[4 + i] = bytes[i] ^ mask[i];
    return 4 + size;
}

bool parse(const uint8_t* bytes, uint32_t length, Message* out) {
    if (!looksLikeStun(bytes, length)) return false;
    const uint32_t bodyLength = read16(bytes + 2);
    if (bodyLength > length - kHeaderBytes) return false;
    out->type = read16(bytes);
    std::memcpy(out->transactionId, bytes + 8, 12);
    const uint8_t* p = bytes + kHeaderBytes;
    const uint8_t* end = p + bodyLength;
    while (end - p >= 4) {
        const uint16_t type = read16(p);
        const uint32_t valueLength = read16(p + 2);
        p += 4;
        if (valueLength > static_cast<uint32_t>(end - p)) return false;
        const uint8_t* value = p;
        const uint32_t padded = (valueLength + 3) & ~3u;
        // The last attribute's padding may be missing only where the message itself ends.
        p += padded <= static_cast<uint32_t>(end - p) ? padded : static_cast<uint32_t>(end - p);
        switch (type) {
        case kErrorCode:
            if (valueLength < 4) return false;
            out->hasError = true;
            out->errorCode = (value[2] & 7) * 100u + value[3];
            break;
        case kLifetime:
            if (valueLength != 4) return false;
            out->hasLifetime = true;
            out->lifetime = read32(value);
            break;
        case kXorPeerAddress:
            if (!decodeXorAddress(value, valueLength, out->transactionId, &out->peer)) return false;
            out->hasPeer = true;
            break;
        case kXorRelayedAddress:
            if (!decodeXorAddress(value, valueLength, out->transactionId, &out->relayed)) return false;
            out->hasRelayed = true;
            break;
        case kData:
            out->hasData = true;
            out->data = value;
            out->dataLength = valueLength;
            break;
        default: break;
        }
    }
    return true;
}

void Writer::begin(uint16_t type, const uint8_t* transactionId) {
    write16(m_bytes, type);
    write16(m_bytes + 2, 0);
    write32(m_bytes + 4, kMagicCookie);
    std::memcpy(m_bytes + 8, transactionId, 12);
    m_length = kHeaderBytes;
    m_failed = false;
}

bool Writer::addAttribute(uint16_t type, const void* value, uint32_t length) {
    const uint32_t padded = (length + 3) & ~3u;
    if (m_failed || length > kMaxAttributeBytes || 4 + padded > kCapacity - m_length) {
        m_failed = true;
        return false;
    }
    uint8_t* p = m_bytes + m_length;
    write16(p, type);
    write16(p + 2, length);
    if (length != 0) std::memcpy(p + 4, value, length);
    std::memset(p + 4 + length, 0, padded - length);
    m_length += 4 + padded;
    return true;
}

bool Writer::addXorAddress(uint16_t type, const RtmfpSocketAddress* address) {
    uint8_t value[20];
    const uint32_t length = encodeXorAddress(address, m_bytes + 8, value);
    if (length == 0) {
        m_failed = true;
        return false;
    }
    return addAttribute(type, value, length);
}

const uint8_t* Writer::finish(uint32_t* length) {
    if (m_failed || m_length < kHeaderBytes) return nullptr;
    write16(m_bytes + 2, m_length - kHeaderBytes);
    *length = m_length;
    return m_bytes;
}
}  // namespace stun
