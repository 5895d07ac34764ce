#pragma once

#include <cstdint>

#include "mediasdk/demux/ElementaryStreamDemuxer.h"

// Stands in for the caption parser of WebVTT segments: it answers the demuxer operations, takes in
// and keeps the segment's bytes, and ends its output when the data ends. No cues come out yet.
class WebVTTParser : public ElementaryStreamDemuxer {
public:
    enum State : int32_t { kIdle = 1, kHeaderRead = 5, kEnded = 7, kFailed = 9 };

    void parseHeader(ParseCompletion* completion) override;
    int32_t getState() override { return m_state; }
    void reset() override;
    void flush(bool discard) override;
    int32_t parse(int32_t flag) override { return parseFor(flag, INT64_MAX); }
    int32_t parseFor(int32_t flag, int64_t span) override;
    bool hasPendingData() override { return false; }
    bool needsHeader() override { return m_state == kIdle; }
    int32_t getStreamFormat(demux::StreamFormat* out) override;
    bool receiveData(const uint8_t* bytes, int32_t length) override;

    int32_t collectedBytes() const { return m_text.used(); }

private:
    ByteAccumulator m_text;
    int32_t m_state = kIdle;
};
