// The packed-audio demuxer: the ID3 collector with its timestamp frame, codec detection and the
// frame parsers behind it. Byte 0 picks the block size.
#include <cstddef>
#include <cstdint>

#include "FuzzReceiver.h"
#include "mediasdk/demux/PackedAudioDemuxer.h"

using namespace mediasdk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const int32_t kBlocks[8] = {1, 3, 7, 10, 64, 188, 1000, 16384};
    PackedAudioDemuxer demuxer;
    runDemuxer(&demuxer, data + 1, size - 1, kBlocks[data[0] & 7]);
    return 0;
}
