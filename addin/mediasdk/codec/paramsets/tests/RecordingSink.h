#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mediasdk/codec/paramsets/ParameterSetSink.h"

using namespace mediasdk;

// Records every call; refuses the call numbered `refuseAt` (counting from 0) when set.
class RecordingSink : public ParameterSetSink {
public:
    struct Call {
        std::vector<uint8_t> bytes;
        bool parameterSet = false;
        uint8_t mode = 0;
        bool first = false;
        bool last = false;
        int64_t time = 0;
    };

    bool writeParameterSetBytes(const uint8_t* bytes, int32_t length, uint8_t mode, bool first, bool last) override;
    bool writeAccessUnitBytes(int64_t time, const uint8_t* bytes, int32_t length) override;

    // All bytes written, in order.
    std::vector<uint8_t> stream() const;

    std::vector<Call> calls;
    int refuseAt = -1;
};
