#include <cstddef>
#include <cstdint>

#include "FuzzSink.h"
#include "mediasdk/codec/paramsets/HEVCParameterSetParser.h"
#include "mediasdk/codec/paramsets/HEVCSequenceParameters.h"

using namespace mediasdk;

// A record and an access unit from any bytes; the unit is also read as a bare SPS payload.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FuzzSplit in = splitInput(data, size);
    if (in.record == nullptr) return 0;
    HEVCParameterSetParser parser;
    FuzzSink sink;
    parser.setSink(&sink);
    parser.configure(in.record, in.recordSize, (in.control & 1) != 0, 0);
    (void)parser.processAccessUnit(0, in.unit, in.unitSize, false);
    HEVCSequenceParameters sps;
    parseHEVCSequenceParameters(in.unit, in.unitSize, &sps);
    if (sps.num_short_term_ref_pic_sets > kHEVCMaxShortTermSets) __builtin_trap();
    return 0;
}
