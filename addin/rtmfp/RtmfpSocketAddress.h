#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include "rtmfp/RtmfpList.h"

// A UDP endpoint, IPv4 or IPv6, with the origin code of its wire encoding (unknown, local,
// observed, relay). Any other family counts as empty.
class RtmfpSocketAddress : public RtmfpObject {
public:
    static constexpr uint32_t kEncodedIPv4 = 7;
    static constexpr uint32_t kEncodedIPv6 = 19;
    static constexpr uint32_t kTextCapacity = 48;  // the longest text and its NUL

    RtmfpSocketAddress();

    // Copies the sockaddr when length (in and out) is enough; with null only reports the length.
    bool getSockaddr(void* buffer, uint32_t* length) const;
    uint32_t sockaddrLength() const;
    uint32_t addressLength() const;
    uint16_t port() const;
    const uint8_t* addressBytes() const;
    sa_family_t family() const { return m_storage.any.sa_family; }
    uint8_t origin() const { return m_origin; }
    void setOrigin(uint8_t origin) { m_origin = origin & 3; }

    bool setPort(uint16_t port);
    bool setSockaddr(const sockaddr* address);
    bool assign(const RtmfpSocketAddress* other);
    // With convert, IPv4 and IPv4-mapped IPv6 turn into each other; without, the address of the
    // family is reset to zero. Port and origin stay.
    bool setFamily(sa_family_t family, bool convert);

    bool equals(const RtmfpSocketAddress* other) const;
    uint32_t hash() const;

    uint32_t encode(uint8_t* out) const;
    // Bytes consumed (7 or 19), or 0; a null end means 19 bytes are there. Never reads past end.
    uint32_t decode(const uint8_t* bytes, const uint8_t* end);
    // The text's length; a NUL follows it. The buffer holds kTextCapacity bytes.
    uint32_t toText(char* buffer, bool omitPort) const;
    // Reads the text form with its port ("192.0.2.1:3478", "[2001:db8::1]:3478"); numeric only.
    // False (and the address unchanged) for anything else.
    bool setFromText(const char* text);

    // A retaining list of the IPv4 and IPv6 entries of an array of sockaddr pointers.
    static RtmfpList* listFromSockaddrs(const sockaddr* const* array, uint32_t count);

private:
    union Storage {
        sockaddr any;
        sockaddr_in v4;
        sockaddr_in6 v6;
    };
    Storage m_storage;
    uint8_t m_origin = 0;
};

// Collection comparators of address keys: ordered by hash, equal by equals.
bool addressLessByHash(const void* a, const void* b);
bool addressEquals(const void* a, const void* b);
