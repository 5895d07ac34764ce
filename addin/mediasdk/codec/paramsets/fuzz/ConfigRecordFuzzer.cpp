#include <cstddef>
#include <cstdint>
#include <vector>

#include "mediasdk/codec/paramsets/ConfigRecordBuilder.h"
#include "mediasdk/codec/paramsets/H264ParameterSetParser.h"
#include "mediasdk/codec/paramsets/HEVCParameterSetParser.h"

using namespace mediasdk;

// Three units cut from the input make a record of exactly the size announced, which the
// matching parser reads back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > (1 << 18)) return 0;
    const bool withVps = (data[0] & 1) != 0;
    const size_t body = size - 3;
    const size_t a = body * data[1] / 255;
    const size_t b = a + (body - a) * data[2] / 255;
    const uint8_t* p = data + 3;
    ConfigRecordBuilder builder;
    if (withVps) builder.setVideoParameterSet(p, a);
    builder.setSequenceParameterSet(p + a, b - a);
    builder.setPictureParameterSet(p + b, body - b);
    const int32_t recordSize = builder.recordSize();
    if (recordSize == 0) return 0;
    std::vector<uint8_t> out(static_cast<size_t>(recordSize));
    if (builder.write(out.data(), recordSize - 1) != 0) __builtin_trap();
    if (builder.write(out.data(), recordSize) != recordSize) __builtin_trap();
    if (withVps) {
        HEVCParameterSetParser parser;
        if (!parser.configure(out.data(), recordSize, false, 0)) __builtin_trap();
    } else {
        H264ParameterSetParser parser;
        parser.configure(out.data(), recordSize, false, 0);
    }
    return 0;
}
