// Whole files and fragment sequences through the box reader, as the demuxer drives it, then the
// samples it hands out: no size above the cap, configuration records within their bytes.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "mediasdk/demux/isobox/MP4BoxParser.h"
#include "mediasdk/demux/isobox/testing/MemoryByteSource.h"

using namespace mediasdk;

namespace {
// Bounded so that one input stays quick; a sample table may announce millions.
constexpr int64_t kMostSamples = 100000;
constexpr int kMostFragments = 16;

void drain(isobox::MP4BoxParser& parser, int64_t limit) {
    isobox::SampleInfo info;
    const int64_t cap = limit > 0 ? limit : isobox::MP4BoxParser::kDefaultSampleCap;
    for (int64_t handed = 0; handed < kMostSamples && parser.nextSample(&info); ++handed) {
        if (info.size < 0 || info.size > cap) __builtin_trap();
        if (info.configData != nullptr && info.size > int32_t(info.configData->size())) __builtin_trap();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto parser = std::make_unique<isobox::MP4BoxParser>(isobox::kAcceptAllAudio);
    isobox::MemoryByteSource source(data, size);
    std::atomic<bool> abort{false};
    // Half the inputs run with a limit, which also caps the sample sizes.
    const int64_t limit = size > 0 && (data[0] & 1) ? int64_t(size) : -1;
    bool ok = parser->parse(source, &abort, limit, -1);
    for (int round = 0; ok && round < kMostFragments && !parser->stopped; ++round) {
        if (parser->ready) drain(*parser, limit);
        int64_t before = 0;
        if (!parser->tell(source, &before)) break;
        // After a fragment's media data, the next box follows it.
        if (parser->resumePosition > before && !parser->seek(source, parser->resumePosition)) break;
        ok = parser->parse(source, &abort, limit, 1);
        int64_t after = 0;
        if (!parser->tell(source, &after) || after <= before) break;
    }
    parser->reset();
    parser->discardBuffer();
    return 0;
}
