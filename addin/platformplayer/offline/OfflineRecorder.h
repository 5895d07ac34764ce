#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/TMutex.h"
#include "core/sndmix/SoundMixHost.h"
#include "platform/TSafeThread.h"
#include "platformplayer/offline/OfflineRecorderHooks.h"
#include "platformplayer/offline/RecordingOutputPath.h"
#include "platformplayer/recorder/H264RecordingClient.h"
#include "platformplayer/recorder/H264RecordingSettings.h"
#include "platformplayer/recorder/TempRecordingConversion.h"
#include "platformplayer/recorder/Vp6RecordingEncoder.h"

class AacRecordingEncoder;
class H264RecordingEncoder;
class RecordingTempFile;
class ZlvRecordingWriter;

// What the recorder needs of the player: the stage canvas, its contents scale and the clock.
class OfflineRecorderStage {
public:
    struct Bits {
        const uint8_t* pixels = nullptr;  // 4 bytes a pixel, first row first
        int32_t width = 0;
        int32_t height = 0;
        int32_t rowBytes = 0;
    };
    virtual ~OfflineRecorderStage() = default;
    // The canvas in device pixels; false when it cannot be locked.
    virtual bool LockCanvas(Bits* bits) = 0;
    virtual void UnlockCanvas() = 0;
    virtual double ContentsScale() = 0;
    virtual int64_t NowMs() = 0;
};

// The script side's events.
class OfflineRecorderEvents {
public:
    virtual ~OfflineRecorderEvents() = default;
    virtual void OnProgress(int64_t bytesLoaded, int64_t bytesTotal) = 0;
    virtual void OnComplete() = 0;
    virtual void OnError(const char* text) = 0;
};

// Records the stage and the mixed sound: H.264 and AAC into an intermediate file converted to
// MP4 after Stop, or VP6 and AAC straight into a ZLV file. Script calls, frame capture and
// ReportState come on the main thread; the mixer's buffers through the output tap.
class OfflineRecorder : public H264RecordingClient, public Vp6EncoderClient, public SoundOutputTap {
public:
    enum State : int32_t {
        kIdle = 0,
        kRecording = 1,
        kStopped = 2,
        kConverting = 3,
        kDone = 4,
        kFailed = 5,
        kReported = 6
    };

    OfflineRecorder(OfflineRecorderStage* stage, OfflineRecorderEvents* events);
    ~OfflineRecorder() override;
    OfflineRecorder(const OfflineRecorder&) = delete;
    OfflineRecorder& operator=(const OfflineRecorder&) = delete;

    bool SetClip(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void SetH264Settings(int32_t profile, int32_t level, int32_t bandwidth, int32_t quality, int32_t frameRate,
                         int32_t keyFrameInterval);
    void SetVP6Settings(int32_t bandwidth, int32_t quality, int32_t frameRate, int32_t p4, int32_t p5, int32_t p6,
                        int32_t p7, int32_t p8);
    // The path script gives (checked), or nothing.
    std::optional<std::string> SetFinalPath(const std::string& path, const RecordingPathRoots& roots);
    // The path a save panel gave.
    void SetChosenFinalPath(const std::string& chosen) { m_finalPath = ChosenFinalPath(chosen, m_outputKind); }
    RecordingOutputProperties OutputFileProperties() const;
    // The stage's size in stage units (its canvas over the contents scale, rounded); false when
    // the canvas cannot be read.
    bool StageSize(int32_t* width, int32_t* height);

    bool Start();
    bool Pause(bool paused);
    bool Stop();
    bool Cancel();
    void Shutdown();
    void CaptureVideoFrame();
    void ReportState();

    // Sound from the mixer: 16-bit (format bit 1) mono or stereo (bit 0) at 44100 Hz.
    void OnSoundOutput(const uint8_t* data, int bytes, uint32_t format) override;
    bool WriteVideoConfig(const uint8_t* bytes, int32_t length) override;
    bool WriteVideoSample(const uint8_t* bytes, int32_t length, bool isKeyFrame, int64_t timestamp) override;
    void OnVp6Frame(const uint8_t* bytes, int32_t length, bool isInterFrame, int64_t timestamp) override;

    // Tests only: sees every frame handed to the video encoder, with its timestamp.
    void SetFrameObserver(std::function<void(const std::vector<uint8_t>&, int64_t)> observer) {
        m_frameObserver = std::move(observer);
    }
    State state() const { return static_cast<State>(m_progress.state.load()); }
    int64_t videoFrames() const { return m_videoFrames; }
    const std::string& finalPath() const { return m_finalPath; }
    RecordingOutputKind outputKind() const { return m_outputKind; }
    const std::string& tempPath() const { return m_tempPath; }
    // Why the recording failed, in a sentence, once the state says so.
    const std::string& failureReason() const { return m_progress.reason; }
    // The program's save panel, window lock and reports to the user.
    static inline OfflineRecorderHooks s_hooks;

private:
    // Ends a stopped MP4 recording: converted on a thread of its own (or now), unless the
    // intermediate file could not be written: then it stays, and the recording fails.
    void FinishMp4(bool now);
    bool StartMp4();
    bool StartZlv();
    void StopEncoders();
    void RemoveTemp();
    void WriteAudioFrames();
    static void ConversionEntry(void* self);
    bool CaptureFrame(std::vector<uint8_t>* frame);

    OfflineRecorderStage* m_stage;
    OfflineRecorderEvents* m_events;
    RecordingOutputKind m_outputKind = kRecordingMp4;
    std::string m_finalPath;
    std::string m_tempPath;
    H264RecordingSettings m_h264Settings;
    Vp6RecordingSettings m_vp6Settings;
    int32_t m_clip[4] = {0, 0, 0, 0};        // left, top, right, bottom insets
    int32_t m_activeRect[4] = {0, 0, 0, 0};  // left, right, top, bottom
    bool m_recording = false;
    bool m_paused = false;
    int64_t m_pausedAt = 0;
    int64_t m_pausedTotal = 0;
    int64_t m_startTime = 0;
    bool m_started = false;
    int64_t m_lastVideoTime = 0;
    // The recording time at which the next frame is due.
    int64_t m_nextFrameDue = 0;
    int64_t m_videoFrames = 0;
    int64_t m_audioStart = -1;  // recording time of the first sound; -1 before it
    int64_t m_audioFrames = 0;
    std::unique_ptr<H264RecordingEncoder> m_h264;
    std::unique_ptr<Vp6RecordingEncoder> m_vp6;
    std::unique_ptr<ZlvRecordingWriter> m_zlv;
    std::unique_ptr<AacRecordingEncoder> m_audio;
    std::unique_ptr<RecordingTempFile> m_temp;
    // The errno of the intermediate file's failed write (0: none), taken as the file closes.
    int m_tempError = 0;
    ConversionProgress m_progress;
    TSafeThread m_conversionThread;
    TMutex m_fileLock;
    TMutex m_encoderLock;
    TMutex m_zlvLock;
    TMutex m_audioLock;
    std::function<void(const std::vector<uint8_t>&, int64_t)> m_frameObserver;
};
