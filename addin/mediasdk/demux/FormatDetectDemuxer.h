#pragma once

#include <cstdint>
#include <vector>

#include "mediasdk/demux/ElementaryStreamDemuxer.h"

namespace mediasdk {

class MP4Demuxer;

// The demuxer of segments whose format the playlist does not name: it owns one demuxer of each
// kind, picks one on the first bytes the source delivers and forwards everything to it.
class FormatDetectDemuxer : public ElementaryStreamDemuxer {
public:
    enum State : int32_t { kIdle = 1, kNoData = 7, kSourceFailed = 9, kAborted = 11 };
    // The first bytes that decide.
    static constexpr int32_t kDetectBytes = 10;

    FormatDetectDemuxer();
    ~FormatDetectDemuxer() override;

    void parseHeader(ParseCompletion* completion) override;
    int32_t getState() override { return m_state; }
    void setTrackPreferences(TrackPreferences* preferences) override;
    void setSegment(int64_t startTime, int64_t duration);
    void reset() override;
    void flush(bool discard) override;
    void stop() override;
    int32_t parse(int32_t flag) override;
    int32_t parseFor(int32_t flag, int64_t span) override;
    bool hasPendingData() override;
    bool needsHeader() override;
    int32_t getSegmentIndex(std::vector<SegmentIndexEntry>* list) override;
    bool link(PinDownstream* target) override;
    void setPeer(MediaPinPeer* peer) override;
    bool receiveData(const uint8_t* bytes, int32_t length) override;
    void setMode(int32_t mode) override;
    int32_t getStreamFormat(demux::StreamFormat* out) override;
    // The positioning operations belong to the MP4 demuxer alone.
    int32_t seekToTime(int64_t) override { return kDemuxNotSupported; }
    int32_t timeToByteOffset(int64_t*, int64_t*) override { return kDemuxNotSupported; }
    int32_t parseFromOffset(int64_t) override { return kDemuxNotSupported; }

    ElementaryStreamDemuxer* selected() const { return m_selected; }
    ElementaryStreamDemuxer* transportStreamDemuxer() const { return m_children[kTransportStream]; }
    ElementaryStreamDemuxer* mp4Demuxer() const { return m_children[kMP4]; }
    ElementaryStreamDemuxer* packedAudioDemuxer() const { return m_children[kPackedAudio]; }
    ElementaryStreamDemuxer* webvttParser() const { return m_children[kWebVTT]; }

    // Which child the first bytes of a segment select (0 transport stream, 1 MP4, 2 packed audio,
    // 3 WebVTT).
    static int32_t detect(const uint8_t* bytes, int32_t length);

    // Sets the engine factory's constructors of the demuxer component types.
    static void installComponents();

    enum Child : int32_t { kTransportStream = 0, kMP4 = 1, kPackedAudio = 2, kWebVTT = 3, kChildCount = 4 };

private:
    // readMore(kDetectBytes) without a selection: 0 when it brought one; else the failure,
    // recorded in the state (and reported when asked).
    int32_t detectFromSource(bool report);
    void createChildren();
    // Picks the demuxer on the bytes held and hands them back to the source.
    void select();

    ElementaryStreamDemuxer* m_children[kChildCount] = {};
    bool m_childrenFromEngine = false;
    ElementaryStreamDemuxer* m_selected = nullptr;
    int32_t m_state = kIdle;
    // The first bytes, gathered until there are enough to decide.
    std::vector<uint8_t> m_probe;
};

}  // namespace mediasdk
