#pragma once

#include <atomic>
#include <climits>
#include <cstdint>

#include "mediasdk/engine/decoding/DecoderTypes.h"
#include "mediasdk/engine/decoding/EngineInterfaces.h"
#include "mediasdk/engine/decoding/PcmBufferPool.h"
#include "mediasdk/engine/decoding/ReadyFrameQueue.h"
#include "mediasdk/engine/decoding/SampleQueue.h"
#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/Sync.h"
#include "mediasdk/kernel/Thread.h"

namespace mediasdk {

class ThreadedDecoder;

// Told at the end of every round of either decode thread, once what the round decoded is in the
// ready-frame queue or the PCM pool; only tests install one, to wait for the threads instead of
// polling them. Called with no lock held.
class DecodeRoundObserver {
public:
    virtual ~DecodeRoundObserver() = default;
    virtual void roundDone() = 0;
};

// What the two decoders report to: records their errors for the decode threads and passes the
// rest to the stream's listener.
class InnerListener : public DecoderListener {
public:
    explicit InnerListener(ThreadedDecoder* owner) : m_owner(owner) {}
    void videoDecoderChanged(int32_t infoA, int32_t infoB) override;
    void endOfStream(int32_t kind) override;
    void audioFormatChanged(const AudioFormat* format) override;
    void error(int32_t kind, int32_t code, int64_t value, bool internal) override;
    void notify(int32_t which, int64_t value) override;

    std::atomic<DecoderListener*> outer{nullptr};
    std::atomic<int32_t> audioError{0};
    std::atomic<int32_t> videoError{0};
    std::atomic<int64_t> errorValue{INT64_MAX};

private:
    ThreadedDecoder* m_owner;
};

// The composite decoder (component type 5): one video and one audio decoder chosen for the
// stream, fed from two sample queues on "VideoDecodeThread" and "AudioDecodeThread", decoded
// frames in a ready-frame queue and decoded audio in a PCM pool.
//
// Locks: controlLock before frameLock before the ready-frame queue's own lock. frameLock is
// recursive and guards the video decoder pointer, the frame hand-over and the end-of-stream
// flags. No listener is called with frameLock held. readAudio, open, stop and the destructor
// belong to one owner: the pool that readAudio reads lives from open to the next reset.
class ThreadedDecoder : public MediaDecoder, public Releasable, public FrameSink {
public:
    static constexpr int32_t kReadyFrameLimit = 3;
    static constexpr uint32_t kPcmBufferBytes = 4096;
    static constexpr uint32_t kPcmBufferCount = 10;
    static constexpr int32_t kDefaultMaxQueuedMs = 100;
    static constexpr uint8_t kAudioThreadPriority = 50;

    static void install();
    static MediaComponent* construct(MediaEngine* engine);

    ThreadedDecoder();
    ~ThreadedDecoder() override;

    FormatCheckHook getFormatCheckHook() override { return nullptr; }
    ForwardedHook getForwardedHook() override { return nullptr; }
    bool getCapabilities(int32_t configuration, DecoderCapabilities* capabilities) override;
    bool open(const StreamDescription* description, void* extra) override;
    bool push(MediaSample* sample, bool takeOver) override;
    void getStatistics(DecoderStatistics* statistics) override;
    void endOfStream() override;
    void setMaxQueuedMs(int32_t ms) override;
    void flush(int64_t time) override;
    bool stop(bool keep) override;
    bool setDecoderProvider(VideoDecoderProvider* provider) override;
    bool reconfigure(const StreamDescription* description) override;
    bool takeFrame(int64_t time, FrameEntry* out, bool force) override;
    bool peekFrameTime(int64_t* time) override;
    void releaseFrame(FrameEntry* frame) override;
    void readAudio(AudioChunk* chunk) override;
    intptr_t audioPassThrough(int32_t operation, intptr_t argument) override;
    intptr_t videoPassThrough(int32_t operation, intptr_t argument) override;
    bool hasCapability(int32_t which) override;

    void recycle() override { release(); }

    // For tests and the presenter's queries.
    void setRoundObserver(DecodeRoundObserver* observer) { m_roundObserver = observer; }
    bool videoThreadRunning() const { return m_videoRunning.load(); }
    bool audioThreadRunning() const { return m_audioRunning.load(); }
    MediaDecoder* videoDecoder();
    MediaDecoder* audioDecoder() { return m_audioDecoder; }
    int32_t videoRow() const { return m_videoRow; }
    int32_t skippedSamples() const { return m_skippedSamples.load(); }
    uint32_t readyFrameCount() { return m_readyFrames->count(); }
    OutputFormat outputFormat();

private:
    friend class InnerListener;
    enum Side { kAudioSide, kVideoSide, kNoSide };

    static void videoMain(kernel::Thread* thread, void* self);
    static void audioMain(kernel::Thread* thread, void* self);
    void videoLoop();
    void audioLoop();
    // One pass of the audio loop; false when it made no progress.
    bool audioPass(MediaSample** pending);
    // One pass of the video loop; false when it has to wait.
    bool videoPass(MediaSample** pending);
    void collectFrames();
    bool selectVideo(const StreamDescription& description, int32_t startRow);
    void handleError(int32_t kind, int32_t code, int64_t value);
    // holding: the calling thread still holds a sample its decoder refused for now, so that
    // side's end is not sent yet (a decoder told to drain before its last sample would lose
    // the sample or never report its end).
    void endOfStreamStep(Side side, bool holding = false);
    void reset(bool keepVideo);
    void startThreads(bool audio, bool video);
    void stopThreads(bool audio, bool video);
    void storeDescription(const StreamDescription& description);
    StreamDescription description();
    void dropHeldSamples();
    void setVideoDecoder(MediaDecoder* decoder);
    DecoderListener* listener() const { return m_inner->outer.load(); }
    bool framesCollected();
    void roundDone();

    kernel::Thread m_audioThread;
    kernel::Thread m_videoThread;
    kernel::Event m_videoWake{true};
    kernel::Event m_audioWake{true};
    std::atomic<bool> m_videoRestarted{false};
    std::atomic<bool> m_audioRunning{false};
    std::atomic<bool> m_videoRunning{false};
    bool m_audioStarted = false;
    bool m_videoStarted = false;
    SampleQueue m_audioQueue;
    SampleQueue m_videoQueue;
    VideoDecoderProvider* m_decoderProvider = nullptr;
    MediaDecoder* m_videoDecoder = nullptr;
    MediaDecoder* m_audioDecoder = nullptr;
    kernel::Mutex m_frameLock;
    kernel::Mutex m_controlLock;
    PcmBufferPool* m_pcm = nullptr;
    ReadyFrameQueue* m_readyFrames;
    std::atomic<int32_t> m_maxQueuedMs{kDefaultMaxQueuedMs};
    StreamDescription m_description{kNoCodec, kNoCodec, 0, false};
    OutputFormat m_output;
    std::atomic<int64_t> m_currentTime{0};
    std::atomic<int64_t> m_startTime{0};
    std::atomic<int32_t> m_skippedSamples{0};
    std::atomic<bool> m_audioAccepted{false};
    std::atomic<bool> m_noFrameYet{true};
    // Under frameLock.
    bool m_eosRequested = false;
    bool m_eosNotified = false;
    bool m_audioEosSent = false;
    bool m_videoEosSent = false;
    bool m_audioDrained = false;
    bool m_videoDrained = false;
    InnerListener* m_inner;
    int32_t m_videoRow = -1;
    AudioFormat m_pendingAudioFormat;  // under frameLock
    std::atomic<bool> m_audioFormatPending{false};
    MediaSample* m_videoConfig = nullptr;  // video thread, or with it stopped
    kernel::Array<MediaSample*> m_heldSamples;
    std::atomic<bool> m_audioPassthrough{false};
    std::atomic<DecodeRoundObserver*> m_roundObserver{nullptr};
};

}  // namespace mediasdk
