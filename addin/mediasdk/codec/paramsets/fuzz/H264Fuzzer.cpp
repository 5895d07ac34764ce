#include <cstddef>
#include <cstdint>

#include "FuzzSink.h"
#include "mediasdk/codec/paramsets/H264ParameterSetParser.h"

using namespace mediasdk;

// A record and an access unit from any bytes: no read outside them, sizes that stay sizes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FuzzSplit in = splitInput(data, size);
    if (in.record == nullptr) return 0;
    H264ParameterSetParser parser;
    FuzzSink sink;
    parser.setSink(&sink);
    parser.configure(in.record, in.recordSize, (in.control & 1) != 0, uint8_t(in.control >> 1 & 1));
    if (parser.displayWidth() < 0 || parser.displayHeight() < 0) __builtin_trap();
    const int32_t result = parser.processAccessUnit(0, in.unit, in.unitSize, (in.control & 4) != 0);
    if (result == kAccessUnitParameterSetChanged) parser.reconfigure(0);
    (void)parser.sameConfiguration(in.record, in.recordSize);
    return 0;
}
