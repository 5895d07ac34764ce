#pragma once

#include "rtmfp/RtmfpBuffer.h"

class Session;

// An endpoint's certificate: an option list whose canonical part (up to the first marker) names
// the endpoint; its SHA-256 digest is the peer id.
class Certificate : public RtmfpObject {
public:
    static constexpr uint64_t kOptionHostname = 0x00;
    static constexpr uint64_t kOptionAcceptsAncillary = 0x0a;
    static constexpr uint64_t kOptionExtraRandomness = 0x0e;
    static constexpr uint64_t kOptionEphemeralGroup = 0x15;
    static constexpr uint64_t kOptionStaticKey = 0x1d;

    Certificate() = default;
    ~Certificate() override;

    // False when an option's length, type or group number cannot be read.
    bool parse(const uint8_t* bytes, uint32_t length);

    const RtmfpBuffer& bytes() const { return m_bytes; }
    uint32_t canonicalLength() const { return m_canonicalLength; }
    // The hostname text with its NUL, or null.
    const RtmfpBuffer* hostname() const { return m_hostname; }
    bool acceptsAncillaryData() const { return (m_flags & kAncillary) != 0; }
    bool hasStaticKey() const { return (m_flags & kStatic) != 0; }
    bool supportsGroup(int32_t group) const;
    // The static public key for a group, or null.
    const uint8_t* staticKey(int32_t group, uint32_t* length) const;

private:
    static constexpr uint32_t kAncillary = 1;
    static constexpr uint32_t kStatic = 2;
    static int groupIndex(uint64_t group);
    void reset();

    RtmfpBuffer m_bytes;
    uint32_t m_canonicalLength = 0;
    RtmfpBuffer* m_hostname = nullptr;
    uint32_t m_keyOffset[3] = {};
    uint32_t m_keyLength[3] = {};
    uint32_t m_flags = 0;
};

// Whom an initiator wants to reach: a peer id, a required hostname, ancillary data.
class EndpointDiscriminator : public RtmfpObject {
public:
    static constexpr uint64_t kOptionRequiredHostname = 0x00;
    static constexpr uint64_t kOptionAncillaryData = 0x0a;
    static constexpr uint64_t kOptionPeerId = 0x0f;

    EndpointDiscriminator() = default;
    ~EndpointDiscriminator() override;

    bool setPeerIdHex(const char* text);
    bool setPeerId(const uint8_t* bytes, uint32_t length);
    bool setAncillaryData(const uint8_t* bytes, uint32_t length);
    bool setFromCertificate(const Certificate* certificate);
    // The far end of an open session, from the certificate it proved in the handshake.
    bool setFromSession(const Session* session);
    // False (and cleared) when an option's length or type cannot be read.
    bool parse(const uint8_t* bytes, uint32_t length);
    bool encode(RtmfpBuffer* out) const;

    const RtmfpBuffer* peerId() const { return m_peerId; }
    const char* peerIdHex();
    const RtmfpBuffer* requiredHostname() const { return m_hostname; }
    const RtmfpBuffer* ancillaryData() const { return m_ancillary; }

private:
    void clear();
    static void drop(RtmfpBuffer*& field);

    RtmfpBuffer* m_peerId = nullptr;
    RtmfpBuffer* m_peerIdHex = nullptr;
    RtmfpBuffer* m_hostname = nullptr;
    RtmfpBuffer* m_ancillary = nullptr;
};
