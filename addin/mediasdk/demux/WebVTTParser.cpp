#include "mediasdk/demux/WebVTTParser.h"

namespace {
constexpr int32_t kPull = 16384;
}

void WebVTTParser::parseHeader(ParseCompletion* completion) {
    m_state = kHeaderRead;
    if (completion != nullptr) completion->done();
}

void WebVTTParser::reset() {
    resetBase();
    m_text.clear();
    m_state = kIdle;
}

void WebVTTParser::flush(bool discard) {
    ElementaryStreamDemuxer::flush(discard);
    m_text.clear();
    m_state = kIdle;
}

int32_t WebVTTParser::getStreamFormat(demux::StreamFormat* out) {
    *out = demux::StreamFormat();
    return kDemuxOk;
}

bool WebVTTParser::receiveData(const uint8_t* bytes, int32_t length) {
    // Past the accumulator's bound the segment is not kept whole; it is only consumed.
    if (!m_text.append(bytes, length)) m_text.clear();
    return true;
}

int32_t WebVTTParser::parseFor(int32_t, int64_t) {
    int32_t result = kDemuxOk;
    while (result == kDemuxOk && !m_stopRequested)
        result = source() != nullptr ? source()->readMore(kPull) : kDemuxEndOfData;
    if (result == kDemuxOk) return kDemuxOk;  // stopped
    if (result == kDemuxEndOfData) {
        m_state = kEnded;
        endOfOutput();
        return result;
    }
    m_state = kFailed;
    reportError(result);
    return result;
}
