#include "rtmfp/StartupChunk.h"

#include "rtmfp/Session.h"

StartupChunk::StartupChunk(Session* owner, uint32_t farSessionId, int32_t interfaceId, uint8_t type, bool startupMode,
                           const RtmfpSocketAddress* address, const void* payload, uint32_t length)
    : m_owner(owner), m_farSessionId(farSessionId), m_interfaceId(interfaceId), m_type(type),
      m_startupMode(startupMode), m_payload(payload, length) {
    if (owner != nullptr) owner->retain();
    if (address != nullptr) m_address.assign(address);
}

StartupChunk::~StartupChunk() {
    if (m_owner != nullptr) m_owner->release();
}
