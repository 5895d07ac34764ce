#include "mediasdk/demux/WebVTTParser.h"

#include <cstring>

#include "mediasdk/demux/WebVTTCueReader.h"
#include "mediasdk/engine/samples/MediaSample.h"

namespace mediasdk {

namespace {
constexpr int32_t kPull = 16384;
}

void WebVTTParser::parseHeader(ParseCompletion* completion) {
    // Each file of a caption track comes through the same parser: it starts empty.
    m_text.clear();
    m_overflow = false;
    m_state = kHeaderRead;
    if (completion != nullptr) completion->done();
}

void WebVTTParser::reset() {
    resetBase();
    m_text.clear();
    m_overflow = false;
    m_state = kIdle;
}

void WebVTTParser::flush(bool discard) {
    ElementaryStreamDemuxer::flush(discard);
    m_text.clear();
    m_overflow = false;
    m_state = kIdle;
}

int32_t WebVTTParser::getStreamFormat(demux::StreamFormat* out) {
    *out = demux::StreamFormat();
    return kDemuxOk;
}

bool WebVTTParser::receiveData(const uint8_t* bytes, int32_t length) {
    // Past the accumulator's bound the file is only consumed, then refused: a part of a caption
    // file is never shown as if it were the whole.
    if (m_overflow) return true;
    if (!m_text.append(bytes, length)) {
        m_overflow = true;
        m_text.clear();
    }
    return true;
}

int32_t WebVTTParser::parseFor(int32_t, int64_t) {
    int32_t result = kDemuxOk;
    while (result == kDemuxOk && !m_stopRequested)
        result = source() != nullptr ? source()->readMore(kPull) : kDemuxEndOfData;
    if (result == kDemuxOk) return kDemuxOk;  // stopped
    if (result == kDemuxEndOfData) {
        const int32_t read = deliverCues();
        if (read != kDemuxOk) {
            m_state = kFailed;
            reportError(read);
            return read;
        }
        m_state = kEnded;
        endOfOutput();
        return result;
    }
    m_state = kFailed;
    reportError(result);
    return result;
}

std::string WebVTTParser::errorText() const {
    std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_error;
}

int32_t WebVTTParser::deliverCues() {
    WebVTTCueReader reader;
    const bool read = !m_overflow && reader.read(m_text.data(), size_t(m_text.used()));
    m_text.clear();
    {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        m_error = m_overflow ? "WebVTT file larger than " + std::to_string(ByteAccumulator::kLimit) + " bytes"
                             : reader.error();
    }
    if (!read) return kDemuxParseError;
    for (const WebVTTCue& cue : reader.cues()) {
        if (m_stopRequested) break;
        std::string payload(8, '\0');
        const uint64_t duration = uint64_t(cue.end - cue.start);
        for (int i = 0; i < 8; ++i) payload[size_t(i)] = char(uint8_t(duration >> (8 * i)));
        payload += cue.identifier + '\n' + cue.settings + '\n' + cue.text;
        MediaSample* sample = makeSample(kMediaData, kSampleCaption, cue.start,
                                         reinterpret_cast<const uint8_t*>(payload.data()), int32_t(payload.size()));
        if (sample == nullptr) return kDemuxParseError;
        sample->duration = cue.end - cue.start;
        deliver(sample);
    }
    return kDemuxOk;
}

}  // namespace mediasdk
