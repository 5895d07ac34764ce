#include "rtmfp/RtmfpSocketAddress.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "rtmfp/RtmfpBuffer.h"

namespace {
constexpr uint8_t kIPv6Flag = 0x80;
constexpr uint8_t kOriginMask = 0x03;
const uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
}  // namespace

RtmfpSocketAddress::RtmfpSocketAddress() { std::memset(&m_storage, 0, sizeof(m_storage)); }

uint32_t RtmfpSocketAddress::sockaddrLength() const {
    switch (family()) {
    case AF_INET: return sizeof(sockaddr_in);
    case AF_INET6: return sizeof(sockaddr_in6);
    default: return 0;
    }
}

uint32_t RtmfpSocketAddress::addressLength() const {
    switch (family()) {
    case AF_INET: return 4;
    case AF_INET6: return 16;
    default: return 0;
    }
}

uint16_t RtmfpSocketAddress::port() const {
    switch (family()) {
    case AF_INET: return ntohs(m_storage.v4.sin_port);
    case AF_INET6: return ntohs(m_storage.v6.sin6_port);
    default: return 0;
    }
}

const uint8_t* RtmfpSocketAddress::addressBytes() const {
    switch (family()) {
    case AF_INET: return reinterpret_cast<const uint8_t*>(&m_storage.v4.sin_addr);
    case AF_INET6: return m_storage.v6.sin6_addr.s6_addr;
    default: return nullptr;
    }
}

bool RtmfpSocketAddress::getSockaddr(void* buffer, uint32_t* length) const {
    const uint32_t size = sockaddrLength();
    if (size == 0 || length == nullptr) return false;
    if (buffer == nullptr) {
        *length = size;
        return true;
    }
    if (*length < size) return false;
    std::memcpy(buffer, &m_storage, size);
    *length = size;
    return true;
}

bool RtmfpSocketAddress::setPort(uint16_t port) {
    switch (family()) {
    case AF_INET: m_storage.v4.sin_port = htons(port); return true;
    case AF_INET6: m_storage.v6.sin6_port = htons(port); return true;
    default: return false;
    }
}

bool RtmfpSocketAddress::setSockaddr(const sockaddr* address) {
    if (address == nullptr) return false;
    if (address->sa_family == AF_INET) {
        std::memset(&m_storage, 0, sizeof(m_storage));
        std::memcpy(&m_storage.v4, address, sizeof(sockaddr_in));
        return true;
    }
    if (address->sa_family == AF_INET6) {
        std::memcpy(&m_storage.v6, address, sizeof(sockaddr_in6));
        return true;
    }
    return false;
}

bool RtmfpSocketAddress::assign(const RtmfpSocketAddress* other) {
    if (other == this) return addressLength() != 0;
    if (other == nullptr || !setSockaddr(&other->m_storage.any)) return false;
    m_origin = other->m_origin;
    return true;
}

bool RtmfpSocketAddress::setFamily(sa_family_t target, bool convert) {
    const sa_family_t current = family();
    if (current == target) return true;
    if (target != AF_INET && target != AF_INET6) return false;
    const uint16_t networkPort = current == AF_INET6 ? m_storage.v6.sin6_port : m_storage.v4.sin_port;
    Storage next;
    std::memset(&next, 0, sizeof(next));
    if (convert) {
        if (current == AF_INET6 && target == AF_INET) {
            if (std::memcmp(m_storage.v6.sin6_addr.s6_addr, kMappedPrefix, 12) != 0) return false;
            std::memcpy(&next.v4.sin_addr, m_storage.v6.sin6_addr.s6_addr + 12, 4);
        } else if (current == AF_INET && target == AF_INET6) {
            std::memcpy(next.v6.sin6_addr.s6_addr, kMappedPrefix, 12);
            std::memcpy(next.v6.sin6_addr.s6_addr + 12, &m_storage.v4.sin_addr, 4);
        } else {
            return false;
        }
    }
    next.any.sa_family = target;
    if (target == AF_INET) {
        next.v4.sin_port = networkPort;
    } else {
        next.v6.sin6_port = networkPort;
    }
    m_storage = next;
    return true;
}

bool RtmfpSocketAddress::equals(const RtmfpSocketAddress* other) const {
    if (other == nullptr || addressLength() == 0 || family() != other->family()) return false;
    return port() == other->port() && std::memcmp(addressBytes(), other->addressBytes(), addressLength()) == 0;
}

uint32_t RtmfpSocketAddress::hash() const {
    // Only family, port and address bytes, so that equal addresses hash equally.
    Storage image;
    std::memset(&image, 0, sizeof(image));
    const uint32_t size = sockaddrLength();
    if (size == 0) return 0;
    image.any.sa_family = family();
    if (family() == AF_INET) {
        image.v4.sin_port = m_storage.v4.sin_port;
        image.v4.sin_addr = m_storage.v4.sin_addr;
    } else {
        image.v6.sin6_port = m_storage.v6.sin6_port;
        image.v6.sin6_addr = m_storage.v6.sin6_addr;
    }
    return RtmfpBuffer::hashBytes(&image, size);
}

uint32_t RtmfpSocketAddress::encode(uint8_t* out) const {
    const uint32_t length = addressLength();
    if (length == 0) {
        std::memset(out, 0, kEncodedIPv4);
        return kEncodedIPv4;
    }
    out[0] = static_cast<uint8_t>(m_origin | (length == 16 ? kIPv6Flag : 0));
    std::memcpy(out + 1, addressBytes(), length);
    const uint16_t p = port();
    out[1 + length] = static_cast<uint8_t>(p >> 8);
    out[2 + length] = static_cast<uint8_t>(p);
    return length + 3;
}

uint32_t RtmfpSocketAddress::decode(const uint8_t* bytes, const uint8_t* end) {
    if (bytes == nullptr) return 0;
    const uint64_t available = end == nullptr ? kEncodedIPv6 : (end > bytes ? static_cast<uint64_t>(end - bytes) : 0);
    if (available < 1) return 0;
    const bool v6 = (bytes[0] & kIPv6Flag) != 0;
    const uint32_t size = v6 ? kEncodedIPv6 : kEncodedIPv4;
    if (available < size) return 0;
    Storage next;
    std::memset(&next, 0, sizeof(next));
    const uint16_t networkPort = htons(static_cast<uint16_t>(bytes[size - 2] << 8 | bytes[size - 1]));
    if (v6) {
        next.v6.sin6_family = AF_INET6;
        std::memcpy(next.v6.sin6_addr.s6_addr, bytes + 1, 16);
        next.v6.sin6_port = networkPort;
    } else {
        next.v4.sin_family = AF_INET;
        std::memcpy(&next.v4.sin_addr, bytes + 1, 4);
        next.v4.sin_port = networkPort;
    }
    m_storage = next;
    m_origin = bytes[0] & kOriginMask;
    return size;
}

namespace {
// Text written into a buffer of RtmfpSocketAddress::kTextCapacity bytes.
struct TextOut {
    char* buffer;
    uint32_t n = 0;
    void text(const char* s) {
        while (*s != '\0' && n + 1 < RtmfpSocketAddress::kTextCapacity) buffer[n++] = *s++;
        buffer[n] = '\0';
    }
    void number(unsigned value, bool hex) {
        char digits[8];
        std::snprintf(digits, sizeof(digits), hex ? "%x" : "%u", value);
        text(digits);
    }
    void dotted(const uint8_t* a) {
        for (int i = 0; i < 4; ++i) {
            if (i > 0) text(".");
            number(a[i], false);
        }
    }
};
}  // namespace

uint32_t RtmfpSocketAddress::toText(char* buffer, bool omitPort) const {
    if (buffer == nullptr) return 0;
    TextOut out{buffer};
    buffer[0] = '\0';
    const uint8_t* a = addressBytes();
    if (a == nullptr) return 0;
    if (family() == AF_INET) {
        out.dotted(a);
    } else {
        unsigned groups[8];
        for (int i = 0; i < 8; ++i) groups[i] = static_cast<unsigned>(a[2 * i] << 8 | a[2 * i + 1]);
        // The longest run of two or more zero groups becomes "::"; of equal runs the first.
        int bestStart = -1, bestLength = 0;
        for (int i = 0; i < 8;) {
            if (groups[i] != 0) {
                ++i;
                continue;
            }
            int j = i;
            while (j < 8 && groups[j] == 0) ++j;
            if (j - i >= 2 && j - i > bestLength) {
                bestStart = i;
                bestLength = j - i;
            }
            i = j;
        }
        if (!omitPort) out.text("[");
        if (bestStart == 0 && bestLength == 6) {
            out.text("::");
            out.dotted(a + 12);
        } else if (bestStart == 0 && bestLength == 5 && groups[5] == 0xffff) {
            out.text("::ffff:");
            out.dotted(a + 12);
        } else {
            for (int i = 0; i < 8; ++i) {
                if (i == bestStart) {
                    out.text("::");
                    i += bestLength - 1;
                    continue;
                }
                if (i != 0 && i != bestStart + bestLength) out.text(":");
                out.number(groups[i], true);
            }
        }
        if (!omitPort) out.text("]");
    }
    if (!omitPort) {
        out.text(":");
        out.number(port(), false);
    }
    return out.n;
}

RtmfpList* RtmfpSocketAddress::listFromSockaddrs(const sockaddr* const* array, uint32_t count) {
    if (array == nullptr && count != 0) return nullptr;
    auto* list = new RtmfpList(RtmfpObject::retainIfAny, RtmfpObject::releaseIfAny);
    for (uint32_t i = 0; i < count; ++i) {
        if (array[i] == nullptr) continue;
        auto* address = new RtmfpSocketAddress();
        if (address->setSockaddr(array[i])) list->appendItem(address);
        address->release();
    }
    return list;
}

bool addressLessByHash(const void* a, const void* b) {
    return static_cast<const RtmfpSocketAddress*>(a)->hash() < static_cast<const RtmfpSocketAddress*>(b)->hash();
}

bool addressEquals(const void* a, const void* b) {
    return static_cast<const RtmfpSocketAddress*>(a)->equals(static_cast<const RtmfpSocketAddress*>(b));
}

bool RtmfpSocketAddress::setFromText(const char* text) {
    if (text == nullptr) return false;
    const size_t length = std::strlen(text);
    if (length == 0 || length >= kTextCapacity) return false;
    char host[kTextCapacity];
    const char* portText = nullptr;
    if (text[0] == '[') {
        const char* close = std::strchr(text, ']');
        if (close == nullptr || close[1] != ':') return false;
        const size_t hostLength = static_cast<size_t>(close - text - 1);
        std::memcpy(host, text + 1, hostLength);
        host[hostLength] = 0;
        portText = close + 2;
    } else {
        const char* colon = std::strrchr(text, ':');
        if (colon == nullptr || std::strchr(text, ':') != colon) return false;
        const size_t hostLength = static_cast<size_t>(colon - text);
        std::memcpy(host, text, hostLength);
        host[hostLength] = 0;
        portText = colon + 1;
    }
    uint32_t port = 0;
    if (*portText == 0 || std::strlen(portText) > 5) return false;
    for (const char* p = portText; *p != 0; ++p) {
        if (*p < '0' || *p > '9') return false;
        port = port * 10 + static_cast<uint32_t>(*p - '0');
    }
    if (port > 65535) return false;
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    if (text[0] != '[' && inet_pton(AF_INET, host, &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<uint16_t>(port));
        return setSockaddr(reinterpret_cast<const sockaddr*>(&v4));
    }
    if (text[0] == '[' && inet_pton(AF_INET6, host, &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<uint16_t>(port));
        return setSockaddr(reinterpret_cast<const sockaddr*>(&v6));
    }
    return false;
}
