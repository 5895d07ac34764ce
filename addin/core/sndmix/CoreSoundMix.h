// The process-wide mixer: the list of playing channels, their admission, start and stop, the
// device buffers and their mix. The platform subclass supplies the output device through the
// virtual device operations. Lock order: the device open lock, the sound lock, then the device's
// own lock.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/sndmix/SoundChannel.h"
#include "core/sndmix/SoundMixHost.h"

class PlatformCriticalSection;

// One device buffer; queued buffers are linked through next.
struct DeviceBufferHeader {
    int32_t done = 0;
    uint8_t* data = nullptr;
    int32_t length = 0;
    int32_t index = 0;
    int32_t consumed = 0;
    DeviceBufferHeader* next = nullptr;
};

class CoreSoundMix {
public:
    static constexpr int kMaxChannels = 32;
    static constexpr int kMaxLegacyChannels = 8;
    static constexpr int32_t kLegacyPriorityLimit = 8;
    static constexpr int kScratchBuffers = 32;
    static constexpr int kAccumulatorSamples = 1024;
    static constexpr int kCaptureFrames = 512;
    static constexpr int kDeviceBuffers = 2;
    // About ten seconds of idle buffers close the device.
    static constexpr int64_t kIdleCloseFrames = 441001;

    // `soundLock` is the core globals' recursive sound lock; it outlives the mixer.
    explicit CoreSoundMix(PlatformCriticalSection* soundLock);
    virtual ~CoreSoundMix();
    CoreSoundMix(const CoreSoundMix&) = delete;
    CoreSoundMix& operator=(const CoreSoundMix&) = delete;

    // The rest of construction, once the platform object exists: asks the device for its format.
    void Initialize();

    // The platform device.
    virtual bool WasSilent() = 0;
    virtual void Destroy() = 0;
    virtual bool OpenDevice(uint32_t format) = 0;
    virtual void CloseDevice(int flag) = 0;
    virtual void GetDeviceFormat(uint32_t* format, int32_t* bufferCount, int32_t* bufferBytes) = 0;
    virtual void ShutdownDevice() = 0;
    virtual bool IsDeviceOpen() = 0;
    virtual void PrepareBuffer(DeviceBufferHeader*) {}
    virtual void BeginFill(DeviceBufferHeader*) {}
    virtual void QueueBuffer(DeviceBufferHeader* header) = 0;
    virtual void DeviceExtraHook() {}

    // The channel list. Each takes the sound lock, so any thread may call it.
    bool AddSound(CSoundChannel* channel, int32_t priority);
    void StopSound(const CompressedSoundData* block);
    bool IsPlaying(const CompressedSoundData* block);
    void StopAllSounds();
    void StopPlayerSounds(const SoundMixPlayer* player);
    void StopSoundsOfData(const uint8_t* ownerData);
    void StopSoundsOfObject(const SoundTimeline* timeline, const char* name);
    void StopSoundsOfSource(const void* source);
    void StopAccessibleSounds(const SecurityContext* context, const SoundMixPlayer* player);
    bool AnySoundInaccessible(const SecurityContext* context);
    bool HasPlayerSounds(const SoundMixPlayer* player);
    bool IsPlayerAudible(SoundMixPlayer* player);
    void ReparentSounds(const SoundTimeline* timeline);
    void ServiceChannels(SoundMixPlayer* player);
    void Purge();

    // The device.
    void OpenDevice();
    void CloseDeviceIfOpen(int flag);
    void ReopenDevice(const SoundMixPlayer* player);
    void CheckIdle();
    void Shutdown();

    // The render side (the device's thread, under the sound lock).
    void FillBuffer(int index, bool silence);
    void SetBufferDue(int index, int32_t latencyMs);
    // The next free scratch buffer of this mix, or null when all 32 are taken.
    uint8_t* TakeScratch();

    void LockSound();
    void UnlockSound();
    PlatformCriticalSection* SoundLock() const { return soundLock; }

    // Installs one of the taps that see each mixed buffer (null for none).
    void SetOutputTap(SoundOutputTapKind kind, SoundOutputTap* tap);

    uint32_t Format() const { return format; }
    int32_t BufferFrames() const { return bufferFrames; }
    int32_t BufferBytes() const { return bufferBytes; }
    int32_t IdleBuffers() const { return idleBuffers; }
    CSoundChannel* Head() const { return head; }
    // The last mix, for spectrum analysis: left samples, then right samples.
    const int16_t* Capture() const { return capture; }
    bool CaptureEnabled() const { return captureEnabled; }
    void* const* CaptureOwners() const { return captureOwners; }
    const DeviceBufferHeader& Header(int index) const { return headers[index]; }

    // The combined transform of a channel: its own, its timeline chain's or the player's global one.
    static SoundXform ChannelXform(const CSoundChannel* channel);
    // The sound settings of a timeline chain, composed from the timeline up to the root.
    static SoundXform TimelineXform(SoundTimeline* timeline);

protected:
    // Takes all 32 scratch buffers once (so that they exist before the render thread needs them).
    void PreallocateScratch();

    DeviceBufferHeader headers[kDeviceBuffers];

private:
    friend class CSoundChannel;

    bool StartChannel(CSoundChannel* channel);
    void Mix(int index);
    // Produces the channel's frames for buffer `index` into `scratch` (may be null: skipped).
    void MixStream(CSoundChannel* channel, int index, uint8_t* scratch);
    void MixEvent(CSoundChannel* channel, uint8_t* scratch);
    void MixScriptSound(CSoundChannel* channel, int index, uint8_t* scratch);
    // The channel's sound is over: it is finished and purged by the next Purge.
    void EndChannel(CSoundChannel* channel, bool wantCompletion);
    void AllocateBuffers();
    void FreeBuffers();
    // Marks every channel that `match` selects finished, then purges.
    template <class Match>
    void StopWhere(Match match);
    void CloseOpenDevice(int flag);

    CSoundChannel* head = nullptr;
    int32_t idleBuffers = 0;
    int32_t bufferFrames = 0;
    int32_t bufferCount = 4;
    int32_t deviceFrames = 0;
    int32_t bufferBytes = 0;
    uint8_t* buffers[kDeviceBuffers] = {};
    int32_t scratchBytes = 0;
    int32_t scratchUsed = 0;
    uint8_t* scratch[kScratchBuffers] = {};
    int32_t accumulator[kAccumulatorSamples] = {};
    bool captureEnabled = false;
    int16_t capture[2 * kCaptureFrames] = {};
    void* captureOwners[kScratchBuffers] = {};
    void* mixOwners[kScratchBuffers] = {};
    uint8_t* mixed[kScratchBuffers] = {};
    bool purgePending = false;
    bool completionPending = false;
    PlatformCriticalSection* soundLock;
    uint32_t format = 0;
    int32_t bufferDue[kDeviceBuffers] = {};
    SoundOutputTap* outputTaps[kSoundOutputTaps] = {};
    // Channels admitted and not yet listed (those of priority below 8 also in admittingLegacy).
    int32_t admitting = 0;
    int32_t admittingLegacy = 0;
    // Serialises opening and closing the device; taken before the sound lock, never under it.
    std::recursive_mutex deviceOpenLock;
};

// Holds the sound lock for a scope.
class SoundLockHold {
public:
    explicit SoundLockHold(CoreSoundMix* mix) : mix_(mix) { mix_->LockSound(); }
    ~SoundLockHold() { mix_->UnlockSound(); }
    SoundLockHold(const SoundLockHold&) = delete;
    SoundLockHold& operator=(const SoundLockHold&) = delete;

private:
    CoreSoundMix* mix_;
};
