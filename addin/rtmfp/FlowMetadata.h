#pragma once

#include "rtmfp/RtmfpObject.h"

// What a flow's metadata says: a stream flow (kind 1) with its stream id and receive intent, a
// NetGroup connection flow (kinds 2, 3, 4) or a group flow (kind -1) with its kind number.
class FlowMetadata : public RtmfpObject {
public:
    static constexpr int32_t kNone = 0;
    static constexpr int32_t kStream = 1;
    static constexpr int32_t kGroupFlow = -1;

    FlowMetadata() = default;
    FlowMetadata(int32_t receiveIntent, uint64_t streamId)
        : m_kind(kStream), m_value(streamId), m_receiveIntent(receiveIntent), m_hasStreamId(true) {}

    // Only once, and only to a NetGroup kind (2, 3 or 4).
    bool setKind(int32_t kind);
    int32_t kind() const { return m_kind; }
    bool streamId(uint64_t* id) const;
    int32_t receiveIntent() const { return m_receiveIntent; }
    uint64_t value() const { return m_value; }

private:
    friend class FlowMetadataCodec;

    int32_t m_kind = kNone;
    uint64_t m_value = 0;
    int32_t m_receiveIntent = 0;
    bool m_hasStreamId = false;
};
