// The ZLV file parser on the owner's thread: the file header, then tags in two-second steps.
// Byte 0 picks the chunk size the data arrives in.
#include "ZlvFuzzRun.h"
#include "mediasdk/demux/ZLVParser.h"

using namespace mediasdk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    ZLVParser parser;
    // Every parse that is not at the end reads at least one block, so the steps end.
    runZlv(&parser, data + 1, size - 1, zlvChunk(data[0]), [&] { parser.parse(0); });
    return 0;
}
