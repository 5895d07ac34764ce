#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "mediasdk/engine/MediaComponent.h"
#include "mediasdk/engine/PresenterLinks.h"
#include "mediasdk/engine/decoding/DecoderTypes.h"
#include "mediasdk/engine/decoding/EngineInterfaces.h"
#include "mediasdk/kernel/Sync.h"
#include "mediasdk/kernel/Thread.h"
#include "mediasdk/playback/PresenterStreamFormat.h"
#include "mediasdk/playback/SampleTimeline.h"
#include "mediasdk/playback/SharedExclusiveGate.h"
#include "mediasdk/playback/StreamLinks.h"

namespace mediasdk {

class MediaEngine;
class MediaSample;

// Result codes of the playback control operations.
enum PresenterResult : int32_t {
    kResultSuccess = 0,
    kResultAsyncInProgress = 1,
    kResultEOF = 2,
    kResultDecoderFailed = 3,
    kResultGenericError = 6,
    kResultUnsupported = 16,
    kResultInvalidOperation = 19,
    kResultOnlyWhenPaused = 20,
    kResultAudioOnly = 21,
    kResultStepInProgress = 22,
    kResultRangeError = 24,
    kResultInvalidSeekTime = 25,
    kResultSeekFailed = 30,
    kResultCodecNotSupported = 31,  // told of sound left out (not fatal): the pictures play without it
    kResultProfileNotSupported = 35,
    kResultEndOfPeriod = -1,
    kResultLiveHold = 54,
    kResultAudioOnlyStart = 84,
    kResultAudioOnlyEnd = 85,
    kResultTrickEndedByError = 93,
};

// A millisecond clock; tests give their own.
using PresenterClock = int64_t (*)(void* context);

// The presentation component (type 38): queues what the source delivers in its sample timeline,
// feeds its decoder from the "VideoHeartBeat" thread, shows the frames that fall due, answers the
// audio output's pulls and reports to its listeners.
//
// Locks, outermost first: stateLock, outputLock, pullLock, then outputGate or the timeline's
// mutex. The audio pull takes only pullLock and the timeline's mutex; an audio output is never
// closed with pullLock held (its close waits for the pull). Listener calls and calls on the source
// are queued while any of these is held and made afterwards, in order, with no presenter lock
// held.
class Presenter : public MediaComponent, public StreamerSink, public PresenterAudio, public PresenterOutputControl {
public:
    static constexpr int64_t kMaxSettingMs = 3600000;
    static constexpr uint8_t kHeartbeatPriority = 9;
    // The log lines: their longest, the bitrates' unit (bytes per second to kbit/s), and the
    // decoder kind that marks a decoder made by the video output.
    static constexpr size_t kLogLineBytes = 512;
    static constexpr int32_t kBytesPerKbit = 128;
    static constexpr int32_t kDecoderFromVideoOutput = 1;

    static void install();
    static MediaComponent* construct(MediaEngine* engine);
    // The detail text of a profile switch: its direction and reason.
    static std::string profileSwitchDetail(bool upSwitch, int32_t reason);

    explicit Presenter(MediaEngine* engine);
    ~Presenter() override;

    // ---- component interface ----
    void prepare();
    int32_t play();
    int32_t pause();
    int32_t endTrickPlay();
    int32_t seek(int32_t period, int64_t position, int32_t flags);
    int32_t step(int32_t frames);
    int32_t setTrickRate(float rate);
    void reset() { resetMode(kResetStop); }
    void setPlaybackRate(bool muted, float rate);
    int64_t getTimelineOffset() const { return m_timelineOffset; }
    int64_t getCurrentFrameTime();
    int32_t getBufferedMs();
    int32_t getPresentedMs();
    // What is held around the position, on the content's timeline (trick play mapped).
    struct BufferStatus {
        float rate = 1.0f;
        int64_t position = 0;
        int64_t filledAt = kTimeNone;
        int64_t fullAt = kTimeNone;
        QueueTimes queues{};  // first and last times presented and pending per media type
    };
    void getBufferStatus(BufferStatus* record);
    float getCurrentFps() const { return m_qos.currentFps; }
    int32_t getDroppedFrames() const { return m_droppedFrames; }
    float getTrickRate() const { return m_trickRate == 0.0f ? 1.0f : m_trickRate.load(); }
    void setStartBufferTime(int64_t ms);
    void setBufferTime(int64_t ms);
    void setLookAhead(int64_t ms);
    int32_t getBufferState() const { return m_announcedState; }
    bool isPresenting();
    bool setHardwareDecodingAllowed(bool flag);
    void setVolume(const int32_t* value);
    bool setVideoOutput(VideoOutput* output);
    bool setAudioOutput(AudioOutput* output);
    void setAudioProcessors(const std::vector<AudioOutput*>& processors);
    void addListener(PresenterListener* listener);
    void removeListener(PresenterListener* listener);
    void setTraceSink(PresenterTraceSink* sink) { m_traceSink = sink; }
    Presenter* self() { return this; }
    int64_t timeSinceMarker(int64_t time, int32_t id);
    void setContentRefs(CountedObject* a, CountedObject* b);
    int64_t getPositionForLookAhead() { return getPosition() - m_timeline.lookAhead(); }
    int64_t getPosition();
    int32_t getBufferTimeMs() { return int32_t(m_timeline.bufferTime() / 1000000); }
    void restrictOutputs(int32_t mask);

    // ---- source-side interface (StreamerSink) ----
    void deliver(MediaSample* sample, int32_t noWake, int64_t limit) override;
    void setSource(PresenterSource* source) override;
    void reportError(int32_t code) override;
    void seekStarted(int64_t position, int32_t seekType) override;
    void endOfOutput(int32_t code) override;
    void restart() override { seek(-2, 0, 2); }
    void setStartTime(int64_t time) override;
    void extendTimeline(int64_t time) override;
    void setTimeBase(int64_t time) override;
    int64_t currentTime() override { return getPosition(); }
    int32_t bufferTimeMs() override { return getBufferTimeMs(); }
    int32_t bufferedMs() override { return getBufferedMs(); }
    void holdStarted() override { m_holdStart = true; }
    void setStreamFormat(const demux::StreamFormat& format) override;
    void setState(int32_t state) override { setBufferState(state); }
    void setBufferState(int32_t state);

    // ---- audio interface ----
    int32_t pullAudio(uint8_t* buffer, int32_t frames, int32_t latencyMs) override;
    MediaSample* nextAudioSample() override;

    // ---- output-control interface ----
    void releaseDecoderUnlessKept() override;
    void releaseDecoder() override;
    void reacquireDecoder() override;
    void releaseDecoderIfRefused(intptr_t argument) override;
    void reacquireDecoderWith(intptr_t argument) override;
    uint32_t msUntilNextFrame() override;

    // A suspended player's presentation: nothing more is presented and the source's thread
    // pauses; restore goes on from where it stopped.
    void suspend();
    void restore();
    bool suspended() const { return m_suspended; }

    // For tests: the millisecond clock (the monotonic clock by default) and what tests look at.
    void setClock(PresenterClock clock, void* context);
    SampleTimeline& timeline() { return m_timeline; }
    int64_t position() const { return m_position; }
    int32_t bufferState() const { return m_bufferState; }
    bool resyncing() const { return m_resync; }
    bool paused() const { return m_paused; }
    float playbackRate() const { return m_playbackRate; }
    float trickRate() const { return m_trickRate; }
    bool hasDecoder();
    // The stream format fields a source's StreamFormat gives (codec ids 1 for none).
    void applyStreamFormat(int32_t videoCodec, int32_t audioCodec, int32_t width, int32_t height, int32_t sampleRate,
                           uint8_t channels, uint8_t bytesPerSample, int32_t formatExtra, bool resetFirst);

    // The decoder's reports, recorded for the heartbeat.
    class DecoderEventSink : public DecoderListener {
    public:
        explicit DecoderEventSink(Presenter* owner) : m_owner(owner) {}
        void videoDecoderChanged(int32_t infoA, int32_t infoB) override;
        void endOfStream(int32_t kind) override;
        void audioFormatChanged(const AudioFormat* format) override;
        void error(int32_t kind, int32_t code, int64_t value, bool internal) override;
        void notify(int32_t which, int64_t value) override;
        void clearFrameEvents();
        void clearAll();

        std::atomic<int32_t> pendingVideoDecodeKind{0};
        std::atomic<bool> decoderEnded{false};
        std::atomic<int32_t> pendingWidth{0};
        std::atomic<int32_t> pendingHeight{0};
        std::atomic<bool> audioFormatPending{false};
        std::mutex formatLock;  // guards pendingAudioFormat
        AudioFormat pendingAudioFormat;
        std::atomic<bool> errorPending{false};
        std::atomic<int32_t> errorCode{0};
        std::atomic<int64_t> errorTime{INT64_MAX};
        std::atomic<bool> errorFatal{false};
        std::atomic<int32_t> decoderState{2};
        std::atomic<bool> blankPending{false};
        std::atomic<bool> newStreamForced{false};
        std::atomic<int32_t> pendingRenderKind{0};

    private:
        Presenter* m_owner;
    };

private:
    enum ResetMode { kResetConstruct, kResetStop, kResetDestroy };

    // A listener call, or a call on the source, waiting until no presenter lock is held.
    struct Notice {
        std::function<void(PresenterListener*)> each;
        std::function<void(PresenterSource*)> source;
        std::string logLine;
    };
    void post(std::function<void(PresenterListener*)> each);
    // A line for the embedding runtime's log, written with the notices; nothing without a log.
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The statistics line of a reset, or empty without a log.
    std::string closingQosLine();
    void callSource(std::function<void(PresenterSource*)> call);
    void deliverNotices();

    int64_t nowMs() { return m_clock(m_clockContext); }
    // The codecs as the audio thread may read them.
    bool withAudio() const { return m_audioCodec >= 2; }
    bool withVideo() const { return m_videoCodec >= 2; }
    static int64_t monotonicMs(void*);
    void trace(const char* name, const char* detail);

    // Part of the object (Presenter.cpp).
    void resetMode(ResetMode mode);
    void startHeartbeat();
    void stopHeartbeat();
    void flushOutputs();
    // decoderPaused with the decoder told; resume tells it only when it was paused.
    void pauseDecoder();
    void resumeDecoder();
    void closeAudioOutput();
    // Stops a started audio output (the first step of a flush).
    void stopAudio();
    AudioOutput* audioTarget();
    void clearStreamFormat();
    // Leaves the sound out of the stream's format (under stateLock) and tells the listeners so.
    void refuseAudio();
    MediaDecoder* decoderRef();
    // Flushes the outputs and pauses the source's thread; under no lock.
    void releaseOutputs();
    void recomputeBufferState();

    // The heartbeat (PresenterHeartbeat.cpp).
    static void heartbeatMain(kernel::Thread* thread, void* self);
    void heartbeatLoop();
    bool heartbeatStep();
    int64_t currentPosition();
    void updateBufferState();
    void checkUnderflow(bool force);
    void checkResume();
    void applyAnchor();
    void startAudio();
    bool feedDecoder();
    bool handleFormatChange(MediaSample* heads[3], int32_t which);
    bool tryInPlaceSwitch(MediaSample* head, int32_t which, MediaSample* heads[3]);
    bool applyFormatMarker(MediaSample* heads[3], int32_t which);
    bool deliverToDecoder(MediaDecoder* decoder, MediaSample* sample, bool first);
    bool presentFrame(MediaDecoder* decoder, int64_t p);
    void clearDisplayedFrame();
    void clearFrameState(bool keepAnchor);
    void consumeDecoderEvents();
    void endOfContentCheck();
    bool audioStale();
    // The sound has ended while the pictures go on: the clock runs on without it.
    bool soundEnded();
    // Starts the sound again at the clock when its second request came late.
    void restartLateSound();
    // Drops the sound's first samples the clock has already passed.
    int32_t dropPassedSamples(AudioChunk* chunk, int32_t frames, int32_t frameSize, int32_t rate);
    // Silence the pull plays before the sound's first sample is due beside the pictures.
    int32_t silenceBeforeSound(uint8_t* buffer, int32_t frames, int32_t frameSize, int32_t rate);
    int32_t pullOnce(MediaDecoder* decoder, uint8_t* buffer, int32_t frames, int32_t latencyMs);
    bool audioGated();

    // Playback control (PresenterControl.cpp).
    int32_t playInternal(bool startThread);
    void stopTrickPlay(int32_t reason, bool wait);
    void reposition(int64_t p);
    bool startNewStream();
    void setPlaybackRateLocked(bool muted, float rate);

    // Notifications and QoS (PresenterNotifications.cpp).
    void reportPosition(int64_t p);
    void seekCompleted();
    void postStepNotifications();
    void dispatchTimedMetadata();
    void dispatchProfileSwitch(MediaSample* sample);
    void noteDeliveredVideo(const MediaSample* sample);
    void noteDecodeOnly(int64_t time);
    // Whether a decoded picture's frame was delivered as decoded only (and forgets it).
    bool takeDecodeOnly(int64_t time);
    void noteShownFrame();
    void noteDeliveredBytes(const MediaSample* sample);
    void clearQos();

    MediaEngine* m_engineRef;
    SampleTimeline m_timeline;
    DecoderEventSink m_eventSink{this};

    // Links.
    std::atomic<PresenterSource*> m_source{nullptr};
    std::atomic<VideoOutput*> m_videoOutput{nullptr};
    std::atomic<AudioOutput*> m_audioOutput{nullptr};
    std::vector<AudioOutput*> m_audioProcessors;  // under outputGate
    MediaDecoder* m_decoder = nullptr;            // under pullLock
    std::mutex m_listenerLock;
    std::vector<PresenterListener*> m_listeners;
    std::atomic<PresenterTraceSink*> m_traceSink{nullptr};
    CountedObject* m_contentRefs[2] = {nullptr, nullptr};

    // Notices.
    std::mutex m_noticeLock;
    std::deque<Notice> m_notices;
    bool m_delivering = false;

    // Formats.
    PresenterStreamFormat m_format;  // under stateLock
    OutputAudioFormat m_outputFormat;
    std::atomic<int32_t> m_width{0};
    std::atomic<int32_t> m_height{0};
    std::atomic<int32_t> m_pendingWidth{0};
    std::atomic<int32_t> m_pendingHeight{0};
    std::atomic<int32_t> m_audioCodec{0};  // copies of m_format's codecs for the audio thread
    std::atomic<int32_t> m_videoCodec{0};
    // A sound codec no decoder takes, beside pictures: its samples are dropped and the pictures
    // play alone, until the stream brings another sound codec. 0 when none is.
    std::atomic<int32_t> m_refusedAudioCodec{0};

    // Settings.
    std::atomic<int32_t> m_volume{100};
    std::atomic<bool> m_hardwareAllowed{true};
    std::atomic<float> m_playbackRate{1.0f};
    std::atomic<int32_t> m_capabilityMask{-1};
    std::atomic<bool> m_startAllowed{true};

    // Play state.
    std::atomic<bool> m_started{false}, m_held{false}, m_threadRunning{false}, m_paused{false}, m_resync{false},
        m_ready{false}, m_notifyStart{false}, m_suspended{false}, m_newStreamNeeded{false}, m_switchPending{false},
        m_switchPause{false}, m_endOfStream{false}, m_drained{false}, m_firstFramePending{true},
        m_firstFrameLogPending{false}, m_seekPending{false}, m_stepping{false}, m_decoderSeekPending{false},
        m_userSeekFlag{false}, m_audioStarted{false}, m_decoderPaused{false}, m_seekBusy{false}, m_audioStarved{false},
        m_decoderFailed{false}, m_decoderKindsChanged{false}, m_decoderErrored{false}, m_endHandled{false},
        m_holdStart{false}, m_audioOnlyProfile{false};
    std::atomic<int64_t> m_switchValue{0};

    // Positions and clocks (ns unless the name says ms).
    std::atomic<int64_t> m_position{0}, m_reportedPosition{0}, m_anchor{kTimeUnknown}, m_seekTarget{kTimeNone},
        m_metadataSeekTarget{kTimeUnknown}, m_seekFloor{kTimeUnknown}, m_lastAudioFed{0}, m_lastVideoFed{-1},
        m_lastFrameTime{-1}, m_nextFrameDue{kTimeNone}, m_frameShownAtMs{0}, m_audioTime{0}, m_audioEndTime{0},
        m_audioPulledAtMs{0}, m_firstAudioTime{0}, m_framesPulled{0}, m_clockAnchorMs{INT32_MAX}, m_clockAnchorTime{0},
        m_outputTime{kTimeNone}, m_outputTimeAtMs{0}, m_anchorAppliedAtMs{0}, m_timelineOffset{0},
        m_pendingGap{kTimeNone}, m_trickBase{kTimeNone}, m_seekLogTarget{0}, m_seekStartMs{0},
        m_bufferFullAt{kTimeNone}, m_bufferTargetAt{kTimeNone};
    // Whether the clock runs since it was last anchored: with video it starts at the first picture
    // shown, whenever the sound output first asks for samples.
    std::atomic<bool> m_clockStarted{false};
    // Where the wall clock stood at the sound's first pull since the anchor; kTimeNone before.
    std::atomic<int64_t> m_soundDueFrom{kTimeNone};
    // Pulls that gave samples since the anchor: one request is not yet a sound that plays.
    std::atomic<int32_t> m_pullsSinceAnchor{0};
    // The time of the first sound sample fed to the decoder since the last reset; kTimeNone before.
    std::atomic<int64_t> m_firstAudioFed{kTimeNone};
    // The time the decoder was last moved to: it is fed from the key frame before it, and the
    // pictures decoded on the way there are not shown. The smallest int64 when none.
    std::atomic<int64_t> m_decoderFloor{INT64_MIN};
    // The times of delivered frames that are decoded only (kSampleFlagDecodeOnly): their pictures
    // are released when the decoder gives them back. Innermost lock; the oldest go first beyond
    // kMaxDecodeOnlyTimes.
    static constexpr size_t kMaxDecodeOnlyTimes = 1024;
    std::mutex m_decodeOnlyLock;
    std::deque<int64_t> m_decodeOnlyTimes;
    std::atomic<int32_t> m_outputLatencyMs{0};
    std::atomic<float> m_trickRate{0.0f};
    std::atomic<float> m_positionRate{1.0f};
    std::atomic<int32_t> m_trickEndCode{0};
    std::atomic<int32_t> m_droppedFrames{0};
    // The frame on screen, under frameLock (innermost: only the frame itself is queried under it).
    std::mutex m_frameLock;
    FrameEntry m_currentFrame;
    std::atomic<bool> m_frameOnScreen{false};

    std::atomic<int32_t> m_bufferState{kBufferNone};
    std::atomic<int32_t> m_announcedState{kBufferNone};
    bool m_qosLineWritten = false;

    // QoS statistics; written on the heartbeat thread, the encoded-rate window on deliver's.
    struct Qos {
        std::atomic<float> encodedFps{0}, currentFps{0}, averageFps{0};
        int32_t frameCount = 0;
        int64_t frameTimes[32] = {};
        float frameBytes[32] = {};
        float fpsSum = 0;
        int32_t fpsCount = 0;
        std::atomic<uint32_t> bytesSinceFrame{0};
        int32_t renderingBitrate = 0;
        std::atomic<uint32_t> totalBytes{0};
        int64_t firstDeliveredTime = kTimeNone, lastDeliveredTime = 0;
        int64_t shownSpanStart = INT64_MAX, shownSpanEnd = 0;
        std::mutex windowLock;  // the encoded-rate window
        uint32_t keyFrameMinMs = 0, keyFrameMaxMs = 0;
        int32_t keyFrameCount = 0;
        // Summed per shown frame while the runtime has a log.
        double memorySum = 0, cpuSum = 0;
        int32_t loadCount = 0;
    } m_qos;

    // Locks.
    kernel::Mutex m_stateLock;
    kernel::Mutex m_outputLock;
    kernel::Mutex m_pullLock;
    SharedExclusiveGate m_outputGate{true};
    kernel::Event m_wakeEvent{true};
    kernel::Thread m_heartbeat;

    PresenterClock m_clock = &Presenter::monotonicMs;
    void* m_clockContext = nullptr;
};

}  // namespace mediasdk
