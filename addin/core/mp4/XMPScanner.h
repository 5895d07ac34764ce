#pragma once

#include <cstdint>

#include "core/filestream/MediaDataSource.h"

// Finds the XMP packet of an MP4 file (a top-level uuid box of the XMP type) among the boxes up
// to the one after the movie box, keeps it and builds the onXMPData message from it.
class XMPScanner {
public:
    static constexpr int64_t kMaxPacket = 67108863;

    XMPScanner() = default;
    virtual ~XMPScanner();
    XMPScanner(const XMPScanner&) = delete;
    XMPScanner& operator=(const XMPScanner&) = delete;

    // True once the packet is held; false with done() clear while the file has not fully arrived.
    virtual bool Scan(MediaDataSource* source, const volatile uint8_t* abort, int64_t fileLength, int64_t end);
    // The body (systemFree), the packet as the String "data".
    uint8_t* BuildOnXMPData(bool amf3, uint32_t* length) const;

    bool done() const { return m_done; }
    bool found() const { return m_found; }
    // The packet, followed by four zero bytes.
    const uint8_t* packet() const { return m_packet; }
    uint32_t packetSize() const { return m_packetSize; }

private:
    void FreePacket();

    bool m_done = false;
    bool m_found = false;
    // Kept across calls: a scan that goes on from where the last one stopped still ends at the
    // box after the movie box.
    bool m_movieSeen = false;
    uint8_t* m_packet = nullptr;
    uint32_t m_packetSize = 0;
};
