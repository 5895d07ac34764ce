#pragma once
// The player of one stream of received audio messages. Speex and G.711 packets go into a jitter
// buffer that the provider pulls one decoded frame at a time from while it plays; other formats
// are decoded on arrival into buffers queued to the provider, with the buffered time kept inside
// a target that follows the arrival jitter.
//
// Threads and locks: messages arrive on the stream's thread (under the activity lock); the
// provider's thread pulls frames and hands buffers back. The state lock guards the buffered
// time, the flags, the buffer list and the tracker; the jitter lock guards the jitter buffer and
// the decompressor's pull state. Lock order: the activity lock, then the state lock or the
// jitter lock (never both); the provider is called with neither of the last two held.

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include "core/capture/SoundFormatByte.h"
#include "core/capture/SpeechResampler.h"
#include "core/sndcodec/CompressedSoundData.h"
#include "core/sndmix/SoundXform.h"
#include "core/video/StreamJitterAudio.h"

class CoreSoundDecompressor;
class SoundMixPlayer;
class SoundTimeline;
class SpeexFrameCounter;
class SoundShifter;
class SpeakerProvider;
struct SpeakerBuffer;
struct JitterBuffer_;

// How late messages arrive against their time stamps, in buckets: the buffer time that covers
// the lateness seen lately.
class ArrivalTracker {
public:
    static constexpr int32_t kBuckets = 16;
    static constexpr int32_t kBucketMs = 1000;
    static constexpr int32_t kLeastTargetMs = 120;
    static constexpr int32_t kMostTargetMs = 3000;

    void Reset();
    void RestartBucket();
    void Arrived(uint32_t timestamp, int32_t durationMs, int32_t nowMs);
    int32_t Target() const;

private:
    bool m_started = false;
    int64_t m_base = 0;
    int32_t m_bucketStart = 0;
    int32_t m_current = 0;
    int32_t m_spread[kBuckets] = {};
    int32_t m_least[kBuckets] = {};
    int32_t m_duration = 0;
};

// Who plays a speaker's sound: the timeline whose display objects' sound transforms apply (its
// own up to its root) and the player whose global sound transform applies; either may be null.
// Read where the timeline may be: on the player's thread.
struct SoundOwner {
    SoundTimeline* timeline = nullptr;
    SoundMixPlayer* player = nullptr;
};

class Speaker final : public StreamJitterAudio {
public:
    using ProviderMaker = std::function<SpeakerProvider*(Speaker*)>;
    static constexpr int32_t kJitterPacketRoom = 4096;
    static constexpr int32_t kMostConcealed = 5;
    static constexpr int32_t kBufferSlack = 2960;
    static constexpr int32_t kMostSpeechActivity = 29;

    // `maker` makes its providers (the platform's when empty).
    explicit Speaker(ProviderMaker maker = {});
    ~Speaker() override;

    // Takes the message; the milliseconds queued, or when nothing was queued the frame's sample
    // count at 44 kHz (an inactive speaker answers the frame's milliseconds).
    // The decoded samples play through `xform` when given, else through a local microphone's
    // trailer, else through the owner's timelines; then through the owner's global transform.
    int32_t PlayMessage(TCMessage* message, const SoundOwner* owner = nullptr, const SoundXform* xform = nullptr);
    // The transform those samples play through.
    SoundXform SoundTransformFor(const SoundOwner* owner, bool local, const SoundXform* xform);
    void Post(TCMessage* message) override { PlayMessage(message); }
    bool PlaybackTime(int32_t* timeMs) override;

    void SetActive(bool active);
    // The administrator's LogAudioMessages: a trace line for every buffer queued.
    void SetLogAudioMessages(bool on) { m_logAudioMessages = on; }
    // The administrator's Convert8kAnd16kAudio: speech plays as PCM at 11 or 22 kHz. A provider
    // that fails to open turns it on as well.
    void SetConvert8kAnd16kAudio(bool on);
    bool resamplesSpeech();
    void Stop(bool flush);
    bool IsPlaying();
    int32_t GetPlayTime();
    int32_t GetSampleRate() const { return soundformat::TimingRate(m_formatByte); }
    int32_t formatByte() const { return m_formatByte; }
    bool UsesJitterBuffer() const;
    // The provider's thread: one decoded frame into the buffer; -1 when there is none to pull.
    int32_t DecodeFromJitterBuffer(SpeakerBuffer* buffer);
    // The provider's thread: the buffer was played or dropped.
    void BufferPlayed(SpeakerBuffer* buffer);

    bool silent();
    // The speaker manager's group operations on this speaker's provider.
    void ReopenProvider();
    void CloseProvider();
    void DestroyProvider();
    void MakeProvider();

    int32_t bufferedTime();
    bool stalled();
    int32_t target();
    // Frames concealed in a row so far.
    int32_t missingCount();
    int32_t packetSpan();

private:
    void ResetJitterBuffer(int32_t step);
    // The milliseconds queued; decodedAny tells whether the decoder gave frames at all.
    int32_t QueueDecoded(uint32_t streamId, uint32_t timestamp, const SoundXform& xform, bool* decodedAny);
    // The decoded frames in `buffer` run through the sound shifter while far more than the target
    // is buffered (and once more after, to give back what it holds); the frames now there.
    int32_t Shift(SpeakerBuffer* buffer, int32_t decoded, int32_t buffered, int32_t target);
    SpeakerBuffer* GetBuffer(int32_t size);
    int32_t FrameDuration(int32_t samples) const;
    int32_t ConcealOne(SpeakerBuffer* buffer, int32_t frame);
    void PutJitterBuffer(const TCMessage* message, uint32_t payloadLength);

    ProviderMaker m_maker;
    std::atomic<bool> m_logAudioMessages{false};
    std::mutex m_activityLock;
    bool m_active = true;
    // Tells each Speex packet's span as it is put into the jitter buffer (guarded by the
    // activity lock).
    std::unique_ptr<SpeexFrameCounter> m_speexFrames;
    // Guarded by the activity lock.
    SpeechResampler m_resampler;
    bool m_noResample = true;

    std::mutex m_stateLock;
    int32_t m_bufferedTime = 0;
    bool m_stalled = true;
    bool m_silent = true;
    std::list<std::unique_ptr<SpeakerBuffer>> m_buffers;
    ArrivalTracker m_tracker;
    int32_t m_lastBufferEnd = 0;
    int32_t m_lastReported = 0;
    int32_t m_lastBufferTick = 0;
    bool m_hasBufferTick = false;
    int32_t m_overflow = 0;

    std::atomic<int32_t> m_formatByte{0x52};
    int32_t m_samplesPerFrame = 256;
    CompressedSoundData m_block{};
    CoreSoundDecompressor* m_decompressor = nullptr;
    SpeakerProvider* m_provider = nullptr;

    std::mutex m_jitterLock;
    // A local microphone's sound transform, from its latest message.
    SoundXform m_localXform;  // guarded by m_jitterLock
    JitterBuffer_* m_jitter = nullptr;
    int32_t m_jitterStep = 0;
    std::vector<uint8_t> m_packet;
    int32_t m_lastPacketTimestamp = 0;
    int32_t m_packetSpan = 40;
    int32_t m_offsetInPacket = 0;
    int32_t m_interpolation = 0;
    // Plays decoded audio faster while far more is buffered than the target (guarded by
    // m_jitterLock); made on first use, dropped with the format or the sound.
    std::unique_ptr<SoundShifter> m_shifter;
    int32_t m_interpolatedTimestamp = 0;
    int32_t m_missing = 0;
};
