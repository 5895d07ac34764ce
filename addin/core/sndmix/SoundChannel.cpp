#include "core/sndmix/SoundChannel.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "core/SoundShifter/SoundShifter.h"
#include "core/sndcodec/SoundDecompressorSet.h"
#include "core/sndmix/CoreSoundMix.h"
#include "platform/PlatformClock.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/FixedMalloc.h"

namespace {
// The rate shift of a format: 3, 2, 1, 0 for 5512, 11025, 22050, 44100 Hz.
int rateShift(uint32_t format) { return 3 - static_cast<int>((format & kSoundRateMask) >> kSoundRateShift); }
constexpr int32_t kMaxExtraMs = 63;
constexpr int32_t kFramesPerMs = 44;

// Each channel's memory starts with a word naming the allocator it came from: the page heap may
// come or go between two channels.
constexpr size_t kAllocatorWord = alignof(std::max_align_t);
enum : uint64_t { kSystemMemory = 1, kFixedMemory = 2 };
}  // namespace

void* CSoundChannel::operator new(size_t size) {
    zvm::FixedMalloc* fixed = zvm::FixedMalloc::GetFixedMalloc(zvm::FixedMalloc::kObjectSlice);
    void* block = fixed != nullptr ? fixed->alloc(size + kAllocatorWord, zvm::FixedMalloc::kMayFail) : nullptr;
    uint64_t from = kFixedMemory;
    if (block == nullptr) {
        block = ::operator new(size + kAllocatorWord);
        from = kSystemMemory;
    }
    *static_cast<uint64_t*>(block) = from;
    return static_cast<uint8_t*>(block) + kAllocatorWord;
}

void CSoundChannel::operator delete(void* address) {
    if (address == nullptr) return;
    void* block = static_cast<uint8_t*>(address) - kAllocatorWord;
    if (*static_cast<uint64_t*>(block) == kFixedMemory) {
        zvm::FixedMalloc::GetFixedMalloc(zvm::FixedMalloc::kObjectSlice)->free(block);
    } else {
        ::operator delete(block);
    }
}

CoreSoundDecompressor* SoundMixPlayer::CreateSoundDecompressor(uint32_t codec) {
    return CreateCoreSoundDecompressor(codec, nullptr);
}

void SoundPositionRecord::Lock() const {
    while (spin.exchange(true, std::memory_order_acquire)) {
    }
}
void SoundPositionRecord::Unlock() const { spin.store(false, std::memory_order_release); }

int32_t SoundPositionRecord::Get() const {
    Lock();
    const int32_t value = position;
    Unlock();
    return value;
}

void SoundPositionRecord::Set(int32_t frames) {
    Lock();
    position = frames;
    Unlock();
}

void SoundPositionRecord::Add(int32_t frames) {
    Lock();
    position += frames;
    Unlock();
}

CSoundChannel::CSoundChannel(SoundMixPlayer* owner, SecurityContext* context, bool collectorRoot)
    : player(owner), securityContext(context) {
    if (!context) PlayerTrace("SecurityContext is NULL");
    ZORVEL_ASSERT(context != nullptr);
    zvm::GC* gc = collectorRoot && owner != nullptr ? owner->SoundCollector() : nullptr;
    if (gc != nullptr) root.emplace(gc, this, sizeof(*this));
}

CSoundChannel::~CSoundChannel() {
    if (mixer) {
        // Still listed: leave the list first. The purge drops the mixer's reference; the second
        // one keeps it from deleting us again, and no completion is queued for a dying channel.
        refCount = 2;
        completionWanted = false;
        finished = true;
        mixer->purgePending = true;
        mixer->Purge();
        refCount = 0;
    }
    delete decompressor;
    decompressor = nullptr;
    SetScriptChannel(nullptr);
}

void CSoundChannel::AddRef() { ++refCount; }

void CSoundChannel::Release() {
    ZORVEL_ASSERT(refCount > 0);
    if (--refCount <= 0) delete this;
}

void CSoundChannel::Stop() {
    CoreSoundMix* mix = mixer;
    if (!mix) return;
    SoundLockHold hold(mix);
    finished = true;
    mix->purgePending = true;
    mix->Purge();
}

void CSoundChannel::SetTransform(const SoundXform& xform) {
    if (!transform) transform = std::make_unique<SoundXform>();
    *transform = xform;
}

void CSoundChannel::CreateShifter() {
    if (shifter) return;
    shifter = std::make_unique<SoundShifter>();
    PlayerTrace("Created SoundShifter\n");
}

void CSoundChannel::SetScriptChannel(SoundScriptChannel* channel) {
    if (channel) channel->AddRef();
    if (scriptChannel) scriptChannel->Release();
    scriptChannel = channel;
}

int CSoundChannel::GetStreamPosition(int* msOut) {
    if (!mixer || !block) {
        ZORVEL_ASSERT(mixer != nullptr);
        if (msOut) *msOut = 0;
        return 0;
    }
    const int s = rateShift(block->format);
    const int32_t n = block->samplesPerBlock;
    int32_t extra = 0;
    if (!sourceEnded) extra = std::min(GetTickMillis() - lastBufferTime, kMaxExtraMs) * kFramesPerMs;
    const int32_t played = (framesPlayed >> s) + (extra >> s) + n / 2;
    if (n <= 0) {
        // A stream without a block length has no block position.
        if (msOut) *msOut = 0;
        return 0;
    }
    if (msOut) *msOut = static_cast<int>((played % n) * (1 / 44.1) + 1);
    return played / n;
}

void CSoundChannel::BufferCompleted(int bufferIndex, int32_t dueTime) {
    const int32_t frames = bufferFrames[bufferIndex];
    framesPlayed += frames;
    lastBufferFrames = frames;
    if (frames != 0) lastBufferTime = dueTime;
    if (sourceEnded && frames == 0) drained = true;
    bufferFrames[bufferIndex] = 0;
}
