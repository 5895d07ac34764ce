#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "BoxBuilder.h"
#include "mediasdk/demux/isobox/MP4BoxParser.h"
#include "mediasdk/demux/isobox/testing/MemoryByteSource.h"

using namespace mediasdk;

namespace boxfix {

// A parser over bytes in memory, driven the way the demuxer drives it.
struct Reader {
    explicit Reader(Bytes bytes, uint32_t accepted = isobox::kAcceptAllAudio)
        : source(std::move(bytes)), parser(std::make_unique<isobox::MP4BoxParser>(accepted)) {}

    bool whole(int64_t limit = -1) { return parser->parse(source, &abort, limit, -1); }
    // The next box sequence from the current position (range mode).
    bool more(int64_t limit = -1) { return parser->parse(source, &abort, limit, 1); }
    int64_t position() {
        int64_t at = -1;
        parser->tell(source, &at);
        return at;
    }
    std::vector<isobox::SampleInfo> samples(size_t most = 100000) {
        std::vector<isobox::SampleInfo> out;
        isobox::SampleInfo info;
        while (out.size() < most && parser->nextSample(&info)) out.push_back(info);
        return out;
    }
    isobox::MP4Track& track(int i) { return parser->tracks[size_t(i)]; }

    isobox::MemoryByteSource source;
    std::unique_ptr<isobox::MP4BoxParser> parser;
    std::atomic<bool> abort{false};
};

}  // namespace boxfix
