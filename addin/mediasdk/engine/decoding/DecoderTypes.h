#pragma once

#include <cstdint>

#include "mediasdk/engine/CountedObject.h"

namespace mediasdk {

// A decoded audio format as an audio decoder announces it.
struct AudioFormat {
    uint32_t sampleRate = 0;
    uint8_t channels = 0;
    uint8_t bytesPerSample = 0;
    uint8_t reserved[2] = {0, 0};
    int32_t reserved2 = 0;
    int32_t outputKind = 0;  // 13 and 14: the output bypasses the PCM pool

    uint32_t bytesPerSecond() const { return sampleRate * channels * bytesPerSample; }
};

// What a decoder reports to the one who drives it.
class DecoderListener {
public:
    virtual ~DecoderListener() = default;
    virtual void videoDecoderChanged(int32_t infoA, int32_t infoB) = 0;
    // kind 1 audio, 2 video
    virtual void endOfStream(int32_t kind) = 0;
    virtual void audioFormatChanged(const AudioFormat* format) = 0;
    virtual void error(int32_t kind, int32_t code, int64_t value, bool internal) = 0;
    // The further notifications, by their number (kNotification...); the threaded decoder passes
    // them on without reading them.
    virtual void notify(int32_t /*which*/, int64_t /*value*/) {}
};

enum DecoderNotification : int32_t {
    kNotificationA = 4,
    kNotificationB = 7,
    kNotificationFramesStale = 8,  // the frames decoded so far are no longer wanted
    kNotificationUnused = 9,
    kNotificationC = 10,
    kNotificationD = 11,
};

// The error code with which a decoder says it cannot decode the stream.
constexpr int32_t kErrorCannotDecode = 35;
// A decoder met data it could not decode and played on past it: told as the presenter's
// "decoder failed", not fatal.
constexpr int32_t kErrorDamagedData = 3;

// One decoded video frame on its way to the renderer. The words belong to the decoder that
// produced it; owner is that decoder, which holds one reference for the entry.
struct FrameEntry {
    int64_t time = 0;
    uint64_t words[3] = {0, 0, 0};
    CountedObject* owner = nullptr;
};

// Takes back frames that leave a frame queue other than by being taken.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void releaseFrame(FrameEntry* frame) = 0;
};

// A take time that asks for the next frame whatever its time.
constexpr int64_t kNextFrameTime = 0x7FFFFFFFFFFFFFFD;

}  // namespace mediasdk
