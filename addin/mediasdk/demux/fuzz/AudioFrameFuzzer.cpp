// ADTS, AC-3, E-AC-3 and MPEG audio cutting (with ID3 tags inside ADTS): byte 0 picks the parser and the size
// of the pieces the bytes arrive in.
#include <cstddef>
#include <cstdint>

#include "FuzzReceiver.h"
#include "mediasdk/demux/ElementaryStreamDemuxer.h"

using namespace mediasdk;

namespace {
class FrameParsers : public ElementaryStreamDemuxer {
public:
    void parseHeader(ParseCompletion*) override {}
    bool receiveData(const uint8_t*, int32_t) override { return true; }
    int32_t getStreamFormat(demux::StreamFormat* out) override {
        *out = m_format;
        return 0;
    }
    void feed(int which, int64_t& time, const uint8_t* p, int32_t n) {
        if (which == 0) parseAdts(time, p, n);
        if (which == 1) parseAc3(time, p, n);
        if (which == 2) parseEac3(time, p, n);
        if (which == 3) parseMpegAudio(time, p, n);
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int which = data[0] & 3;
    const size_t piece = 1 + size_t(data[0] >> 2) * 37;
    FuzzReceiver receiver;
    FrameParsers parsers;
    parsers.link(&receiver);
    int64_t time = (data[0] & 0x80) ? INT64_MAX : 0;
    for (size_t at = 1; at < size; at += piece)
        parsers.feed(which, time, data + at, int32_t(std::min(piece, size - at)));
    parsers.link(nullptr);
    return 0;
}
