#pragma once

#include <cstdint>

#include "mediasdk/codec/paramsets/ParameterSetSink.h"

using namespace mediasdk;

// Touches every byte it is given, so a write from outside the input shows up under ASan.
class FuzzSink : public ParameterSetSink {
public:
    bool writeParameterSetBytes(const uint8_t* bytes, int32_t length, uint8_t, bool, bool) override {
        return touch(bytes, length);
    }
    bool writeAccessUnitBytes(int64_t, const uint8_t* bytes, int32_t length) override { return touch(bytes, length); }

    uint32_t sum = 0;

private:
    bool touch(const uint8_t* bytes, int32_t length) {
        if (length < 0) __builtin_trap();
        for (int32_t i = 0; i < length; ++i) sum += bytes[i];
        return true;
    }
};

// The input as a record and an access unit: the first byte gives the record's share.
struct FuzzSplit {
    uint8_t control = 0;
    const uint8_t* record = nullptr;
    int32_t recordSize = 0;
    const uint8_t* unit = nullptr;
    int32_t unitSize = 0;
};

inline FuzzSplit splitInput(const uint8_t* data, size_t size) {
    FuzzSplit s;
    if (size < 2 || size > (1 << 20)) return s;
    s.control = data[0];
    const int32_t body = int32_t(size - 2);
    const int32_t share = data[1];
    s.recordSize = share == 255 ? body : int32_t(int64_t(body) * share / 255);
    s.record = data + 2;
    s.unit = s.record + s.recordSize;
    s.unitSize = body - s.recordSize;
    return s;
}
