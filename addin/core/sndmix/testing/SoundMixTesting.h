// Doubles around the mixer for tests: a player that records its sound users and completions,
// PCM sounds made in memory, and a device in memory whose buffers the test pulls one at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

#include "core/Security/SecurityContext.h"
#include "core/TMutex.h"
#include "core/sndmix/CoreSoundMix.h"

class FakeSoundPlayer : public SoundMixPlayer {
public:
    ~FakeSoundPlayer() override;
    void CountSoundUser(bool on) override { users += on ? 1 : -1; }
    void QueueSoundCompletion(CSoundChannel* channel) override { completions.push_back(channel); }
    void NoteSoundEvent() override { ++soundEvents; }
    SoundXform GlobalSoundXform() override { return global; }
    // Releases the queued channels as the player's idle step would.
    void DeliverCompletions();

    int users = 0;
    int soundEvents = 0;
    SoundXform global;
    std::vector<CSoundChannel*> completions;
};

// A PCM sound (little-endian samples) in memory.
struct PcmSound {
    // `format` is the low 4 bits of the format word (stereo, 16-bit, rate index).
    PcmSound(uint32_t format, std::vector<int16_t> samples);
    // 16-bit stereo 44100 Hz frames of a sine tone of `hz` (a whole number of periods).
    static PcmSound Tone(double hz, double amplitude, int frames);
    std::vector<uint8_t> bytes;
    CompressedSoundData block;
};

// A counted script channel double.
class FakeScriptChannel : public SoundScriptChannel {
public:
    explicit FakeScriptChannel(SoundMixPlayer* owner) : owner_(owner) {}
    void AddRef() override { ++refs; }
    void Release() override { --refs; }
    SoundMixPlayer* Player() override { return owner_; }
    void NotifyPlaybackStart() override { ++starts; }
    int refs = 0;
    int starts = 0;

private:
    SoundMixPlayer* owner_;
};

// A device in memory: 16-bit stereo 44100 Hz unless created with other format bits, two buffers
// of 4096 bytes. Pull plays out the queued buffer as a render would and returns what it held.
class MemoryDevice : public CoreSoundMix {
public:
    explicit MemoryDevice(PlatformCriticalSection* lock) : CoreSoundMix(lock) {}
    ~MemoryDevice() override;
    static MemoryDevice* Create(PlatformCriticalSection* lock, uint32_t formatBits = 0x0F);

    bool WasSilent() override { return lastSilent; }
    void Destroy() override { delete this; }
    bool OpenDevice(uint32_t format) override;
    void CloseDevice(int) override;
    void GetDeviceFormat(uint32_t* format, int32_t* bufferCount, int32_t* bufferBytes) override;
    void ShutdownDevice() override {}
    bool IsDeviceOpen() override { return open; }
    void QueueBuffer(DeviceBufferHeader* header) override { queue.push_back(header); }
    using CoreSoundMix::OpenDevice;

    // Plays out the head of the queue and refills it: the frames of the next mixed buffer.
    std::vector<int16_t> Pull(int32_t latencyMs = 0);
    // The same as bytes, for devices of any format.
    std::vector<uint8_t> PullBytes(int32_t latencyMs = 0);

    uint32_t formatBits = 0x0F;
    bool failOpen = false;
    std::atomic<bool> open = false;
    bool lastSilent = false;
    std::atomic<int> opens = 0;
    std::deque<DeviceBufferHeader*> queue;
};

// A channel for `player` playing `block` (one reference held by the caller).
CSoundChannel* NewChannel(SoundMixPlayer* player, CompressedSoundData* block);
SecurityContext* TestSecurityContext();
