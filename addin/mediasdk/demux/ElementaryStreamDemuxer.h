#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "mediasdk/demux/ByteAccumulator.h"
#include "mediasdk/demux/DemuxTypes.h"
#include "mediasdk/engine/samples/MediaPin.h"
#include "mediasdk/engine/samples/SegmentIndexEntry.h"
#include "mediasdk/kernel/Array.h"

namespace mediasdk {

class MediaSample;

// One ADTS frame's fields and raw payload, pointing into the audio accumulator.
struct AdtsFrame {
    int64_t time;
    int32_t profile;
    int32_t frequencyIndex;
    int32_t channelConfiguration;
    const uint8_t* payload;
    int32_t payloadLength;
};

// One AC-3 or E-AC-3 sync frame, sync word included.
struct Ac3Frame {
    int64_t time;
    const uint8_t* payload;
    int32_t length;
    int32_t fscod;
};

// The base of the demuxers that read raw elementary-stream bytes: it cuts ADTS, AC-3, E-AC-3 and MPEG audio
// frames, turns ID3 tags into metadata samples and delivers everything to the linked receiver.
class ElementaryStreamDemuxer : public MediaPin, public DemuxDataInput {
public:
    ElementaryStreamDemuxer();
    ~ElementaryStreamDemuxer() override;

    virtual void parseHeader(ParseCompletion* completion) = 0;
    virtual int32_t getState() { return 0; }
    virtual void setTrackPreferences(TrackPreferences*) {}
    virtual void reset();
    virtual void flush(bool discard);
    virtual void stop();
    virtual int32_t parse(int32_t) { return kDemuxNotSupported; }
    virtual int32_t parseFor(int32_t flag, int64_t) { return parse(flag); }
    virtual bool hasPendingData() { return false; }
    virtual bool needsHeader() { return false; }
    // The segments the demuxer found in its input's index; 0 with the list filled (empty
    // when there is none).
    virtual int32_t getSegmentIndex(std::vector<SegmentIndexEntry>* list) {
        list->clear();
        return 0;
    }
    virtual int32_t getStreamFormat(demux::StreamFormat* out) = 0;
    virtual void setMode(int32_t) {}
    // The positioning operations of the MP4 demuxer.
    virtual int32_t seekToTime(int64_t) { return kDemuxNotSupported; }
    // The byte offset to read from for the time, which becomes the time of the point read from
    // (kNoTime when the demuxer cannot place it yet: it lands wherever its next input starts).
    virtual int32_t timeToByteOffset(int64_t* /*time*/, int64_t* /*offset*/) { return kDemuxNotSupported; }
    virtual int32_t parseFromOffset(int64_t) { return kDemuxNotSupported; }

    // The receiver must be a DemuxReceiver, the peer an UpstreamSource (others link as nothing).
    bool link(PinDownstream* target) override;
    void attachUpstream(PinDownstream*) override {}
    void setPeer(MediaPinPeer* peer) override;

    virtual void emitAacFrame(const AdtsFrame& frame);
    virtual void emitAudioFrame(const Ac3Frame& frame, int32_t codec);

    const demux::StreamFormat& format() const { return m_format; }

protected:
    // The frame parsers: each appends n bytes to the audio accumulator, cuts and delivers every
    // complete frame and moves the running time (ns) on.
    void parseAdts(int64_t& time, const uint8_t* bytes, int32_t n);
    void parseAc3(int64_t& time, const uint8_t* bytes, int32_t n);
    void parseEac3(int64_t& time, const uint8_t* bytes, int32_t n);
    void parseMpegAudio(int64_t& time, const uint8_t* bytes, int32_t n);
    // Adds n bytes to the audio accumulator and takes up its held time (or 0 for an unknown time
    // when asked); false when even these bytes alone do not fit.
    bool appendAudio(int64_t& time, const uint8_t* bytes, int32_t n, bool unknownTimeIsZero);
    // A whole ID3 tag or a piece of one: 1 taken, 0 refused.
    int32_t handleId3(int64_t time, const uint8_t* bytes, int32_t n, bool immediate);
    void emitMetadata(int64_t time, const uint8_t* bytes, int32_t n, bool immediate);
    // Delivers a partial tag held in the ID3 accumulator with its stored time.
    void emitPartialId3(bool immediate = true);
    void deliverPendingMetadata();
    void dropPendingMetadata();

    // Zero bytes behind every picture's payload in its buffer (the sample's size leaves them out):
    // what a video decoder may read past the end, so that it can read the payload in place.
    static constexpr int32_t kVideoPadding = 64;

    // A sample with a buffer of n bytes for the caller to fill; null when memory runs out.
    MediaSample* allocateSample(int32_t mediaType, int32_t kind, int64_t time, int32_t n);
    // A sample of the exact payload length (copied); null when memory runs out.
    MediaSample* makeSample(int32_t mediaType, int32_t kind, int64_t time, const uint8_t* bytes, int32_t n);
    // Passes the reference on, or releases the sample when nothing is linked.
    void deliver(MediaSample* sample);
    void reportError(int32_t code);
    void endOfOutput();
    UpstreamSource* source() const { return m_source; }
    DemuxReceiver* receiver() const { return m_receiver; }
    // Puts the stream description and the base's times back to their reset values.
    void resetBase();

    demux::StreamFormat m_format;
    ByteAccumulator m_audioAccumulator;
    std::atomic<bool> m_stopRequested{false};
    uint8_t m_aacConfig[2] = {0, 0};
    ByteAccumulator m_id3Accumulator;
    int64_t m_windowStart = -1;
    int64_t m_packedTime = 0;
    int64_t m_lastFrameTime = 0;
    int64_t m_lastFrameDuration = 0;
    kernel::Array<MediaSample*> m_pendingMetadata;

private:
    // Declared size of the tag being held in the ID3 accumulator: it never grows past it.
    int64_t m_id3Expected = 0;
    DemuxReceiver* m_receiver = nullptr;
    UpstreamSource* m_source = nullptr;
};

}  // namespace mediasdk
