// An esds body (after version and flags) inside an mp4a entry of a minimal movie: the
// descriptor walk and the AudioSpecificConfig reading.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "mediasdk/demux/isobox/MP4BoxParser.h"
#include "mediasdk/demux/isobox/testing/MemoryByteSource.h"

using namespace mediasdk;

namespace {

using Bytes = std::vector<uint8_t>;

void put32(Bytes& b, size_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

Bytes box(const char* type, std::initializer_list<const Bytes*> parts, size_t zeros = 0) {
    Bytes payload(zeros, 0);
    for (const Bytes* p : parts) payload.insert(payload.end(), p->begin(), p->end());
    Bytes b;
    put32(b, 8 + payload.size());
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto parser = std::make_unique<isobox::MP4BoxParser>(isobox::kAcceptAllAudio);
    Bytes body(4, 0);  // version and flags
    body.insert(body.end(), data, data + size);
    const Bytes esds = box("esds", {&body});
    Bytes entryHead(28, 0);
    entryHead[7] = 1;
    entryHead[17] = 2;
    const Bytes entry = box("mp4a", {&entryHead, &esds});
    Bytes count;
    put32(count, 1);
    const Bytes stsd = box("stsd", {&count, &entry}, 4);
    const Bytes stbl = box("stbl", {&stsd});
    const Bytes minf = box("minf", {&stbl});
    Bytes mdhdBody(24, 0);
    mdhdBody[15] = 100;  // timescale
    const Bytes mdhd = box("mdhd", {&mdhdBody});
    const Bytes mdia = box("mdia", {&mdhd, &minf});
    Bytes tkhdBody(84, 0);
    tkhdBody[15] = 1;
    const Bytes tkhd = box("tkhd", {&tkhdBody});
    const Bytes trak = box("trak", {&tkhd, &mdia});
    const Bytes moov = box("moov", {&trak});

    isobox::MemoryByteSource source(moov);
    std::atomic<bool> abort{false};
    parser->parse(source, &abort, -1, -1);
    if (parser->trackCount == 1) {
        const isobox::MP4SampleEntry& e =
            parser->tracks[0].sampleEntries.empty() ? isobox::MP4SampleEntry() : parser->tracks[0].sampleEntries[0];
        if (e.configSize != int32_t(e.config.size()) && !e.config.empty()) __builtin_trap();
    }
    parser->reset();
    parser->discardBuffer();
    return 0;
}
