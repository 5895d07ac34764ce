// Segments of any kind through the format-detecting demuxer and the demuxer it picks: the first
// byte picks the block size.
#include <cstddef>
#include <cstdint>

#include "FuzzReceiver.h"
#include "mediasdk/demux/FormatDetectDemuxer.h"
#include "mediasdk/demux/testing/SeekableBlockSource.h"
#include "mediasdk/kernel/IKernel.h"

using namespace mediasdk;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kernel::startup(0, nullptr, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const int32_t kBlocks[8] = {1, 3, 7, 10, 188, 1000, 4096, 1 << 20};
    FormatDetectDemuxer detector;
    FuzzReceiver receiver;
    SeekableBlockSource source(std::vector<uint8_t>(data + 1, data + size), kBlocks[data[0] & 7]);
    if (data[0] & 8) source.refuseSeeks();
    source.attach(&detector);
    detector.setPeer(&source);
    detector.link(&receiver);
    detector.parseHeader(nullptr);
    for (int i = 0; i < 50 && detector.parse(1) == kDemuxOk;) ++i;
    detector.stop();
    detector.link(nullptr);
    detector.setPeer(nullptr);
    return 0;
}
