#pragma once
// One audio input device of the process, shared by every player's microphone instances of it:
// its capture settings, its codec settings, its provider and its capture thread. The thread runs
// while some instance has consumers; it reads a frame from the provider, applies gain, measures
// activity, applies the silence rules, encodes the frame and hands the message to every
// consuming instance.
//
// Threads and locks: setters run on the players' threads, the capture thread applies what they
// recorded. Lock order: the format lock, then the instance lock, then an instance's own lock;
// the encoder lock is taken alone.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/capture/SoundFormatByte.h"
#include "platform/TSafeThread.h"

class MicrophoneAacEncoder;
class MicrophoneInstance;
class MicrophoneManager;
class MicrophoneProvider;
class TCMessage;
struct SpeechCodecHandle;
struct SpeexPreprocessState_;

class Microphone {
public:
    static constexpr int32_t kStageIndex = -2;
    static constexpr int32_t kDetachedIndex = -1;
    static constexpr int32_t kThreadKind = 108;
    static constexpr int32_t kStopTimeoutMs = 2000;
    static constexpr uint32_t kGuardValue = 3735928559u;
    static constexpr int32_t kComfortNoiseSamples = 320;
    static constexpr int32_t kMaxSampleDataBytes = 2048000;
    static constexpr uint32_t kLocalStreamId = 0xFFFFFF;
    // A microphone's AAC frame: the samples the encoder takes per payload.
    static constexpr int32_t kAacFrameSamples = 1024;
    // AAC carries no 5512 Hz rate: the lowest rate index is captured at 8000 Hz.
    static constexpr int32_t kAacLowestRate = 8000;

    Microphone(MicrophoneManager* manager, int32_t index, int32_t gain, bool echoSuppression);
    virtual ~Microphone();
    Microphone(const Microphone&) = delete;
    Microphone& operator=(const Microphone&) = delete;

    // Capture settings.
    void SetGain(double gain);
    void SetSilenceLevel(double level, int32_t timeoutMs);
    void SetUseEchoSuppression(bool on, bool fromScript);
    // -1 while not capturing, else 0-100.
    int32_t GetActivityLevel() const;

    // Codec settings; they take effect at the capture thread's next frame.
    virtual void SetRate(int32_t khz);
    // True when the name is not a known codec (nothing changes then).
    bool SetCodec(const std::string& name);
    void SetFramesPerPacket(int32_t frames);
    void SetEncodeQuality(int32_t quality);
    void SetNoiseSuppressionLevel(int32_t level);
    void SetEnableVAD(bool on);

    // Starts or stops the capture thread as the instances' consumers ask; `removing` when the
    // caller is about to give up its consumers.
    void SyncThreadState(bool removing);
    bool HasConsumers();
    void AddInstance(MicrophoneInstance* instance);
    void RemoveInstance(MicrophoneInstance* instance);
    // Every instance is marked closed and loses its streams (another microphone takes the device).
    void DetachInstances();
    // Another microphone takes the enhanced provider: this one's capture ends.
    void GiveUpEnhanced();

    // Sample data: the 16-bit samples captured since the last take, as floats of -1 to 1, and the
    // position of the first of them among the samples captured since sample data was wanted;
    // false while no instance wants sample data or none is buffered.
    bool TakeSampleData(std::vector<float>* samples, double* position);
    bool sampleDataWanted() const { return m_sampleDataOn; }

    // Hands a finished message to every consuming instance (takes it). A sequence header is also
    // kept, for the streams that attach later.
    void SendMessage(TCMessage* message, uint32_t timestamp, bool sequenceHeader = false);
    // Under the instance lock, so that no header goes out unseen: calls `link` with a copy of the
    // codec's current sequence header (null without one), which it takes.
    void WithSequenceHeader(const std::function<void(TCMessage*)>& link);

    // The rate a frame of `formatByte` is captured at, in Hz.
    int32_t GetCaptureSampleRate() const;

    MicrophoneManager* manager() const { return m_manager; }
    int32_t index() const { return m_index; }
    void setIndex(int32_t index) { m_index = index; }
    const std::string& name() const { return m_name; }
    bool IsStage() const { return m_index == kStageIndex; }
    double gain() const { return m_gain; }
    float gainFactor() const { return m_gainFactor; }
    double silenceLevel() const { return m_silenceLevel; }
    int32_t silenceTimeout() const { return m_silenceTimeout; }
    int32_t rate() const { return m_rate; }
    bool useEchoSuppression() const { return m_useEchoSuppression; }
    bool followsEchoSetting() const { return m_followEchoSetting; }
    std::string codec() const;
    int32_t framesPerPacket() const { return m_framesPerPacket; }
    int32_t encodeQuality() const { return m_encodeQuality; }
    int32_t noiseSuppressionLevel() const { return m_noiseSuppression; }
    bool enableVAD() const { return m_vad; }
    bool silent() const { return m_silent; }
    int32_t voiceDetected() const { return m_voiceDetected; }
    uint32_t lastTimestamp() const { return m_lastTimestamp; }
    // Samples of the frames encoded since the microphone was made.
    int64_t samplesEncoded() const { return m_samplesEncoded; }
    // The pending format byte (-1 none) and the current message format.
    int32_t pendingFormat() const;
    SoundFrameFormat soundFormat() const;
    // The format byte being captured, for the capture thread's provider (which may be called
    // with the format lock held).
    int32_t captureFormatByte() const { return m_format.formatByte; }
    bool IsCapturing() const { return m_thread.IsRunning(); }
    bool IsStopRequested() const { return m_thread.IsStopRequested(); }

    // Tests: encodes one frame as the capture thread would, from `samples` (the current frame
    // size) with the pending format applied first.
    void EncodeFrameForTesting(const int16_t* samples, uint32_t timestamp);

    // Sound the microphone captures from the player rather than from a device: interleaved PCM
    // in the format of `formatByte`'s low bits. Only the stage's microphone takes it.
    virtual void AppendIncomingAudio(const uint8_t* data, int32_t bytes, int32_t formatByte);

protected:
    virtual bool Open();
    virtual void Close();
    virtual bool ReadSamples(uint8_t* buffer, bool* gotData, bool* noVoice);
    // A capture buffer of one frame of the current format, with its guard word.
    void AllocateCaptureBuffer();
    // Ends the capture thread; a subclass calls it before it goes, as the thread calls its
    // operations.
    void StopCapture() { m_thread.Stop(kStopTimeoutMs); }

    MicrophoneManager* m_manager;
    MicrophoneProvider* m_provider = nullptr;
    std::vector<uint8_t> m_captureBuffer;
    int32_t m_frameBytes = 0;
    mutable std::mutex m_formatLock;
    SoundFrameFormat m_format;
    int32_t m_pendingFormat = -1;
    int32_t m_lastGoodFormat = -1;
    int32_t m_rate = -1;
    float m_gainFactor = 1.0f;

private:
    static void CaptureThreadEntry(void* self);
    void CaptureThread();
    bool OpenPendingFormat();
    // Gain, activity, time stamps, silence; false when the frame is not to be encoded.
    bool ProcessFrame(bool noVoice);
    void EncodeAndSend(uint32_t timestamp);
    TCMessage* EncodeSpeech();
    TCMessage* EncodeG711();
    TCMessage* EncodeSpeex();
    TCMessage* EncodeAac(uint32_t timestamp);
    void ResetAacEncoder();
    void DestroySpeex();
    void AppendSampleData(bool silent, const uint8_t* data, int32_t bytes);
    void MarkActivityPending();
    bool GuardIntact() const;
    bool ProviderKindChanged();
    void ApplyFormatByte(int32_t byte);
    void DestroySpeechEncoderLocked();
    // Echo suppression damps the input unless the mixer's device is closed and every speaker is
    // silent.
    static bool OutputKnownSilent();

    std::string m_name;
    int32_t m_index;
    TSafeThread m_thread{kThreadKind};
    std::mutex m_instanceLock;
    std::vector<MicrophoneInstance*> m_instances;  // newest first; guarded by m_instanceLock
    TCMessage* m_sequenceHeader = nullptr;         // guarded by m_instanceLock

    std::atomic<bool> m_silent{true};
    double m_silenceLevel = 10;
    int32_t m_silenceTimeout = 2000;
    double m_gain = 50;
    bool m_useEchoSuppression = false;
    bool m_followEchoSetting = true;
    std::atomic<float> m_activity{-1};
    std::atomic<int32_t> m_voiceDetected{-1};
    std::atomic<int32_t> m_levelScale{0};

    // Codec settings: guarded by m_formatLock.
    enum class Codec { kSpeech, kSpeex, kAlaw, kUlaw, kAac };
    Codec m_codec = Codec::kSpeech;
    int32_t m_framesPerPacket = 2;
    int32_t m_encodeQuality = 6;
    int32_t m_noiseSuppression = -30;
    bool m_vad = true;

    std::mutex m_encoderLock;
    SpeechCodecHandle* m_speechEncoder = nullptr;  // guarded by m_encoderLock
    void* m_speexEncoder = nullptr;
    SpeexPreprocessState_* m_speexPreprocess = nullptr;
    int32_t m_speexRate = 0;
    int32_t m_speexFrame = 0;
    int32_t m_speexQuality = -1;
    std::vector<int16_t> m_comfortNoise;
    // Capture thread only: the AAC encoder, the rate it was opened at, and a rate it failed at.
    std::unique_ptr<MicrophoneAacEncoder> m_aacEncoder;
    int32_t m_aacRate = 0;
    int32_t m_aacFailedRate = 0;

    // Sample data for scripts that listen: guarded by m_sampleDataLock.
    std::mutex m_sampleDataLock;
    std::atomic<bool> m_sampleDataOn{false};
    std::vector<int16_t> m_sampleData;
    int64_t m_capturedSamples = 0;

    // Capture thread only.
    std::atomic<uint32_t> m_lastTimestamp{0};
    std::atomic<int64_t> m_samplesEncoded{0};
    bool m_hasOrigin = false;
    uint32_t m_origin = 0;
    int64_t m_samplesSinceOrigin = 0;
    bool m_quietStarted = false;
    int32_t m_quietSince = 0;
};
