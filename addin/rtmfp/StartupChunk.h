#pragma once

#include "rtmfp/RtmfpBuffer.h"
#include "rtmfp/RtmfpSocketAddress.h"

class Session;

// One chunk that goes alone to one address on one interface: handshake chunks and a session's
// control chunks.
class StartupChunk : public RtmfpObject {
public:
    StartupChunk(Session* owner, uint32_t farSessionId, int32_t interfaceId, uint8_t type, bool startupMode,
                 const RtmfpSocketAddress* address, const void* payload, uint32_t length);
    ~StartupChunk() override;

    Session* m_owner;
    uint32_t m_farSessionId;
    int32_t m_interfaceId;
    uint8_t m_type;
    bool m_startupMode;
    RtmfpSocketAddress m_address;
    RtmfpBuffer m_payload;
};
