// The ZLV fragment reader: the box layer before mdat and the tags inside it. Byte 0 picks the
// chunk size the data arrives in.
#include "ZlvFuzzRun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    ZLVFragmentReader reader;
    runZlv(&reader, data + 1, size - 1, zlvChunk(data[0]), [&] { reader.parseHeader(nullptr); });
    return 0;
}
