#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "mediasdk/demux/ElementaryStreamDemuxer.h"

namespace mediasdk {

// The caption parser of WebVTT segments: it answers the demuxer operations, takes in the whole
// segment and, when the data ends, delivers one caption sample per cue (data, kind 19) in time
// order: `time` and `duration` the cue's. The payload carries the cue whole, since a sample's
// duration is reused downstream: the duration (ns, 8 bytes little-endian), then the identifier, the
// settings and the text, separated by the first two line feeds. A file the reader refuses is reported as a parse error,
// with the reason in errorText().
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
    std::string errorText() const;

private:
    int32_t deliverCues();

    ByteAccumulator m_text;
    bool m_overflow = false;
    mutable std::mutex m_errorMutex;  // the text is read by threads other than the parse thread
    std::string m_error;
    int32_t m_state = kIdle;
};

}  // namespace mediasdk
