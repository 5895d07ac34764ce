#include "core/video/NetStreamQueue.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "core/sndmix/CoreSoundMix.h"
#include "core/sndmix/SoundChannel.h"
#include "core/video/MediaSample.h"
#include "core/video/NetStream.h"
#include "core/video/NetStreamHost.h"
#include "platform/PlatformClock.h"
#include "platform/PlayerTrace.h"

namespace {
constexpr uint32_t kEmptyAudioEndsBufferMs = 40;
constexpr int kRateIndexOf44k = 3;
constexpr double kMixRate = 44100.0;
constexpr uint32_t kTickMask = 0x7FFFFFFFu;
constexpr uint8_t kEndOfSequenceFlag = 0x02;
// An AVC end of sequence: keyframe, codec 7, packet type 2, composition offset 0, one spare byte.
constexpr uint8_t kEndOfSequenceTag[6] = {0x17, 0x02, 0x00, 0x00, 0x00, 0x00};

bool IsKnownAudio(uint8_t first) { return first < 192 && (first >> 4) != 9; }

// Refills the stream's channel so that it plays for as long as the stream does.
bool RefillStreamChannel(CSoundChannel* channel) {
    channel->finished = false;
    channel->blockFramesLeft = NetStreamQueue::kChannelRefill;
    return true;
}
}  // namespace

void MessageList::Append(TCMessage* message) {
    bytes += message->Length();
    message->next = nullptr;
    message->prev = tail;
    if (tail) {
        tail->next = message;
    } else {
        head = message;
    }
    tail = message;
}

void MessageList::InsertBefore(TCMessage* before, TCMessage* message) {
    if (!before) {
        Append(message);
        return;
    }
    bytes += message->Length();
    message->next = before;
    message->prev = before->prev;
    if (before->prev) {
        before->prev->next = message;
    } else {
        head = message;
    }
    before->prev = message;
}

void MessageList::Unlink(TCMessage* message) {
    bytes -= message->Length();
    if (message->prev) {
        message->prev->next = message->next;
    } else {
        head = message->next;
    }
    if (message->next) {
        message->next->prev = message->prev;
    } else {
        tail = message->prev;
    }
    message->next = message->prev = nullptr;
}

TCMessage* MessageList::PopHead() {
    TCMessage* message = head;
    if (message) Unlink(message);
    return message;
}

void MessageList::DeleteAll() {
    while (TCMessage* message = PopHead()) message->Delete();
}

uint32_t MessageList::Count() const {
    uint32_t count = 0;
    for (TCMessage* message = head; message; message = message->next) ++count;
    return count;
}

NetStreamQueue::NetStreamQueue(NetStreamHost* host) : m_host(host) {
    lastNotifyTime = Now();
    Clear(true, false);
}

NetStreamQueue::~NetStreamQueue() {
    Clear(false, false);
    owner = nullptr;
}

uint32_t NetStreamQueue::Now() const { return m_host ? m_host->StreamClock() : 0; }

std::unique_lock<std::mutex> NetStreamQueue::AudioClockHold() {
    return owner ? std::unique_lock<std::mutex>(owner->audioLock) : std::unique_lock<std::mutex>();
}

bool NetStreamQueue::BackBufferEnabled() const { return owner && owner->CanSeekInBuffer(); }

void NetStreamQueue::Add(TCMessage* message) {
    if (!message) return;
    if (!owner) {
        message->Delete();
        return;
    }
    bool bufferFull = false;
    bool emptyAudio = false;
    {
        TMutexLocker hold(&lock);
        message->next = message->prev = nullptr;
        NetStream& stream = *owner;
        const uint32_t time = message->Timestamp();
        bool accepted = bufferTime != 0;
        if (accepted && stream.holdForRestart) {
            accepted = stream.fileStream == nullptr && lastVideoTime != -1 && time == uint32_t(lastVideoTime);
        }
        if (!accepted) {
            message->Delete();
            return;
        }
        const uint8_t type = message->Type();
        const int kind = message->Kind();
        if (dropEarlyAudio && type == TCMessage::kTypeAudio) {
            if (int32_t(time) < stream.lastAudioTs) {
                if (!IsAacSequenceHeader(message)) {
                    message->Delete();
                    return;
                }
            } else {
                dropEarlyAudio = false;
            }
        }
        TCMessage* tail = m_forward[kind].tail;
        if (tail && BackBufferEnabled() && (time < tail->Timestamp() || message->SameContent(*tail))) {
            message->Delete();
            return;
        }
        if (stream.fileStream == nullptr) {
            if ((type | TCMessage::kFilterBit) == (TCMessage::kTypeVideo | TCMessage::kFilterBit) &&
                !IsStartMarker(message)) {
                lastReceivedTime = lastVideoTime = int32_t(time);
            } else if (lastVideoTime == -1) {
                lastReceivedTime = int32_t(time);
            }
        }
        if (QueuedBytes() + message->Length() > kMaxQueuedBytes) {
            if (!m_overflowTraced) PlayerTrace("NetStream: receive queue full, dropping messages\n");
            m_overflowTraced = true;
            message->Delete();
            return;
        }
        m_overflowTraced = false;
        if (kind == TCMessage::kKindAudio) {
            if (stream.audioDisabled || (message->Length() != 0 && !IsKnownAudio(message->PayloadByte(0)))) {
                message->Delete();
                return;
            }
        } else if (kind == TCMessage::kKindVideo && message->Length() != 0 && waitVideoKeyframe) {
            const uint8_t frameType = VideoFrameType(message);
            if (frameType == kVideoFrameKey) {
                waitVideoKeyframe = false;
            } else if (frameType != kVideoFrameInfo) {
                message->Delete();
                return;
            }
        }
        m_forward[kind].Append(message);
        bufferFull = buffering;
        emptyAudio = kind == TCMessage::kKindAudio && message->Length() == 0;
    }
    // The feeder may take the message as soon as the lock is free: only its facts are passed on.
    if (bufferFull) CheckBufferFullFor(emptyAudio);
}

void NetStreamQueue::AppendData(TCMessage* message) {
    if (!message) return;
    if (message->Type() != TCMessage::kTypeData) {
        message->Delete();
        return;
    }
    TMutexLocker hold(&lock);
    if (QueuedBytes() + message->Length() > kMaxQueuedBytes) {
        message->Delete();
        return;
    }
    m_forward[TCMessage::kKindData].Append(message);
}

uint64_t NetStreamQueue::QueuedBytes() const {
    uint64_t total = 0;
    for (const MessageList& list : m_forward) total += list.bytes;
    return total;
}

TCMessage* NetStreamQueue::PopHead(int kind) {
    TMutexLocker hold(&lock);
    return PopHeadLocked(kind);
}

TCMessage* NetStreamQueue::PopHeadLocked(int kind) {
    if (kind < 0 || kind >= TCMessage::kKindCount) return nullptr;
    return m_forward[kind].PopHead();
}

void NetStreamQueue::CheckBufferFull(const TCMessage* message) {
    CheckBufferFullFor(message && message->Kind() == TCMessage::kKindAudio && message->Length() == 0);
}

void NetStreamQueue::CheckBufferFullFor(bool emptyAudio) {
    bool ended = false;
    {
        TMutexLocker hold(&lock);
        if (!buffering) return;
        const uint32_t length = GetBufferLength(true);
        if (endOfStream || length >= bufferTime || (emptyAudio && length >= kEmptyAudioEndsBufferMs && !isPlayStream)) {
            buffering = false;
            bufferFullTime = Now();
            ended = true;
        }
    }
    if (ended && m_host) {
        m_host->ResumeSoundOutput();
        m_host->WakeCoreLoop();
    }
}

void NetStreamQueue::StartBuffering() {
    if (!owner) return;
    TMutexLocker hold(&lock);
    NetStream& stream = *owner;
    if (buffering || stream.noRebuffer) return;
    if (fullSent) bufferEmptyTime = Now();
    if (!stream.decoderPaused && stream.decoder && stream.streamDescription.renderMode == 1 && !endOfStream) {
        stream.decoder->Pause();
        stream.decoderPaused = true;
        stream.timeFrozen = true;
    }
    if (stream.streamDescription.audioCodec == int32_t(kNoCodec)) {
        std::lock_guard<std::mutex> clockHold(stream.audioLock);
        clockStart = kNone;
        clockOffset = 0;
        stream.frozenTime = uint32_t(int64_t(stream.time * 1000));
        stream.timeFrozen = true;
    }
    buffering = true;
    PlayerTrace("***** Buffering set to true: RESTARTING\n");
}

void NetStreamQueue::MarkEndOfStream() {
    TMutexLocker hold(&lock);
    if (!endOfStream) notifyFlush = true;
    endOfStream = true;
}

void NetStreamQueue::Clear(bool keepHold, bool resume) {
    StopSound();
    TMutexLocker hold(&lock);
    PlatformCriticalSection* audioLock = m_host ? m_host->AudioCallbackLock() : nullptr;
    if (audioLock) {
        audioLock->Acquire();
    } else {
        PlayerTrace("PlatformGlobals is gone! Cannot lock AudioCallback!?");
    }
    std::unique_lock<std::mutex> clockHold = AudioClockHold();
    fullSent = false;
    audioSamplesPlayed = 0;
    dropEarlyAudio = false;
    clockStart = kNone;
    clockOffset = 0;
    NetStream* stream = owner;
    if (resume) {
        const int rateIndex = int((sound.format & kSoundRateMask) >> kSoundRateShift);
        audioSamplesPlayed = int32_t(uint32_t(sound.sampleCount) << (kRateIndexOf44k - rateIndex));
        if (keepHold) {
            notifyFlush = true;
        } else {
            const bool paused = stream && stream->paused;
            if (!buffering) {
                bufferEmptyTime = kNone;
                if (!paused) bufferFullTime = Now();
            }
            if (BackBufferEnabled() && paused) notifyFlush = true;
        }
    } else {
        lastVideoTime = -1;
        waitVideoKeyframe = true;
        bufferEmptyTime = bufferFullTime = kNone;
        buffering = true;
        endOfStream = false;
        notifyFlush = false;
        if (stream) {
            stream->holdForRestart = keepHold;
            stream->timeFrozen = true;
        }
        // Players of older movies keep the last configuration for the next start.
        const bool keepConfig = !stream || stream->MovieVersion() <= 14;
        for (int kind = 0; kind < TCMessage::kKindCount; ++kind) {
            while (TCMessage* message = m_forward[kind].PopHead()) {
                if (keepConfig && stream && kind == TCMessage::kKindVideo && IsAvcSequenceHeader(message)) {
                    stream->StoreVideoConfig(message);
                } else {
                    message->Delete();
                }
            }
        }
        for (MessageList& list : m_back) list.DeleteAll();
        DeleteMessage(savedVideoConfig);
        DeleteMessage(savedMetaData);
        savedVideoConfig = savedMetaData = nullptr;
        switchPending = false;
    }
    if (clockHold.owns_lock()) clockHold.unlock();
    if (audioLock) {
        audioLock->Release();
    } else {
        PlayerTrace("PlatformGlobals is gone! Cannot unlock AudioCallback!?");
    }
}

void NetStreamQueue::ClearFrom(uint32_t offset, bool appendEndOfSequence) {
    TMutexLocker hold(&lock);
    dropEarlyAudio = true;
    for (int kind = 0; kind < TCMessage::kKindCount; ++kind) {
        MessageList& list = m_forward[kind];
        if (list.Empty()) continue;
        PlayerTrace("Clearing %d at offset %d.. tail at %d\n", kind, int32_t(offset), int32_t(list.head->Timestamp()));
        TCMessage* cut = list.head;
        while (cut && cut->Timestamp() < offset) cut = cut->next;
        while (cut) {
            TCMessage* next = cut->next;
            PlayerTrace("ClearOFFset delete %d at %d\n", kind, int32_t(cut->Timestamp()));
            list.Unlink(cut);
            cut->Delete();
            cut = next;
        }
    }
    TCMessage* videoTail = m_forward[TCMessage::kKindVideo].tail;
    if (appendEndOfSequence && IsAvcVideo(videoTail)) {
        TCMessage* end = TCMessage::Create(TCMessage::kTypeVideo, offset, videoTail->StreamId(), kEndOfSequenceTag,
                                           sizeof(kEndOfSequenceTag));
        end->SetFlags(end->Flags() | kEndOfSequenceFlag);
        m_forward[TCMessage::kKindVideo].Append(end);
        lastVideoTime = -1;
    }
}

uint32_t NetStreamQueue::GetBufferLength(bool includePlayhead) {
    TMutexLocker hold(&lock);
    uint32_t end = 0;
    uint32_t start = kNone;
    bool counted = false;
    for (const MessageList& list : m_forward) {
        if (list.Empty()) continue;
        end = std::max(end, list.tail->Timestamp());
        start = std::min(start, list.head->Timestamp());
        counted = true;
    }
    if (includePlayhead && owner && !owner->playbackEnded) {
        const uint32_t position = owner->PlayPosition();
        if (position != kNone && position < start) start = position;
        const int32_t latest = std::max(owner->lastAudioTs, owner->lastVideoTs);
        if (!counted || int32_t(end) < latest) {
            if (!counted) counted = int32_t(start) < latest;
            end = uint32_t(latest);
        }
    }
    if (!counted || end < start) return 0;
    if (end == start || start == kNone) return 1;
    return end - start;
}

double NetStreamQueue::GetKindLength(int kind) {
    if (kind < 0 || kind >= TCMessage::kKindCount) return 0;
    TMutexLocker hold(&lock);
    const MessageList& list = m_forward[kind];
    if (list.Empty()) return 0;
    const TCMessage* first = list.head;
    if (IsStartMarker(first)) {
        first = first->next;
        if (!first) return 1;
    }
    const uint32_t from = first->Timestamp();
    const uint32_t to = list.tail->Timestamp();
    if (from == to || from == kNone) return 1;
    return double(uint32_t(to - from));
}

double NetStreamQueue::GetKindBytes(int kind) {
    if (kind < 0 || kind >= TCMessage::kKindCount) return 0;
    TMutexLocker hold(&lock);
    double bytes = 0;
    for (const TCMessage* message = m_forward[kind].head; message; message = message->next) bytes += message->Length();
    return bytes;
}

uint32_t NetStreamQueue::GetLatestQueuedTime() {
    TMutexLocker hold(&lock);
    const TCMessage* audio = m_forward[TCMessage::kKindAudio].tail;
    const TCMessage* video = m_forward[TCMessage::kKindVideo].tail;
    return std::max(audio ? audio->Timestamp() : 0, video ? video->Timestamp() : 0);
}

uint32_t NetStreamQueue::CatchUpLevelFor(uint32_t length) const {
    if (!owner) return 0;
    if (!owner->appendBytesMode && (isPlayStream || owner->fileStream)) return 0;
    const uint32_t limit = owner->bufferTimeMax;
    if (limit == 0 || length < limit) return 0;
    const int64_t spare = std::max<int64_t>(0, int64_t(limit) - int64_t(bufferTime));
    const int64_t over = int64_t(length) - int64_t(limit);
    if (2 * spare < over) return kCatchUpFast;
    if (spare < over) return kCatchUpMedium;
    return kCatchUpSlow;
}

uint32_t NetStreamQueue::GetCatchUpLevel() {
    TMutexLocker hold(&lock);
    const uint32_t level = CatchUpLevelFor(GetBufferLength(true));
    m_catchUpFactor.store(level, std::memory_order_relaxed);
    return level;
}

int32_t NetStreamQueue::GetPlayTime() {
    if (!owner) return 0;
    TMutexLocker hold(&lock);
    NetStream& stream = *owner;
    const uint32_t now = Now();
    const bool noAudio = stream.streamDescription.audioCodec == int32_t(kNoCodec);
    const uint32_t length = GetBufferLength(true);
    const uint32_t level = CatchUpLevelFor(length);
    CoreSoundMix* mix = soundChannel && m_host ? m_host->SoundMix() : nullptr;
    if (mix) mix->LockSound();
    std::unique_lock<std::mutex> clockHold = AudioClockHold();
    int32_t result = 0;
    if (noAudio && !soundChannel && clockStart != kNone) {
        const uint32_t limit = stream.bufferTimeMax;
        // Without audio the clock catches up by one millisecond per level period.
        if (limit != 0 && limit < length && level != 0 && now >= level + lastCatchUpTime) {
            clockOffset += 1;
            lastCatchUpTime = now;
        }
    }
    if (clockStart == kNone) {
        result = int32_t(int64_t(stream.time * 1000));
    } else if (noAudio) {
        result = int32_t(std::max<int64_t>(0, int64_t(now) - int64_t(clockStart)) + clockOffset);
    } else if (stream.timeFrozen || !soundChannel) {
        result = int32_t(int64_t(stream.time * 1000));
    } else {
        double played = clockOffset + double(soundChannel->framesPlayed) * 1000.0 / kMixRate;
        // The mixer stamps its buffers on the platform's tick clock, not the stream host's.
        if (!(stream.paused && stream.fileStream) && soundChannel->lastBufferTime != soundChannel->startTime) {
            played += double(int64_t(GetTickMillis()) - soundChannel->lastBufferTime);
        }
        if (endOfStream && soundChannel->finished && m_forward[TCMessage::kKindAudio].Empty()) {
            result = int32_t(std::lround(std::max(played, double(now) - lastTimeClock + lastTime)));
        } else {
            lastTime = played;
            lastTimeClock = now;
            result = int32_t(std::lround(played));
        }
    }
    if (clockHold.owns_lock()) clockHold.unlock();
    if (mix) mix->UnlockSound();
    return result;
}

void NetStreamQueue::EnableTimeStretch() {
    TMutexLocker hold(&lock);
    if (soundChannel) soundChannel->CreateShifter();
}

void NetStreamQueue::StartSound() {
    StopSound();
    buffering = false;
    if (!owner || !m_host) return;
    // Asked before the queue lock: it takes the stream's video list.
    SoundTimeline* soundOwner = owner->SoundOwnerTimeline();
    TMutexLocker hold(&lock);
    NetStream& stream = *owner;
    SoundMixPlayer* player = m_host->SoundPlayer();
    CoreSoundMix* mix = m_host->SoundMix();
    SecurityContext* context = m_host->SoundSecurityContext(owner, stream.audioSampleAccess);
    bool added = false;
    if (player && mix && context) {
        soundChannel = new CSoundChannel(player, context);
        soundChannel->AddRef();
        sound = CompressedSoundData{};
        sound.format = SoundFlagsFromFormat(stream.audioFormat.rate ? stream.audioFormat.rate : 44100,
                                            stream.audioFormat.bytesPerSample ? stream.audioFormat.bytesPerSample : 2,
                                            stream.audioFormat.channels ? stream.audioFormat.channels : 2);
        soundChannel->finished = false;
        soundChannel->blockFramesLeft = kChannelRefill;
        soundChannel->block = &sound;
        soundChannel->framesPlayed = 0;
        soundChannel->callback = RefillStreamChannel;
        soundChannel->decompressor = new StreamSoundSource(owner, soundChannel);
        soundChannel->streamSource = this;
        if (stream.soundTransform) soundChannel->SetTransform(*stream.soundTransform);
        soundChannel->timeline = soundOwner;
        stream.soundPriority = stream.MovieVersion();
        added = mix->AddSound(soundChannel, stream.soundPriority);
    }
    if (!added) {
        if (soundChannel) soundChannel->Release();
        soundChannel = nullptr;
        stream.audioDisabled = true;
        m_forward[TCMessage::kKindAudio].DeleteAll();
        stream.streamDescription.audioCodec = int32_t(kNoCodec);
    }
}

void NetStreamQueue::StopSound() {
    CoreSoundMix* mix = m_host ? m_host->SoundMix() : nullptr;
    if (mix) mix->StopSound(&sound);
    TMutexLocker hold(&lock);
    if (soundChannel) soundChannel->Release();
    soundChannel = nullptr;
}

void NetStreamQueue::SetSoundOwner(SoundTimeline* timeline) {
    CoreSoundMix* mix = m_host ? m_host->SoundMix() : nullptr;
    TMutexLocker hold(&lock);
    if (soundChannel == nullptr) return;
    if (mix == nullptr) {
        soundChannel->timeline = timeline;
        return;
    }
    // The render thread reads the channel's timeline.
    SoundLockHold mixHold(mix);
    soundChannel->timeline = timeline;
}

void NetStreamQueue::SetSoundTransform(const SoundXform& transform) {
    CoreSoundMix* mix = m_host ? m_host->SoundMix() : nullptr;
    TMutexLocker hold(&lock);
    if (soundChannel == nullptr) return;
    if (mix == nullptr) {
        soundChannel->SetTransform(transform);
        return;
    }
    SoundLockHold mixHold(mix);
    soundChannel->SetTransform(transform);
}

void NetStreamQueue::RequestSeekNotify(uint32_t ms) {
    notifySeek = true;
    notifyPlayStart = true;
    seekNotifyTime = ms;
}

void NetStreamQueue::RequestStepNotify() {
    notifyStep = true;
    notifyPlayStart = true;
}

void NetStreamQueue::DispatchNotifications(NetStream* stream) {
    if (!stream || stream->noRebuffer) return;
    const uint32_t now = Now();
    if (int64_t(now) - int64_t(kNotifyIntervalMs) < int64_t(lastNotifyTime)) return;
    bool pause = false, unpause = false, seek = false, step = false, playStart = false, playStop = false;
    bool flush = false;
    const char* buffer[2] = {};
    uint32_t seekTime = 0;
    {
        TMutexLocker hold(&lock);
        lastNotifyTime = now;
        pause = std::exchange(notifyPause, false);
        unpause = std::exchange(notifyUnpause, false);
        seek = std::exchange(notifySeek, false);
        seekTime = seekNotifyTime;
        step = std::exchange(notifyStep, false);
        playStart = std::exchange(notifyPlayStart, false);
        playStop = playStart && notifyPlayStop;
        int taken = 0;
        auto takeEmpty = [&] {
            if (bufferEmptyTime == kNone) return;
            bufferEmptyTime = kNone;
            buffer[taken++] = "NetStream.Buffer.Empty";
        };
        auto takeFull = [&] {
            if (bufferFullTime == kNone) return;
            bufferFullTime = kNone;
            fullSent = true;
            buffer[taken++] = "NetStream.Buffer.Full";
        };
        if (bufferEmptyTime < bufferFullTime) {
            takeEmpty();
            takeFull();
        } else {
            takeFull();
            takeEmpty();
        }
        flush = std::exchange(notifyFlush, false) || playStop;
    }
    const char* status = "status";
    if (pause) stream->SendStatus("NetStream.Pause.Notify", status);
    if (unpause) stream->SendStatus("NetStream.Unpause.Notify", status);
    if (seek) {
        char description[64];
        std::snprintf(description, sizeof(description), "Seeking %u;client-inBufferSeek", seekTime);
        stream->SendStatus("NetStream.Seek.Notify", status, description);
    }
    if (step) stream->SendStatus("NetStream.Step.Notify", status);
    if (!stream->fileStream && !stream->appendBytesMode) {
        if (playStart) {
            stream->serverPlayStarted = true;
            stream->serverPlayStopped = false;
        }
        if (playStop) stream->serverPlayStopped = true;
    }
    if (playStart) stream->SendStatus("NetStream.Play.Start", status);
    if (playStop) stream->SendStatus("NetStream.Play.Stop", status);
    for (const char* code : buffer) {
        if (code) stream->SendStatus(code, status);
    }
    if (flush) stream->SendStatus("NetStream.Buffer.Flush", status);
}

NetStreamDirectQueue::~NetStreamDirectQueue() { Clear(); }

void NetStreamDirectQueue::Add(TCMessage* message) {
    if (!message) return;
    TMutexLocker hold(&lock);
    if (owner && owner->holdForRestart && !owner->serverPlayStarted) {
        message->Delete();
        return;
    }
    if (QueuedBytes() + message->Length() > NetStreamQueue::kMaxQueuedBytes) {
        message->Delete();
        return;
    }
    lastAddTime = GetTickMillis();
    MessageList& list = m_list[message->Kind()];
    // Time went back: what is queued of this kind belongs to the old timeline.
    if (list.tail && int32_t(message->Timestamp()) < int32_t(list.tail->Timestamp())) list.DeleteAll();
    list.Append(message);
}

uint64_t NetStreamDirectQueue::QueuedBytes() const {
    uint64_t total = 0;
    for (const MessageList& list : m_list) total += list.bytes;
    return total;
}

TCMessage* NetStreamDirectQueue::PopHead(int kind) {
    if (kind < 0 || kind >= TCMessage::kKindCount) return nullptr;
    TMutexLocker hold(&lock);
    return m_list[kind].PopHead();
}

TCMessage* NetStreamDirectQueue::TakeDue(int kind, uint32_t now) {
    if (kind < 0 || kind >= TCMessage::kKindCount) return nullptr;
    TMutexLocker hold(&lock);
    MessageList& list = m_list[kind];
    if (!list.head || list.head->Timestamp() > now) return nullptr;
    TCMessage* taken = list.PopHead();
    if (kind == TCMessage::kKindVideo) {
        while (VideoFrameType(taken) == kVideoFrameDisposable && list.head && list.head->Timestamp() <= now) {
            taken->Delete();
            taken = list.PopHead();
        }
    }
    return taken;
}

int32_t NetStreamDirectQueue::MillisecondsSinceActivity() const {
    const int32_t stamp = lastAddTime;
    if (stamp <= 0) return 0;
    // The tick count wraps to 0 at 2^31.
    return int32_t((uint32_t(GetTickMillis()) - uint32_t(stamp)) & kTickMask);
}

void NetStreamDirectQueue::Clear() {
    TMutexLocker hold(&lock);
    for (MessageList& list : m_list) list.DeleteAll();
    lastAddTime = 0;
}
