#include "rtmfp/FlowMetadata.h"

bool FlowMetadata::setKind(int32_t kind) {
    if (m_kind != kNone || kind < 2 || kind > 4) return false;
    m_kind = kind;
    return true;
}

bool FlowMetadata::streamId(uint64_t* id) const {
    if (!m_hasStreamId) return false;
    if (id != nullptr) *id = m_value;
    return true;
}
