#pragma once

#include <cstdint>
#include <vector>

#include "mediasdk/demux/ElementaryStreamDemuxer.h"

namespace mediasdk {

// Reads an audio elementary stream without a container (ADTS AAC, MPEG audio, AC-3 or E-AC-3) whose clock
// comes from the transport-stream timestamp in the ID3 tag at its start. Runs on the caller's
// thread.
class PackedAudioDemuxer : public ElementaryStreamDemuxer {
public:
    enum State : int32_t {
        kHeaderPending = 4,
        kHeaderRead = 5,
        kEnded = 7,
        kSourceFailed = 9,
        kBadTag = 10,
        kAborted = 11,
    };

    PackedAudioDemuxer();
    ~PackedAudioDemuxer() override;

    void parseHeader(ParseCompletion* completion) override;
    int32_t getState() override { return m_state; }
    void reset() override;
    void flush(bool discard) override;
    int32_t parse(int32_t flag) override { return parseFor(flag, INT64_MAX); }
    int32_t parseFor(int32_t flag, int64_t span) override;
    bool needsHeader() override { return m_format.audioCodec == 0; }
    int32_t getStreamFormat(demux::StreamFormat* out) override;
    bool receiveData(const uint8_t* bytes, int32_t length) override;

private:
    // Takes bytes of a tag from the start of [p, p + n); answers the count taken and the time the
    // tag gave (INT64_MAX when none, or not complete yet).
    int32_t collectId3(const uint8_t* p, int32_t n, int64_t* time);
    // Reads a complete tag, then queues it as a metadata sample.
    int64_t finishTag();
    bool receiveBytes(const uint8_t* bytes, int32_t length);
    int32_t detectCodec(const uint8_t* p, int32_t n, int32_t* carryFrom);
    int32_t sourceFailure(int32_t code);

    bool m_inId3 = false;
    uint8_t m_id3Header[10] = {};
    bool m_collectingBody = false;
    std::vector<uint8_t> m_id3Body;
    int32_t m_id3Size = 0;
    int32_t m_id3Collected = 0;
    int32_t m_state = kHeaderPending;
    // Audio has been handed to the frame parsers since the last reset.
    bool m_audioStarted = false;
    // Bytes held back at a block's end: the start of a tag header or of a sync word that the
    // next block completes.
    std::vector<uint8_t> m_carry;
};

}  // namespace mediasdk
