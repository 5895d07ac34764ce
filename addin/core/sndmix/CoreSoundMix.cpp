#include "core/sndmix/CoreSoundMix.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/PlayerHost/CoreGlobals.h"
#include "core/TMutex.h"
#include "platform/PlatformClock.h"
#include "platform/PlayerTrace.h"

namespace {
int rateShift(uint32_t format) { return 3 - static_cast<int>((format & kSoundRateMask) >> kSoundRateShift); }
constexpr int32_t kDefaultBufferBytes = 4096;
constexpr int32_t kLegacyTargetPriority = 9;
}  // namespace

CoreSoundMix::CoreSoundMix(PlatformCriticalSection* lock) : soundLock(lock) {
    // The core globals tear the process-wide mixer down through this when its last player goes;
    // the first mixer of the process installs it.
    static const bool installed = [] {
        CoreGlobals::s_hooks.destroySoundMix = [](CoreSoundMix* mix) {
            mix->Shutdown();
            mix->Destroy();
        };
        return true;
    }();
    static_cast<void>(installed);
}

CoreSoundMix::~CoreSoundMix() { FreeBuffers(); }

void CoreSoundMix::Initialize() {
    format = 0;
    head = nullptr;
    idleBuffers = 0;
    bufferCount = 4;
    int32_t bytes = kDefaultBufferBytes;
    GetDeviceFormat(&format, &bufferCount, &bytes);
    bufferBytes = bytes;
    const int frameBytes = SoundFrameBytes(format);
    bufferFrames = (bufferBytes / frameBytes) << rateShift(format);
    deviceFrames = bufferBytes / frameBytes;
    captureEnabled = false;
    std::memset(capture, 0, sizeof capture);
    std::memset(captureOwners, 0, sizeof captureOwners);
    purgePending = false;
    completionPending = false;
}

void CoreSoundMix::LockSound() {
    if (soundLock) soundLock->Acquire();
}

void CoreSoundMix::UnlockSound() {
    if (soundLock) soundLock->Release();
}

void CoreSoundMix::SetOutputTap(SoundOutputTapKind kind, SoundOutputTap* tap) {
    SoundLockHold hold(this);
    outputTaps[kind] = tap;
}

// ---- Admission and start

bool CoreSoundMix::AddSound(CSoundChannel* channel, int32_t priority) {
    if (channel->inPoint < 0) channel->inPoint = 0;
    if (channel->outPoint < 0) channel->outPoint = 0;
    ZORVEL_ASSERT(channel->mixer == nullptr);
    if (channel->mixer) return false;
    const bool legacy = priority < kLegacyPriorityLimit;
    bool admitted;
    {
        // The admission and the claim of its place are one hold: until the channel is listed its
        // reservation counts as a listed channel, so two threads adding at once cannot pass the
        // limits. The device is opened and the channel started outside the lock.
        SoundLockHold hold(this);
        int legacyCount = admittingLegacy, active = admitting;
        for (CSoundChannel* c = head; c; c = c->next) {
            if (c->finished) continue;
            ++active;
            if (c->priority < kLegacyPriorityLimit) ++legacyCount;
        }
        admitted = (!legacy || legacyCount < kMaxLegacyChannels) && active < kMaxChannels;
        if (admitted) {
            ++admitting;
            if (legacy) ++admittingLegacy;
        }
    }
    if (!admitted) {
        if (!channel->callback && (channel->syncFlags & CSoundChannel::kSyncStop)) StopSound(channel->block);
        return false;
    }
    const auto giveBack = [this, legacy] {
        --admitting;
        if (legacy) --admittingLegacy;
    };
    if (IsDeviceOpen()) {
        SoundLockHold hold(this);
        idleBuffers = 0;
    } else {
        OpenDevice();
        if (!IsDeviceOpen()) {
            {
                SoundLockHold hold(this);
                giveBack();
            }
            StopAllSounds();
            return false;
        }
    }
    if (channel->ScriptChannel()) {
        SoundLockHold hold(this);
        captureEnabled = true;
    }
    if (!channel->deferStart && !StartChannel(channel)) {
        SoundLockHold hold(this);
        giveBack();
        return false;
    }
    channel->edgeFrameValid = false;
    channel->priority = priority;
    Purge();
    SoundLockHold hold(this);
    giveBack();
    channel->AddRef();
    channel->mixer = this;
    channel->next = nullptr;
    CSoundChannel** tail = &head;
    while (*tail) tail = &(*tail)->next;
    *tail = channel;
    if (channel->player) channel->player->CountSoundUser(true);
    return true;
}

bool CoreSoundMix::StartChannel(CSoundChannel* channel) {
    CompressedSoundData* block = channel->block;
    if (!block) return false;
    if (!channel->decompressor) {
        if (channel->player) channel->decompressor = channel->player->CreateSoundDecompressor(block->format & 0xFFF0);
        if (!channel->decompressor) return false;
    }
    channel->bufferFrames[0] = channel->bufferFrames[1] = 0;
    channel->lastBufferFrames = 0;
    if (channel->callback) {
        channel->lastBufferTime = channel->startTime = GetTickMillis();
        channel->decompressor->Setup(block, true, block->countSamples != 0);
        return true;
    }
    if (channel->syncFlags & CSoundChannel::kSyncStop) {
        channel->finished = true;
        purgePending = true;
        Purge();
        StopSound(block);
        return false;
    }
    if (!(channel->syncFlags & CSoundChannel::kSyncNoMultiple) || !IsPlaying(block)) {
        const int s = rateShift(block->format);
        channel->envelopePosition = 0;
        channel->position = channel->inPoint >> s;
        channel->endPosition = std::min(block->sampleCount, channel->outPoint >> s);
        if (channel->position < channel->endPosition) {
            channel->decompressor->Setup(block, true, false);
            if (SoundScriptChannel* script = channel->ScriptChannel()) script->NotifyPlaybackStart();
            channel->decompressor->Skip(channel->position);
            return true;
        }
    }
    channel->finished = true;
    purgePending = true;
    Purge();
    return false;
}

// ---- Purge

void CoreSoundMix::Purge() {
    // Channels to hand to their players or to release once the lock is ours no more.
    CSoundChannel* completed = nullptr;
    CSoundChannel* released = nullptr;
    {
        SoundLockHold hold(this);
        purgePending = false;
        CSoundChannel** link = &head;
        while (CSoundChannel* c = *link) {
            if (!c->finished) {
                link = &c->next;
                continue;
            }
            if (c->priority > kLegacyTargetPriority) {
                c->framesPlayed += c->bufferFrames[0] + c->bufferFrames[1];
                c->bufferFrames[0] = c->bufferFrames[1] = 0;
                c->lastBufferFrames = 0;
            }
            if (IsDeviceOpen() && c->player) c->player->CountSoundUser(false);
            *link = c->next;
            c->finished = false;
            c->mixer = nullptr;
            if (c->completionWanted && (c->legacyTarget || c->ScriptChannel()) && c->player) {
                completionPending = true;
                c->next = completed;
                completed = c;
            } else {
                c->next = released;
                released = c;
            }
        }
    }
    while (CSoundChannel* c = completed) {
        completed = c->next;
        c->next = nullptr;
        c->player->QueueSoundCompletion(c);
    }
    while (CSoundChannel* c = released) {
        released = c->next;
        c->next = nullptr;
        c->SetScriptChannel(nullptr);
        c->Release();
    }
}

// ---- Stopping and queries

template <class Match>
void CoreSoundMix::StopWhere(Match match) {
    {
        SoundLockHold hold(this);
        for (CSoundChannel* c = head; c; c = c->next)
            if (match(c)) {
                c->finished = true;
                purgePending = true;
            }
    }
    Purge();
}

void CoreSoundMix::StopSound(const CompressedSoundData* block) {
    StopWhere([&](CSoundChannel* c) { return c->block == block; });
}

bool CoreSoundMix::IsPlaying(const CompressedSoundData* block) {
    SoundLockHold hold(this);
    for (CSoundChannel* c = head; c; c = c->next)
        if (!c->finished && c->block == block) return true;
    return false;
}

void CoreSoundMix::StopAllSounds() {
    StopWhere([](CSoundChannel*) { return true; });
}

void CoreSoundMix::StopPlayerSounds(const SoundMixPlayer* player) {
    StopWhere([&](CSoundChannel* c) { return c->player == player; });
}

void CoreSoundMix::StopSoundsOfData(const uint8_t* ownerData) {
    if (!ownerData) return;
    StopWhere([&](CSoundChannel* c) { return c->block && c->block->ownerData == ownerData; });
}

void CoreSoundMix::StopSoundsOfObject(const SoundTimeline* timeline, const char* name) {
    StopWhere([&](CSoundChannel* c) {
        if (c->startedBy != timeline) return false;
        if (!name) return true;
        const char* exportName = c->soundInfo ? c->soundInfo->ExportName() : nullptr;
        return exportName && strcasecmp(exportName, name) == 0;
    });
}

void CoreSoundMix::StopSoundsOfSource(const void* source) {
    StopWhere([&](CSoundChannel* c) {
        if (c->ScriptChannel() && c->ScriptChannel()->Source() == source) return true;
        if (c->timeline && c->timeline->OwningMovie() == source) return true;
        return c->player && c->securityContext && c->player->MovieOfContext(c->securityContext) == source;
    });
}

void CoreSoundMix::StopAccessibleSounds(const SecurityContext* context, const SoundMixPlayer* player) {
    StopWhere([&](CSoundChannel* c) {
        return c->player == player && c->player && c->player->CanAccessSound(context, c->securityContext);
    });
}

bool CoreSoundMix::AnySoundInaccessible(const SecurityContext* context) {
    SoundLockHold hold(this);
    for (CSoundChannel* c = head; c; c = c->next)
        if (c->player && !c->player->CanAccessSound(context, c->securityContext)) return true;
    return false;
}

bool CoreSoundMix::HasPlayerSounds(const SoundMixPlayer* player) {
    SoundLockHold hold(this);
    for (CSoundChannel* c = head; c; c = c->next)
        if (c->player == player) return true;
    return false;
}

SoundXform CoreSoundMix::TimelineXform(SoundTimeline* timeline) {
    if (!timeline->HasDisplayObject()) return timeline->GetSoundSettings().xform;
    SoundXform accumulated;
    for (SoundTimeline* t = timeline; t; t = t->ParentTimeline()) {
        const int type = t->CharacterType();
        if (type == kSoundMovieCharacter || type == kSoundLoadedMovieCharacter || type == kSoundSpriteCharacter)
            accumulated = SoundXform::Concat(t->GetSoundSettings().xform, accumulated);
    }
    return accumulated;
}

SoundXform CoreSoundMix::ChannelXform(const CSoundChannel* channel) {
    const SoundXform global = channel->player ? channel->player->GlobalSoundXform() : SoundXform{};
    if (channel->transform) {
        SoundXform combined = SoundXform::Concat(*channel->transform, global);
        combined.volume = channel->transform->volume * global.volume / 100;
        return combined;
    }
    if (channel->timeline) {
        const SoundXform accumulated = TimelineXform(channel->timeline);
        SoundXform combined = SoundXform::Concat(global, accumulated);
        combined.volume = accumulated.volume * global.volume / 100;
        return combined;
    }
    return global;
}

bool CoreSoundMix::IsPlayerAudible(SoundMixPlayer* player) {
    SoundLockHold hold(this);
    if (!IsDeviceOpen()) return false;
    for (CSoundChannel* c = head; c; c = c->next) {
        if (c->player != player) continue;
        if (!c->transform && !c->timeline) return true;
        const SoundXform x = ChannelXform(c);
        // In percent x percent: a volume of at least 100 % with some path at 100 % or more.
        const auto loud = [](int32_t v) { return v >= 100 || v <= -100; };
        if (loud(x.volume) && (loud(x.ll) || loud(x.lr) || loud(x.rl) || loud(x.rr))) return true;
    }
    return false;
}

void CoreSoundMix::ReparentSounds(const SoundTimeline* timeline) {
    // The render thread walks the same list.
    SoundLockHold hold(this);
    for (CSoundChannel* c = head; c; c = c->next)
        if (c->timeline == timeline) c->timeline = c->timeline->ParentTimeline();
}

void CoreSoundMix::ServiceChannels(SoundMixPlayer* player) {
    SoundLockHold hold(this);
    CSoundChannel* c = head;
    while (c) {
        if (c->deferStart && c->block && c->block->format) {
            if (StartChannel(c)) {
                c->deferStart = false;
            } else {
                // The start may have removed channels.
                c = head;
                continue;
            }
        }
        if ((c->block && (c->block->format & 0xFFF0) == kSoundCodecGenerated) && c->ScriptChannel() &&
            c->ScriptChannel()->Player() == player)
            c->ScriptChannel()->RequestGeneratedSamples();
        c = c->next;
    }
}

// ---- The device

void CoreSoundMix::AllocateBuffers() {
    if (buffers[0] && deviceFrames == bufferBytes / SoundFrameBytes(format)) return;
    FreeBuffers();
    deviceFrames = bufferBytes / SoundFrameBytes(format);
    scratchBytes = bufferFrames * 4;
    for (int i = 0; i < kDeviceBuffers && i < bufferCount; ++i) {
        buffers[i] = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bufferBytes), 1));
        if (!buffers[i]) break;
        headers[i] = DeviceBufferHeader{};
        headers[i].data = buffers[i];
        headers[i].length = bufferBytes;
        headers[i].index = i;
        PrepareBuffer(&headers[i]);
    }
}

void CoreSoundMix::FreeBuffers() {
    for (int i = 0; i < kDeviceBuffers; ++i) {
        std::free(buffers[i]);
        buffers[i] = nullptr;
        headers[i] = DeviceBufferHeader{};
    }
    for (uint8_t*& s : scratch) {
        std::free(s);
        s = nullptr;
    }
}

void CoreSoundMix::OpenDevice() {
    // Two threads adding the first sounds at once open the device once.
    std::lock_guard<std::recursive_mutex> opening(deviceOpenLock);
    if (IsDeviceOpen()) return;
    idleBuffers = 0;
    AllocateBuffers();
    if (buffers[0]) {
        bufferDue[0] = bufferDue[1] = 0;
        OpenDevice(format);
    } else {
        CloseOpenDevice(0);
        bufferDue[0] = bufferDue[1] = 0;
    }
    {
        SoundLockHold hold(this);
        if (head && head->player) head->player->CountSoundUser(true);
    }
    PlayerTrace("----Device opened----\r\n");
}

void CoreSoundMix::CloseOpenDevice(int flag) {
    std::lock_guard<std::recursive_mutex> closing(deviceOpenLock);
    if (!IsDeviceOpen()) return;
    {
        SoundLockHold hold(this);
        if (head && head->player) head->player->CountSoundUser(false);
    }
    PlayerTrace("----Device closed----\r\n");
    CloseDevice(flag);
    SoundLockHold hold(this);
    for (DeviceBufferHeader& h : headers) h.done = 0;
    for (CSoundChannel* c = head; c; c = c->next) c->lastBufferTime = 0;
}

void CoreSoundMix::CloseDeviceIfOpen(int flag) { CloseOpenDevice(flag); }

void CoreSoundMix::ReopenDevice(const SoundMixPlayer* player) {
    if (IsDeviceOpen()) return;
    {
        SoundLockHold hold(this);
        for (CSoundChannel* c = head; c; c = c->next)
            if (c->player == player) {
                c->fadeInPending = true;
                break;
            }
    }
    OpenDevice();
}

void CoreSoundMix::CheckIdle() {
    bool idle;
    {
        SoundLockHold hold(this);
        idle = int64_t{idleBuffers} * bufferFrames >= kIdleCloseFrames && WasSilent() && IsDeviceOpen();
    }
    if (idle) CloseOpenDevice(0);
}

void CoreSoundMix::Shutdown() {
    StopAllSounds();
    CloseOpenDevice(0);
    {
        SoundLockHold hold(this);
        FreeBuffers();
        std::memset(capture, 0, sizeof capture);
        std::memset(captureOwners, 0, sizeof captureOwners);
        captureEnabled = false;
    }
    ShutdownDevice();
}

uint8_t* CoreSoundMix::TakeScratch() {
    if (scratchUsed >= kScratchBuffers) return nullptr;
    uint8_t*& s = scratch[scratchUsed];
    if (!s) s = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(scratchBytes), 1));
    if (!s) return nullptr;
    ++scratchUsed;
    return s;
}

void CoreSoundMix::PreallocateScratch() {
    SoundLockHold hold(this);
    if (scratchBytes == 0) scratchBytes = bufferFrames * 4;
    while (TakeScratch()) {
    }
    scratchUsed = 0;
}
