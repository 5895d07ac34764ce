#pragma once

#include <cstdint>

namespace mediasdk {

class MediaDecoder;
class MediaSample;
class VideoFrameBase;
class CountedObject;

// The interfaces around the presenter: what it calls on its outputs, listeners and trace sink,
// and what they call back. Outputs implement VideoOutput or AudioOutput; an audio processor in
// front of the audio output is an AudioOutput too and is linked with setNext.

// The decoded audio format the presenter opens its audio output with.
struct OutputAudioFormat {
    int32_t outputSampleRate = 0;
    uint8_t outputChannels = 0;
    uint8_t outputBytesPerSample = 0;
    uint8_t reserved[2] = {0, 0};
    int32_t reservedWord = 0;
    int32_t outputCodec = 0;      // 13 and 14: the output renders the coded stream itself
    int32_t audioDecodeKind = 0;  // 1 software
    int32_t videoDecodeKind = 0;  // 1 software
    int32_t renderKind = 0;       // bit 1: low-latency buffering rule
};

constexpr int32_t kRenderKindLowLatency = 2;

// What the audio output (or the first processor) pulls through. Called on the output's thread.
class PresenterAudio {
public:
    virtual ~PresenterAudio() = default;
    // Writes up to frames interleaved frames into buffer; answers the frames written. latencyMs
    // is how long the output takes from now until the first of them is heard.
    virtual int32_t pullAudio(uint8_t* buffer, int32_t frames, int32_t latencyMs) = 0;
    // For outputs that render coded audio themselves: the next sample, borrowed, or null.
    virtual MediaSample* nextAudioSample() = 0;
};

// What the video output calls to hand back and take again the decoding resources.
class PresenterOutputControl {
public:
    virtual ~PresenterOutputControl() = default;
    virtual void releaseDecoderUnlessKept() = 0;
    virtual void releaseDecoder() = 0;
    virtual void reacquireDecoder() = 0;
    virtual void releaseDecoderIfRefused(intptr_t argument) = 0;
    virtual void reacquireDecoderWith(intptr_t argument) = 0;
    virtual uint32_t msUntilNextFrame() = 0;
};

class VideoOutput {
public:
    virtual ~VideoOutput() = default;
    // Null detaches the presenter.
    virtual void setPresenter(PresenterOutputControl* control) = 0;
    // A decoder that renders by itself, or null.
    virtual MediaDecoder* createDecoder(int32_t videoCodec) = 0;
    // An empty frame (null) with time -1 blanks the view. The frame stays the decoder's; the
    // output must not keep it past the next showFrame.
    virtual void showFrame(VideoFrameBase* frame, void* aux, int64_t time) = 0;
    virtual void present() = 0;
    // True when the output paces the display itself.
    virtual bool ownsFrames() = 0;
    // The capability value a view's sink tells the streaming source; 0 unless the sink says more.
    virtual int32_t capabilities() { return 0; }
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Begins pulling through audio.
    virtual void open(PresenterAudio* audio, const OutputAudioFormat& format) = 0;
    // Stops pulling; no pull is in progress or follows once close returns.
    virtual void close(PresenterAudio* audio) = 0;
    // 0 silent, 100 full.
    virtual void setVolume(PresenterAudio* audio, int32_t volume) = 0;
    virtual void setRate(float rate, float second) = 0;
    // The output's played time in ns, or 0 or the largest int64 when it has none.
    virtual int64_t playedTime() = 0;
    // Processors only: the next stage.
    virtual void setNext(AudioOutput* next) = 0;
};

// Buffer states as the listeners hear them.
enum PresenterBufferState : int32_t {
    kBufferNone = 0,
    kBufferBuffering = 1,
    kBufferFilling = 2,
    kBufferFull = 3,
    kBufferSeeking = 4,
};

// Play-state events.
enum PresenterPlayEvent : int32_t {
    kPlayStarted = 3,
    kPlayPaused = 4,
    kPlayEnded = 5,
    kPlayTrickStarted = 7,
};

// Every listener operation is called under the presenter's listener mutex, on the thread that
// runs the operation; a listener must not call back into the presenter's control operations.
class PresenterListener {
public:
    virtual ~PresenterListener() = default;
    virtual void onBufferState(int32_t state) = 0;
    virtual void onPlayState(int32_t event) = 0;
    virtual void onNotification(int32_t code, bool fatal) = 0;
    virtual void onDecoderKinds(bool audioHardware, bool videoHardware, bool renderHardware) = 0;
    virtual void onDimensions(int32_t width, int32_t height) = 0;
    virtual void onSeekCompleted(bool wasStep, int32_t zero) = 0;
    virtual void onTrickPlayEnded(int32_t code, int64_t position) = 0;
    virtual void onTimedData(MediaSample* sample, const int64_t* timelineOffset) = 0;
    virtual void onPosition(int64_t position) = 0;
    virtual void onProfileSwitch(int64_t time, int32_t reset, const uint8_t* profile, int32_t direction,
                                 const char* detail, int64_t periodKey) = 0;
    virtual void onMetadata(CountedObject* object, const int64_t* time) = 0;
    virtual void onSwitchValue(int64_t value) = 0;
};

// Named spans of the presenter's operations.
class PresenterTraceSink {
public:
    virtual ~PresenterTraceSink() = default;
    virtual void* beginSpan(const char* name, const char* detail, int64_t startTime) = 0;
    virtual void endSpan(void* span, int64_t elapsed) = 0;
};

}  // namespace mediasdk
