#pragma once

#include <cstdint>

namespace mediasdk {

class MediaSample;
namespace demux {
struct StreamFormat;
}
struct RequestHeaders;

class PresenterSource;

// The calls the streaming source makes on its sink (the presenter). deliver takes over the
// sample's reference.
class StreamerSink {
public:
    virtual ~StreamerSink() = default;
    virtual void deliver(MediaSample* sample, int32_t flag, int64_t limit) = 0;
    virtual void setSource(PresenterSource* source) = 0;
    virtual void reportError(int32_t code) = 0;
    virtual void seekStarted(int64_t position, int32_t seekType) = 0;
    virtual void endOfOutput(int32_t code) = 0;
    virtual void restart() = 0;
    virtual void setStartTime(int64_t time) = 0;
    virtual void extendTimeline(int64_t time) = 0;
    virtual void setTimeBase(int64_t time) = 0;
    virtual int64_t currentTime() = 0;
    virtual int32_t bufferTimeMs() = 0;
    virtual int32_t bufferedMs() = 0;
    virtual void holdStarted() = 0;
    virtual void setStreamFormat(const demux::StreamFormat& format) = 0;
    virtual void setState(int32_t state) = 0;
};

// What the presenter calls on the streaming source; each behaves as its component twin.
class PresenterSource {
public:
    virtual ~PresenterSource() = default;
    virtual bool setSink(StreamerSink* sink) = 0;
    virtual void setPlayMode(int32_t mode) = 0;
    virtual void setSpeedFactor(float value) = 0;
    virtual void setBufferTime(int32_t ms) = 0;
    virtual int64_t getLiveStartPosition() = 0;
    virtual void resumeAfterEnd() = 0;
    virtual int32_t getCapabilities() = 0;
    virtual int32_t getStreamFormat(demux::StreamFormat* format) = 0;
    virtual void pauseThread() = 0;
    virtual void resumeThread() = 0;
    virtual const RequestHeaders* getRequestHeaders() = 0;

    // The further operations the presenter calls; a source that does not offer one keeps the
    // answer here (16: unsupported operation).
    virtual void setABRProfiles(int64_t /*time*/, const uint8_t* /*profile*/) {}
    virtual void seekToClamped(int32_t /*code*/, int64_t /*time*/) {}
    virtual int32_t seekToTime(int64_t /*position*/, uint8_t /*keyFrame*/) { return 16; }
    // Queries no source of this engine supports: 10, not supported.
    virtual int32_t unsupportedQuery1() { return 10; }
    virtual int32_t unsupportedQuery2() { return 10; }
    virtual int32_t seek(int32_t /*period*/, int64_t /*position*/) { return 16; }
    virtual int32_t seekToLive() { return 16; }
    virtual bool canPlayAtRate(float /*rate*/) { return false; }
    virtual int32_t startTrickPlay(int64_t /*position*/, float /*rate*/) { return 16; }
    // Answers the position where normal play resumes.
    virtual int64_t endTrickPlay(int32_t /*reason*/, bool /*wait*/) { return 0; }
    // Applies a selection of kind and value in a period (-1 the current one); restart tells
    // whether playback moved for it.
    virtual int32_t applyPeriodSelection(int32_t /*period*/, int32_t /*kind*/, int32_t /*value*/, int32_t /*option*/,
                                         bool* restart) {
        *restart = false;
        return 16;
    }
    // The first demuxer's state; 0 when there is none.
    virtual int32_t queryFirstDemuxer() { return 0; }
    // The capability mask for an output (bit 7 keeps a video output, bit 8 an audio output).
    virtual int32_t getCapabilitiesFor(const void* /*output*/) { return getCapabilities(); }
    virtual int32_t unsupportedQuery3() { return 10; }
};

}  // namespace mediasdk
