#pragma once
// The decoder of one played stream on two threads of its own: the stream's samples wait in one
// queue per medium; the audio thread decodes through the audio adapter into the decoded sample
// queue, the video thread through the first video adapter that opens for the codec (hardware
// rows first) into the decoded frame queue, both ahead of playback. To the stream it is one more
// AVDecoder.
//
// Locks: m_controlLock (seek, reconfigure) before m_videoLock; the message, sample and frame
// queues lock themselves and are never called with m_videoLock held except Put, which calls
// nothing back. No listener is called with a lock of this object held.

#include <atomic>
#include <memory>
#include <mutex>

#include "core/video/AVDecoder.h"
#include "core/video/DecodedFrameQueue.h"
#include "core/video/DecodedSampleQueue.h"
#include "core/video/VideoDataBuffer.h"
#include "platform/TSafeThread.h"
#include "platform/ThreadWait.h"

class CorePlayer;

class AsyncAVDecoder : public AVDecoder {
public:
    static constexpr int32_t kRowCount = 8;
    static constexpr int32_t kFrameCount = 3;
    static constexpr int32_t kSampleBufferBytes = 4096;
    static constexpr int32_t kSampleBufferCount = 10;
    static constexpr int32_t kThreadStopMs = 100000;
    static constexpr int32_t kLatestTime = 2147483647;

    explicit AsyncAVDecoder(CorePlayer* owner);
    ~AsyncAVDecoder() override;

    bool GetSupportedCodecs(DecoderClient* client, SupportedCodecs* lists) override;
    bool Open(StreamDescription* format, AudioFormat* output, int32_t timeMs) override;
    bool QueueSample(MediaSample* sample, bool neitherBlocked) override;
    void GetStatus(DecoderStatus* status) override;
    void EndOfData() override;
    void SetBufferTime(int32_t ms) override;
    bool CanSwitchCodec(const StreamDescription* format, const AudioFormat* output) override;
    void SetDisplayFlags(uint8_t flags) override;
    void Seek(int32_t timeMs) override;
    bool Suspend(bool keepRunning) override;
    bool GetFrame(int32_t timeMs, FrameRecord* frame, bool force) override;
    void ReleaseFrame(FrameRecord* frame) override;
    void ReadAudio(AudioReadRequest* request) override;
    void GetVideoSize(int32_t* width, int32_t* height) override;
    bool GetCodecInfo(char* text, int32_t capacity) override;

    // The table row of the video adapter in use, -1 without one.
    int32_t videoRow() const {
        std::lock_guard<std::recursive_mutex> lock(m_videoLock);
        return m_videoRow;
    }

private:
    // The listener the adapters report to: it keeps their error codes and passes the rest on to
    // the stream's listener.
    class OwnListener : public DecoderListener {
    public:
        explicit OwnListener(AsyncAVDecoder* decoder) : m_decoder(decoder) {}
        void OnDecoderKind(int32_t audioKind, int32_t videoKind) override;
        void OnEndOfData(int32_t kind) override;
        void OnDimensions(int32_t width, int32_t height) override;
        void OnAudioFormat(int32_t value, const AudioFormat* format) override;
        void OnDecodeError(int32_t kind, int32_t code) override;
        void OnState(int32_t newState) override;
        void SetValue(int32_t newValue) override;
        void OnFlushFrame() override;
        void RequestExclusive(int32_t a, int32_t b, int32_t c) override;
        void OnReplayGop() override {}
        void OnFirstFrame() override;
        void SetClockResetAllowed(bool allowed) override;

        std::atomic<int32_t> lastAudioError{0};
        std::atomic<int32_t> lastVideoError{0};

    private:
        AsyncAVDecoder* m_decoder;
    };

    AVDecoder* CreateAdapter(int32_t row);
    bool SelectVideoAdapter(int32_t startRow);
    void OnDecoderError(int32_t kind, int32_t code);
    void Stop(bool keepVideoAdapter);
    void StartAudio();
    void StartVideo();
    void StopAudio();
    void StopVideo();
    void ReportKinds();
    static void AudioEntry(void* self) { static_cast<AsyncAVDecoder*>(self)->AudioThreadMain(); }
    static void VideoEntry(void* self) { static_cast<AsyncAVDecoder*>(self)->VideoThreadMain(); }
    void AudioThreadMain();
    void VideoThreadMain();
    // One pass of the audio thread's decode steps; true when something was done.
    bool AudioPass(MediaSample** pending);
    bool HandleVideoMessage(MediaSample** pending);
    DecoderListener* StreamListener() const { return m_streamListener; }
    std::shared_ptr<DecodedSampleQueue> SampleQueue();

    static constexpr int32_t kAudioThreadKind = 130;
    static constexpr int32_t kVideoThreadKind = 131;
    TSafeThread m_audioThread{kAudioThreadKind};
    TSafeThread m_videoThread{kVideoThreadKind};
    TThreadWait m_wakeEvent;
    std::atomic<bool> m_hwFallbackDone{false};
    std::atomic<bool> m_audioRun{true};
    std::atomic<bool> m_videoRun{true};
    CorePlayer* m_owner;
    VideoDataBuffer m_audioQueue;
    VideoDataBuffer m_videoQueue;
    AVDecoder* m_videoAdapter = nullptr;
    AVDecoder* m_audioAdapter = nullptr;
    mutable std::recursive_mutex m_videoLock;
    std::mutex m_controlLock;
    std::shared_ptr<DecodedSampleQueue> m_sampleQueue;
    DecodedFrameQueue* m_frameQueue = nullptr;
    std::atomic<int32_t> m_queueLimitMs{100};
    StreamDescription m_format;
    AudioFormat m_outFormat;
    OwnListener* m_listener;
    DecoderListener* m_streamListener = nullptr;
    std::atomic<int32_t> m_playbackTimeMs{0};
    std::atomic<int32_t> m_seekTimeMs{0};
    std::atomic<int32_t> m_skippedMessages{0};
    std::atomic<bool> m_endOfStream{false};
    std::atomic<bool> m_audioEndSent{false};
    std::atomic<bool> m_videoEndSent{false};
    int32_t m_videoRow = -1;
    MediaSample* m_savedSequenceHeader = nullptr;
    // Same-codec change messages that restarted the selection once already.
    MediaSample* m_restartedChange = nullptr;
    // Written by the two threads, read by callers: kept apart from the format records.
    std::atomic<int32_t> m_audioCodec{2048};
    std::atomic<int32_t> m_videoFlags{0};
    std::atomic<int32_t> m_audioKind{0};
    std::atomic<int32_t> m_videoKind{0};
    // The stream's audio pull may run while Open or Suspend replaces the sample queue.
    std::mutex m_sampleLock;
};
