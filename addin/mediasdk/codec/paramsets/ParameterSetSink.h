#pragma once

#include <cstdint>

namespace mediasdk {

// The decoder's receiver of Annex B bytes: parameter sets from a configuration record, then the
// NAL units of each access unit, each after its own start code. False refuses the bytes.
class ParameterSetSink {
public:
    virtual ~ParameterSetSink() = default;
    virtual bool writeParameterSetBytes(const uint8_t* bytes, int32_t length, uint8_t mode, bool first, bool last) = 0;
    virtual bool writeAccessUnitBytes(int64_t time, const uint8_t* bytes, int32_t length) = 0;
};

}  // namespace mediasdk
