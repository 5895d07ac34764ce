// Whole files and fragments through the MP4 demuxer: the first byte picks the block size and
// whether a seek follows the first pass.
#include <cstddef>
#include <cstdint>

#include "FuzzReceiver.h"
#include "mediasdk/demux/MP4Demuxer.h"
#include "mediasdk/demux/testing/SeekableBlockSource.h"
#include "mediasdk/kernel/IKernel.h"

using namespace mediasdk;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kernel::startup(0, nullptr, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const int32_t kBlocks[8] = {1, 7, 100, 188, 1000, 4096, 32768, 1 << 20};
    MP4Demuxer demuxer;
    FuzzReceiver receiver;
    SeekableBlockSource source(std::vector<uint8_t>(data + 1, data + size), kBlocks[data[0] & 7]);
    source.attach(&demuxer);
    demuxer.setPeer(&source);
    demuxer.link(&receiver);
    demuxer.parseHeader(nullptr);
    auto drain = [&] {
        for (int i = 0; i < 200 && demuxer.parse(1) == kDemuxOk;) ++i;
    };
    drain();
    // The tables the single-file manifest reads after a header.
    std::vector<SampleRun> runs;
    demuxer.getSampleTable(&runs);
    DemuxMediaInfo info;
    demuxer.getMediaInformation(&info);
    if (data[0] & 8) {
        int64_t offset = 0;
        int64_t time = int64_t(data[0] >> 4) * 100000000;
        demuxer.timeToByteOffset(&time, &offset);
        if (demuxer.seekToTime(int64_t(data[0] >> 4) * 100000000) == kDemuxOk) drain();
        std::vector<SegmentIndexEntry> list;
        demuxer.getSegmentIndex(&list);
    }
    demuxer.stop();
    demuxer.link(nullptr);
    demuxer.setPeer(nullptr);
    return 0;
}
