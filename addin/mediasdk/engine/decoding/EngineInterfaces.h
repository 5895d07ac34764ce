#pragma once

#include <cstdint>

#include "mediasdk/engine/CountedObject.h"
#include "mediasdk/engine/MediaComponent.h"
#include "mediasdk/engine/decoding/DecoderTypes.h"

namespace mediasdk {

class MediaSample;

// The calls the engine root makes on components built elsewhere: decoders, the parameter-set
// parsers and the Presenter. Their libraries implement these interfaces.

// A stream's codec and decoder configuration as the playback path describes it.
struct StreamFormat {
    int32_t codec;
    const uint8_t* configuration;
    int32_t configurationLength;
};

// A counted object that a stream description carries along; the decoders share the second one
// when the first reports kind 5 with a nonzero value.
class DescribedObject : public CountedObject {
public:
    virtual int32_t kind() = 0;
    virtual int64_t value() = 0;
};

constexpr int32_t kSharedObjectKind = 5;

// What a decoder is opened for: video and audio codec ids (1 for none), a configuration value
// (the capability context given to getCapabilities) and the restricted flag that skips the marked
// rows of the decoder table; then what the threaded decoder copies along. The two references are
// not counted by the record itself: whoever stores a description takes its own references.
struct StreamDescription {
    int32_t videoCodec;
    int32_t audioCodec;
    int32_t configuration;
    bool restricted;
    uint8_t codecParameters[24] = {};
    int32_t maxQueuedMs = 0;
    DecoderListener* listener = nullptr;
    uintptr_t word = 0;
    int32_t mode = 0;  // kModeReadyFrames: decoded frames are collected for the caller
    DescribedObject* firstReference = nullptr;
    CountedObject* secondReference = nullptr;
};

enum DecoderMode : int32_t {
    kModeRefused = 1,
    kModeReadyFrames = 2,
};

// Decoded formats, exchanged with the caller of open.
struct OutputFormat {
    uint32_t sampleRate = 0;
    uint8_t channels = 0;
    uint8_t bytesPerSample = 0;
    int32_t videoWordA = 0;
    int32_t videoWordB = 2;
    int32_t videoInfoA = 0;
    int32_t videoInfoB = 1;
    uint32_t videoFlags = 0;  // kVideoSelfPresenting
};

constexpr uint32_t kVideoSelfPresenting = 1;

// Decoded PCM handed out by readAudio.
struct AudioChunk {
    uint8_t* data = nullptr;
    uint32_t capacity = 0;
    uint32_t produced = 0;
    int64_t time = 0;
};

// Codec lists a decoder fills in getCapabilities; capacities and counts are in entries.
struct DecoderCapabilities {
    int32_t* videoCodecs;
    int32_t videoCapacity;
    int32_t videoCount;
    int32_t* audioCodecs;
    int32_t audioCapacity;
    int32_t audioCount;
    int32_t kind;
    bool filled;
};

struct DecoderStatistics {
    int32_t audioQueuedBytes = 0;
    int32_t videoQueuedBytes = 0;
    int32_t droppedFrames = 0;
    int32_t reserved = 0;
};

using FormatCheckHook = bool (*)(const StreamFormat* format);
using ForwardedHook = intptr_t (*)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);

class MediaDecoder;

// An outside factory of video decoders.
class VideoDecoderProvider {
public:
    virtual ~VideoDecoderProvider() = default;
    virtual MediaDecoder* createVideoDecoder(int32_t codec) = 0;
};

// The decoder interface. The bodies here are the defaults that the decoders share. A decoder is
// counted: it starts at 1 and its last release gives it back to its engine (or deletes it).
class MediaDecoder : public MediaComponent, public CountedObject {
public:
    ~MediaDecoder() override = default;
    virtual FormatCheckHook getFormatCheckHook() = 0;
    virtual ForwardedHook getForwardedHook() = 0;
    virtual bool getCapabilities(int32_t configuration, DecoderCapabilities* capabilities) = 0;
    // extra is the OutputFormat the decoder fills its part of (null allowed).
    virtual bool open(const StreamDescription* description, void* extra) = 0;

    // True when the decoder took the sample with one reference.
    virtual bool push(MediaSample*, bool /*takeOver*/) { return false; }
    virtual void getStatistics(DecoderStatistics*) {}
    virtual void endOfStream() {}
    virtual void setMaxQueuedMs(int32_t) {}
    virtual void flush(int64_t) {}
    virtual bool stop(bool /*keep*/) { return true; }
    virtual bool setDecoderProvider(VideoDecoderProvider*) { return false; }
    virtual bool reconfigure(const StreamDescription*) { return true; }
    virtual bool takeFrame(int64_t, FrameEntry*, bool /*force*/) { return false; }
    virtual bool peekFrameTime(int64_t*) { return false; }
    virtual void releaseFrame(FrameEntry*) {}
    virtual void readAudio(AudioChunk* chunk) { chunk->produced = 0; }
    virtual intptr_t audioPassThrough(int32_t, intptr_t) { return 0; }
    virtual intptr_t videoPassThrough(int32_t, intptr_t) { return 0; }
    // The four capability queries, by index 0-3.
    virtual bool hasCapability(int32_t) { return true; }
    virtual void setSharedObject(CountedObject**) {}
    // For a decoder that plays its own sound (one a video output made); the others ignore it.
    virtual void setVolume(uint8_t) {}
    // Held while the presenter waits (paused, seeking, refilling) and let go when it plays on.
    virtual void pause() {}
    virtual void resume() {}

    int32_t addRef() override;
    int32_t release() override;
    int32_t referenceCount() const { return m_references; }

private:
    int32_t m_references = 1;
};

class ParameterSetParser : public MediaComponent {
public:
    virtual bool isSameConfiguration(const StreamFormat* format) = 0;
    virtual bool parse(const StreamFormat* format, int32_t first, int32_t second) = 0;
    virtual int32_t width() = 0;
    virtual int32_t height() = 0;
    virtual uint8_t profile() = 0;
    virtual uint8_t level() = 0;
};

class PresenterQuery : public MediaComponent {
public:
    // True while it has a video output and is neither paused nor waiting for a new stream.
    virtual bool isPlaying() = 0;
};

}  // namespace mediasdk
