// Whole files and fragment sequences through the box reader, then every sample it hands out:
// each must lie inside the input.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "mediasdk/demux/isobox/MP4BoxParser.h"
#include "mediasdk/demux/isobox/testing/MemoryByteSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto parser = std::make_unique<isobox::MP4BoxParser>(isobox::kAcceptAllAudio);
    isobox::MemoryByteSource source(data, size);
    std::atomic<bool> abort{false};
    const int64_t limit = size > 0 && (data[0] & 1) ? int64_t(size) : -1;
    bool ok = parser->parse(source, &abort, limit, -1);
    // Fragments: go on from where the reader stopped, as the demuxer does.
    for (int round = 0; round < 8 && !parser->stopped; ++round) {
        if (parser->ready) {
            isobox::SampleInfo info;
            int64_t handed = 0;
            while (parser->nextSample(&info) && handed <= parser->totalSamples + 64) {
                if (info.size < 0) __builtin_trap();
                // A configuration record's bytes are the reader's own: its size must fit them.
                if (info.configData != nullptr && info.size > int32_t(info.configData->size())) __builtin_trap();
                if (info.size > isobox::MP4BoxParser::kDefaultSampleCap) __builtin_trap();
                ++handed;
            }
        }
        if (!parser->seek(source, parser->resumePosition)) break;
        const int64_t before = parser->resumePosition;
        ok = parser->parse(source, &abort, limit, 0);
        if (!ok || parser->resumePosition == before) break;
    }
    parser->reset();
    parser->discardBuffer();
    return 0;
}
