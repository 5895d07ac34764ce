#pragma once
// What every decoder adapter promises the asynchronous decoder: the decoder operations with
// their defaults, the stream format it is opened with, and the sink and surface provider it
// reports to. Reference counted (plain count, one decode thread).

#include <cstdint>

#include "core/video/DecodedFrameQueue.h"
#include "core/videocodec/KitVideoDecoder.h"

class AdapterEventSink {
public:
    static constexpr int32_t kKindAudio = 8;
    static constexpr int32_t kKindVideo = 9;
    // Code 3 from a video adapter: this decoder failed, use the next one.
    static constexpr int32_t kCodeDecoderFailed = 3;

    virtual ~AdapterEventSink() = default;
    virtual void ReportError(int32_t kind, int32_t code) = 0;
    virtual void OnMediaEnd(int32_t kind) = 0;
    virtual void SetDecoderKinds(int32_t audioKind, int32_t videoKind) = 0;
};

class DecoderAdapter;

// Where decoded pictures go: a picture of the frame's size filled from a kit's planes; and the
// platform's hardware decoder for a codec, when the platform has one.
class FrameSurfaceProvider {
public:
    virtual ~FrameSurfaceProvider() = default;
    // None here: no platform decoder exists on this machine kind.
    virtual DecoderAdapter* CreateHardwareDecoder(int32_t /*codecId*/) { return nullptr; }
    virtual bool FillFrameFromPicture(DecodedFrame* frame, const KitPlanes& picture, int32_t width, int32_t height,
                                      bool alpha) = 0;
    virtual void ReleasePicture(DecodedFrame* frame) = 0;
    // A 32-bit surface of the size for the frame, top row first; null when none can be had.
    virtual uint8_t* GetSurface(DecodedFrame* /*frame*/, int32_t /*width*/, int32_t /*height*/, int32_t* /*rowBytes*/) {
        return nullptr;
    }
};

// The stream format an adapter is opened with.
struct AdapterStreamFormat {
    static constexpr int32_t kSoftwarePath = 2;
    static constexpr int32_t kNoCodec = 2048;

    int32_t decodePath = kSoftwarePath;
    int32_t videoCodec = kNoCodec;
    int32_t audioCodec = kNoCodec;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t videoOptions = 0;  // bits 1-3: the deblocking level
    AdapterEventSink* eventSink = nullptr;
    FrameSurfaceProvider* surfaceProvider = nullptr;
};

// One stream message: type (9 video, 12 video codec change, ...), time and payload.
struct AdapterMessage {
    static constexpr uint8_t kTypeVideo = 9;
    static constexpr uint8_t kTypeCodecChange = 12;

    uint8_t type = kTypeVideo;
    int32_t timestampMs = 0;
    const uint8_t* payload = nullptr;
    int32_t length = 0;
};

struct AdapterCaps {
    int32_t words[2] = {0, 0};
};

class DecoderAdapter {
public:
    DecoderAdapter() = default;
    virtual ~DecoderAdapter() = default;
    DecoderAdapter(const DecoderAdapter&) = delete;
    DecoderAdapter& operator=(const DecoderAdapter&) = delete;

    void AddRef() { ++m_refCount; }
    void Release() {
        if (--m_refCount == 0) delete this;
    }

    virtual bool GetCapabilities(AdapterCaps*) { return false; }
    virtual bool Open(const AdapterStreamFormat& format) = 0;
    // True: the message was consumed; false: not now (the caller keeps it and offers it again).
    virtual bool SubmitMessage(const AdapterMessage& message) = 0;
    virtual void EndOfStream() {}
    virtual bool SetVideoOptions(uint32_t) { return false; }
    virtual void Seek(int32_t) {}
    virtual bool Suspend(bool) { return false; }
    virtual bool GetFrame(int32_t, DecodedFrame*, bool) { return false; }
    virtual void ReleaseFrame(DecodedFrame*) {}
    virtual bool GetCodecDescription(char*, int32_t) const { return false; }

protected:
    int32_t m_refCount = 1;
};
