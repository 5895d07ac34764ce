#include "rtmfp/FlowMetadataCodec.h"

#include <cstring>

#include "rtmfp/PacketFormat.h"

namespace {
constexpr uint8_t kStreamIdPresent = 0x04;
constexpr uint8_t kReceiveIntent = 0x01;
}  // namespace

bool FlowMetadataCodec::encode(const FlowMetadata* item, uint8_t** bytes, uint32_t* length) {
    if (item == nullptr || bytes == nullptr || length == nullptr) return false;
    uint8_t out[3 + kVluMaxBytes];
    uint32_t n = 2;
    switch (item->kind()) {
    case FlowMetadata::kStream:
        out[0] = 'T';
        out[1] = 'C';
        out[2] = static_cast<uint8_t>((item->m_hasStreamId ? kStreamIdPresent : 0) |
                                      (item->receiveIntent() == 1 ? kReceiveIntent : 0));
        n = 3;
        if (item->m_hasStreamId) n += encodeVlu(item->value(), out + 3);
        break;
    case 2: out[0] = 'G', out[1] = 'C'; break;
    case 3: out[0] = 'F', out[1] = 'C'; break;
    case 4: out[0] = 'F', out[1] = 'D'; break;
    case FlowMetadata::kGroupFlow:
        out[0] = 'G';
        out[1] = 'R';
        n += encodeVlu(item->value(), out + 2);
        break;
    default: return false;
    }
    *bytes = static_cast<uint8_t*>(RtmfpAllocZeroed(n));
    if (*bytes == nullptr) return false;
    std::memcpy(*bytes, out, n);
    *length = n;
    return true;
}

bool FlowMetadataCodec::decode(const uint8_t* bytes, uint32_t length, FlowMetadata** item) {
    if (bytes == nullptr || length < 2 || item == nullptr) return false;
    const uint8_t* end = bytes + length;
    int32_t kind = FlowMetadata::kNone;
    if (bytes[0] == 'T') {
        if (length < 3 || bytes[1] != 'C') return false;
        uint64_t streamId = 0;
        const bool hasStreamId = (bytes[2] & kStreamIdPresent) != 0;
        if (hasStreamId && decodeVlu(bytes + 3, &streamId, end) == 0) return false;
        auto* stream = new FlowMetadata((bytes[2] & kReceiveIntent) != 0 ? 1 : 0, streamId);
        stream->m_hasStreamId = hasStreamId;
        *item = stream;
        return true;
    }
    if (bytes[0] == 'G' && bytes[1] == 'R') {
        uint64_t groupKind = 0;
        if (length < 3 || decodeVlu(bytes + 2, &groupKind, end) == 0) return false;
        return makeGroupFlowItem(groupKind, item);
    }
    if (bytes[0] == 'G' && bytes[1] == 'C') kind = 2;
    if (bytes[0] == 'F' && bytes[1] == 'C') kind = 3;
    if (bytes[0] == 'F' && bytes[1] == 'D') kind = 4;
    if (kind == FlowMetadata::kNone || m_groups == 0) return false;
    auto* group = new FlowMetadata();
    group->setKind(kind);
    *item = group;
    return true;
}

void FlowMetadataCodec::releaseItem(FlowMetadata* item) {
    if (item != nullptr) item->release();
}

bool FlowMetadataCodec::groupFlowKind(const FlowMetadata* item, uint64_t* kind) {
    if (item == nullptr || item->kind() != FlowMetadata::kGroupFlow) return false;
    if (kind != nullptr) *kind = item->value();
    return true;
}

bool FlowMetadataCodec::makeGroupFlowItem(uint64_t kind, FlowMetadata** item) {
    if (item == nullptr) return false;
    auto* group = new FlowMetadata();
    group->m_kind = FlowMetadata::kGroupFlow;
    group->m_value = kind;
    *item = group;
    return true;
}
