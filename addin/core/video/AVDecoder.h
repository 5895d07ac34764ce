// How a stream and its decoder talk: the stream calls the decoder through AVDecoder, the decoder
// reports events through the stream's DecoderListener (stores only; the stream's per-frame update
// acts on them). NullDecoder stands in when the stream's codecs are not supported, so that the
// failure surfaces as a refused Open.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/video/VideoUtils.h"

class AVDecoder;
class DecoderClient;
class DecoderListener;
class MediaSample;

// The decoder kinds a listener is told of, and the error code of a decoder that failed (the next
// decoder for the codec takes over).
constexpr int32_t kDecoderKindSoftware = 1;
constexpr int32_t kDecoderKindHardware = 3;
constexpr int32_t kDecodeErrorFailed = 3;

// A decoded frame the decoder hands out through GetFrame; the stream owns it until ReleaseFrame.
struct FrameRecord {
    int32_t time = -1;
    // The picture forms a decoder may give: planar (with its size as floats), RGB bitmap, GPU
    // texture, platform pixel buffer or a surface made through the decoder client.
    void* planes = nullptr;
    float planeWidth = 0;
    float planeHeight = 0;
    void* bitmap = nullptr;
    void* texture = nullptr;
    void* pixelBuffer = nullptr;
    void* hardwareSurface = nullptr;
    void* planeSurface = nullptr;
    int32_t colorSpace = 0;
    uint8_t fullRange = 0;
    // When set and answering false the frame is not shown.
    bool (*releaseCheck)(const FrameRecord* frame) = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    // The decoder that made the frame and takes it back (counted while the frame is queued).
    AVDecoder* producer = nullptr;

    bool HasPicture() const { return bitmap || texture || planes; }
    bool HoldsAnything() const { return HasPicture() || pixelBuffer || hardwareSurface || planeSurface; }
};

// What the stream hands to the decoder's Open: its codecs, size, decoder buffer and callbacks.
struct StreamDescription {
    int32_t videoCodec = 2048;
    int32_t audioCodec = 2048;
    int32_t width = 0;
    int32_t height = 0;
    int32_t decoderBufferMs = 0;
    DecoderListener* listener = nullptr;
    DecoderClient* client = nullptr;
    // 1: the frames go to a plane the decoder draws on; 2: the decoder hands frames to the stream.
    static constexpr int32_t kRenderPlane = 1;
    static constexpr int32_t kRenderFrames = 2;
    int32_t renderMode = kRenderFrames;
    uint8_t displayFlags[2] = {};
    // What a decoder that decodes ahead of playback is given besides: its message queues' limit
    // in milliseconds of media (0: none), the picture path (kPathSurface: straight to a hardware
    // surface, kPathQueued: decoded ahead and queued), option bits (kOptionRefuseBroadcom), video
    // option bits for the video decoder (bits 1-3: the deblocking level) and whether hardware
    // decoding is off in the settings.
    static constexpr int32_t kPathSurface = 1;
    static constexpr int32_t kPathQueued = 2;
    static constexpr uint8_t kOptionRefuseBroadcom = 0x01;
    int32_t queueLimitMs = 100;
    int32_t decodePath = kPathQueued;
    uint8_t optionFlags = 0;
    uint32_t videoOptions = 0;
    bool softwareOnly = false;
};

// The codecs a decoder takes: at most 16 entries each; 2048 accepts a stream without that kind, 0
// in the audio list means raw PCM.
struct SupportedCodecs {
    static constexpr int kMaxEntries = 16;
    int32_t audio[kMaxEntries] = {};
    int32_t audioCount = 0;
    int32_t video[kMaxEntries] = {};
    int32_t videoCount = 0;
    int32_t flags = 0;
    int32_t flags2 = 0;

    bool HasAudio(int32_t codec) const;
    bool HasVideo(int32_t codec) const;
};

struct DecoderStatus {
    int32_t audioBytes = 0;
    int32_t videoBytes = 0;
    int32_t droppedFrames = 0;
    int32_t frameRate = 0;
};

struct AudioReadRequest {
    uint8_t* buffer = nullptr;
    int32_t wanted = 0;
    int32_t delivered = 0;
    int32_t timeMs = -1;
};

struct DisplayRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// Reference counted (atomic, 1 at creation); the last Release deletes.
class AVDecoder {
public:
    virtual ~AVDecoder() = default;
    int32_t AddRef() { return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    int32_t Release() {
        int32_t left = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

    // The defaults are what a decoder that does not take part in an operation answers.
    virtual bool GetSupportedCodecs(DecoderClient* /*client*/, SupportedCodecs* /*lists*/) { return false; }
    virtual bool Open(StreamDescription* description, AudioFormat* audioFormat, int32_t timeMs) = 0;
    // True: the decoder took over the caller's reference of the sample; false: not now (the caller
    // keeps it and offers it again later).
    virtual bool QueueSample(MediaSample* sample, bool neitherBlocked) = 0;
    virtual void GetStatus(DecoderStatus* /*status*/) {}
    virtual void EndOfData() {}
    virtual void SetBufferTime(int32_t /*ms*/) {}
    virtual bool CanSwitchCodec(const StreamDescription* /*description*/, const AudioFormat* /*audioFormat*/) {
        return false;
    }
    virtual void SetDisplayFlags(uint8_t /*flags*/) {}
    virtual void Seek(int32_t /*ms*/) {}
    virtual bool Resume() { return false; }
    virtual bool GetFrame(int32_t /*timeMs*/, FrameRecord* /*frame*/, bool /*awaitingFirstFrame*/) { return false; }
    virtual void ReleaseFrame(FrameRecord* /*frame*/) {}
    virtual void ReadAudio(AudioReadRequest* /*request*/) {}
    virtual int32_t GetPlayTime(int32_t /*ms*/) { return 0; }
    virtual void Pause() {}
    virtual void SetVolume(int32_t /*volume*/) {}
    virtual void SetDisplayRect(const DisplayRect& /*rect*/, double /*scale*/) {}
    virtual void GetVideoSize(int32_t* /*width*/, int32_t* /*height*/) {}
    virtual bool GetCodecInfo(char* /*text*/, int32_t /*capacity*/) { return false; }
    // Stops decoding (keepRunning false) or lets it go on; the decoder's answer.
    virtual bool Suspend(bool /*keepRunning*/) { return false; }

private:
    std::atomic<int32_t> m_refCount{1};
};

class NullDecoder : public AVDecoder {
public:
    bool GetSupportedCodecs(DecoderClient*, SupportedCodecs*) override { return true; }
    bool Open(StreamDescription*, AudioFormat*, int32_t) override { return false; }
    bool QueueSample(MediaSample*, bool) override { return false; }
    void GetStatus(DecoderStatus*) override {}
    void EndOfData() override {}
    void SetBufferTime(int32_t) override {}
    bool CanSwitchCodec(const StreamDescription*, const AudioFormat*) override { return false; }
    void SetDisplayFlags(uint8_t) override {}
    void Seek(int32_t) override {}
    bool Resume() override { return false; }
    bool GetFrame(int32_t, FrameRecord*, bool) override { return false; }
    void ReleaseFrame(FrameRecord*) override {}
    void ReadAudio(AudioReadRequest*) override {}
    int32_t GetPlayTime(int32_t) override { return 0; }
    void Pause() override {}
    void SetVolume(int32_t) override {}
    void SetDisplayRect(const DisplayRect&, double) override {}
    void GetVideoSize(int32_t*, int32_t*) override {}
    bool GetCodecInfo(char*, int32_t) override { return false; }
};

// Embedded in the stream; the decoder calls it from its own threads. Every field is one word that
// the main thread reads in its next update, so each is atomic.
class DecoderListener {
public:
    // Asks the player to suspend its other streams.
    using ExclusiveRequest = void (*)(void* context, int32_t a, int32_t b, int32_t c);
    // Set when a state 1 or 2 arrives.
    using StateEvent = void (*)(void* context);

    DecoderListener() { Reset(); }
    virtual ~DecoderListener() = default;

    // The audio and the video decoder's kinds (0: unchanged); the stream keeps the video one.
    virtual void OnDecoderKind(int32_t /*audioKind*/, int32_t videoKind) {
        if (videoKind != 0) decoderKindPending = videoKind;
    }
    // A decoder of the kind (kSampleAudio, kSampleVideo) gave out its last data.
    virtual void OnEndOfData(int32_t /*kind*/) { decoderDrained = true; }
    virtual void OnDimensions(int32_t width, int32_t height) {
        pendingWidth = width;
        pendingHeight = height;
    }
    virtual void OnAudioFormat(int32_t value, const AudioFormat* format);
    virtual void OnDecodeError(int32_t /*kind*/, int32_t code) {
        decodeErrorCode = code;
        decodeError = true;
    }
    virtual void OnState(int32_t newState);
    virtual void SetValue(int32_t newValue) { value = newValue; }
    virtual void OnFlushFrame() { flushFrame = true; }
    virtual void RequestExclusive(int32_t a, int32_t b, int32_t c) {
        if (m_exclusive) m_exclusive(m_context, a, b, c);
    }
    virtual void OnReplayGop() { replayGop = true; }
    virtual void OnFirstFrame() {
        firstFrameShown = false;
        firstFrameDecoded = true;
    }
    virtual void SetClockResetAllowed(bool allowed) { clockResetAllowed = allowed; }

    // The stream's reset: every stored value back to its start.
    void Reset();
    void SetCallbacks(void* context, ExclusiveRequest exclusive, StateEvent stateEvent) {
        m_context = context;
        m_exclusive = exclusive;
        m_stateEvent = stateEvent;
    }
    // The audio format of the last OnAudioFormat (read after audioFormatPending).
    AudioFormat NewAudioFormat() const;

    std::atomic<int32_t> decoderKindPending{0};
    std::atomic<bool> decoderDrained{false};
    std::atomic<int32_t> pendingWidth{0};
    std::atomic<int32_t> pendingHeight{0};
    std::atomic<bool> audioFormatPending{false};
    std::atomic<int32_t> audioFormatValue{0};
    std::atomic<uint32_t> newAudioFormatRate{0};
    std::atomic<uint32_t> newAudioFormatShape{0};
    std::atomic<bool> decodeError{false};
    std::atomic<int32_t> decodeErrorCode{0};
    std::atomic<int32_t> state{0};
    std::atomic<int32_t> value{0};
    std::atomic<bool> flushFrame{false};
    std::atomic<bool> replayGop{false};
    std::atomic<bool> firstFrameDecoded{false};
    std::atomic<bool> firstFrameShown{false};
    std::atomic<bool> clockResetAllowed{true};

private:
    void* m_context = nullptr;
    ExclusiveRequest m_exclusive = nullptr;
    StateEvent m_stateEvent = nullptr;
};
