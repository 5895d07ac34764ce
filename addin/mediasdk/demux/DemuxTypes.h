#pragma once

#include <cstdint>

#include "mediasdk/engine/CodecIds.h"
#include "mediasdk/engine/samples/MediaPin.h"
#include "mediasdk/engine/samples/SampleSink.h"

namespace mediasdk {

class MediaSample;

// Result codes the demuxers answer and report, and the ones their sources answer.
enum DemuxResult : int32_t {
    kDemuxOk = 0,
    kDemuxEndOfData = 2,  // the source has no more bytes
    kDemuxNotSupported = 10,
    kDemuxParseError = 12,
    kDemuxNoStreamFormat = 17,
    kDemuxNoSuchTrack = 24,
    kDemuxSourceAborted = 40,  // the source gave up; reported as it is
};

namespace demux {

// What a demuxer reports about its streams. Codec ids below 2 mean the stream is absent.
// (Named in this namespace because the playback path's own StreamFormat already exists.)
struct StreamFormat {
    int32_t audioCodec = 1;
    int32_t videoCodec = 1;
    int32_t width = 0;
    int32_t height = 0;
    int32_t sampleRate = 44100;
    uint8_t channels = 2;
    uint8_t bytesPerSample = 2;
    int32_t formatExtra = 0;
    void* audioTrack = nullptr;
    void* videoTrack = nullptr;
};

}  // namespace demux

// The component a demuxer's output is linked to. `deliver` takes over the caller's reference.
// It is also the sink of the demuxer's SEI tap, whose push is a delivery.
class DemuxReceiver : public PinDownstream, public SampleSink {
public:
    virtual void deliver(MediaSample* sample, int32_t flags) = 0;
    virtual void reportError(int32_t code) = 0;
    virtual void endOfOutput(int32_t argument) = 0;

    bool push(MediaSample* sample, int32_t flags) final {
        deliver(sample, flags);
        return true;
    }
};

// The data entry of a demuxer: the source pushes the bytes it reads into it.
class DemuxDataInput {
public:
    virtual ~DemuxDataInput() = default;
    virtual bool receiveData(const uint8_t* bytes, int32_t length) = 0;
};

// What a demuxer pulls from. `readMore` pushes up to n further bytes into the demuxer's data entry
// before it returns: 0 when bytes came, 2 when the data has ended, any other code on failure.
class UpstreamSource : public MediaPinPeer {
public:
    virtual int32_t readMore(int32_t n) = 0;
    virtual void stopSource() = 0;
};

// The record `parseHeader` completes.
class ParseCompletion {
public:
    virtual ~ParseCompletion() = default;
    virtual void done() = 0;
    virtual void failed(int32_t code) = 0;
};

// The listener's choice of audio track, consulted at every program map; it hears of each audio
// track found. Texts are not terminated; language and name may be null.
class TrackPreferences {
public:
    virtual ~TrackPreferences() = default;
    virtual const char* preferredName(int32_t* length) = 0;
    virtual const char* preferredLanguage() = 0;  // three letters, or null
    virtual int32_t preferredPid() = 0;           // 0 for none
    virtual void reportAudioTrack(int32_t pid, const char* language, int32_t nameLength, const char* name) = 0;
};

}  // namespace mediasdk
