// Transport-stream packets, PAT/PMT sections and PES packets: the first byte picks the block size.
#include <cstddef>
#include <cstdint>

#include "FuzzReceiver.h"
#include "mediasdk/demux/M2TSDemuxer.h"

using namespace mediasdk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const int32_t kBlocks[8] = {1, 7, 100, 188, 189, 376, 1000, 4096};
    M2TSDemuxer demuxer;
    runDemuxer(&demuxer, data + 1, size - 1, kBlocks[data[0] & 7]);
    return 0;
}
