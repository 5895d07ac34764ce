#include "core/capture/PassThroughCodec.h"

#include <cstdio>

namespace {

// The stream message header before a video payload.
constexpr int32_t kMessageHeaderBytes = 11;

}  // namespace

bool PassThroughCodec::DecodeMessage(VideoObject* /*object*/, const uint8_t* /*message*/, int32_t length,
                                     bool /*accelerated*/, bool /*noDisplay*/) {
    return length <= kMessageHeaderBytes;
}

bool PassThroughCodec::GetDecoderInfo(char* out, int32_t capacity) const {
    if (out == nullptr || capacity < 1) return false;
    std::snprintf(out, static_cast<size_t>(capacity), "%s", kDescriptor);
    return true;
}
