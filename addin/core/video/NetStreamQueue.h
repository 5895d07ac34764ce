// The queues of a playing stream. NetStreamQueue (the stream's receiveQueue) holds received
// audio, video and data messages by kind until the feeder takes them, decides when the stream
// buffers, measures the buffer, owns the stream's sound channel and its play clock, collects the
// pending status notifications and keeps played messages in a back buffer for seeks and steps
// inside the buffer. NetStreamDirectQueue (directQueue) holds the messages of a stream without a
// buffer time until they are due.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/TMutex.h"
#include "core/sndcodec/CompressedSoundData.h"
#include "core/sndmix/SoundMixHost.h"
#include "core/sndmix/SoundXform.h"
#include "core/video/TCMessage.h"

class CSoundChannel;
class NetStream;
class NetStreamHost;

// A doubly linked list of messages of one kind; the list owns what it holds.
struct MessageList {
    TCMessage* head = nullptr;
    TCMessage* tail = nullptr;
    // Payload bytes of the messages held.
    uint64_t bytes = 0;

    bool Empty() const { return head == nullptr; }
    void Append(TCMessage* message);
    void InsertBefore(TCMessage* before, TCMessage* message);
    void Unlink(TCMessage* message);
    TCMessage* PopHead();
    // Deletes every message.
    void DeleteAll();
    uint32_t Count() const;
};

// The stream's audio queue is also what feeds its mixer channel: the mixer asks it how fast to
// play (the catch-up factor, 0 or the level of GetCatchUpLevel).
class NetStreamQueue : public SoundStreamSource {
public:
    // Levels of the catch-up step: the period in ms of one 1 ms clock step.
    static constexpr uint32_t kCatchUpFast = 16;
    static constexpr uint32_t kCatchUpMedium = 32;
    static constexpr uint32_t kCatchUpSlow = 64;
    static constexpr uint32_t kNotifyIntervalMs = 100;
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    static constexpr int32_t kChannelRefill = 0x100000;
    // A peer that sends faster than the stream plays (or a paused stream it keeps feeding) stops
    // being queued here: past this many payload bytes new messages are refused.
    static constexpr uint64_t kMaxQueuedBytes = 64ull * 1024 * 1024;

    explicit NetStreamQueue(NetStreamHost* host);
    ~NetStreamQueue();
    NetStreamQueue(const NetStreamQueue&) = delete;
    NetStreamQueue& operator=(const NetStreamQueue&) = delete;

    // Intake of a received message; takes ownership (refused messages are deleted).
    void Add(TCMessage* message);
    // A data message appended without checks; other types are deleted.
    void AppendData(TCMessage* message);
    TCMessage* PopHead(int kind);
    TCMessage* PopHeadLocked(int kind);
    void Clear(bool keepHold, bool resume);
    // Cuts every forward list at `offset` (a time discontinuity).
    void ClearFrom(uint32_t offset, bool appendEndOfSequence);
    void CheckBufferFull(const TCMessage* message);
    void StartBuffering();
    void MarkEndOfStream();
    // Under the lock: the intake on the connection's thread reads it there (only the player's
    // thread writes it, so its own reads need none).
    void SetBufferTime(uint32_t ms) {
        TMutexLocker hold(&lock);
        bufferTime = ms;
    }
    uint32_t GetBufferLength(bool includePlayhead);
    double GetKindLength(int kind);
    double GetKindBytes(int kind);
    uint32_t GetLatestQueuedTime();
    int32_t GetPlayTime();
    uint32_t GetCatchUpLevel();
    // The mixer's read on the render thread, under the sound lock: the level last computed (the
    // queue lock is never taken there, since the queue takes the sound lock under its own).
    int CatchUpFactor() override { return static_cast<int>(m_catchUpFactor.load(std::memory_order_relaxed)); }
    void EnableTimeStretch();
    void StartSound();
    void StopSound();
    // The playing sound follows that timeline's sound settings from now on.
    void SetSoundOwner(SoundTimeline* timeline);
    void RequestSeekNotify(uint32_t ms);
    void RequestStepNotify();
    void DispatchNotifications(NetStream* stream);

    // The back buffer.
    void AddToBackBuffer(const TCMessage* message);
    bool SeekInBuffer(uint32_t target);
    int32_t Step(int32_t frames);
    double GetBackBufferLength();
    TCMessage* GetBackStart();
    uint32_t GetBackBufferCount();
    // A data message whose first AMF0 value is the string "onMetaData" (any ASCII case).
    static bool IsOnMetaData(const TCMessage* message);

    // Payload bytes on the forward lists.
    uint64_t QueuedBytes() const;
    // The lists, for the feeder and tests (under lock).
    MessageList& Forward(int kind) { return m_forward[kind]; }
    MessageList& Back(int kind) { return m_back[kind]; }
    TMutex& Lock() { return lock; }
    // The stream moved to another connection (under the queue's lock).
    void SetHost(NetStreamHost* host) { m_host = host; }
    // Gives the playing sound the stream's transform (the mixer's thread reads it).
    void SetSoundTransform(const SoundXform& transform);
    CSoundChannel* SoundChannel() const { return soundChannel; }
    CompressedSoundData& SoundRecord() { return sound; }

    bool keepOnRestart = false;
    bool fullSent = false;
    int32_t pauseNotifySkip = 0;
    TMutex lock;
    bool dropEarlyAudio = false;
    int32_t lastReceivedTime = -1;
    int32_t lastVideoTime = -1;
    bool notifyPause = false;
    bool notifyUnpause = false;
    bool notifyPlayStart = false;
    bool notifyPlayStop = false;
    bool notifySeek = false;
    uint32_t seekNotifyTime = 0;
    TCMessage* savedVideoConfig = nullptr;
    TCMessage* savedMetaData = nullptr;
    bool notifyStep = false;
    bool switchPending = false;
    int32_t audioSamplesPlayed = 0;
    bool isPlayStream = false;
    // Changed under the lock by the network thread (a full buffer ends buffering) and read by the
    // player's thread in its frame step without it.
    std::atomic<bool> buffering{false};
    bool endOfStream = false;
    bool notifyFlush = false;
    bool waitVideoKeyframe = false;
    uint32_t bufferEmptyTime = kNone;
    uint32_t bufferFullTime = kNone;
    uint32_t bufferTime = 0;
    uint32_t lastNotifyTime = 0;
    uint32_t clockStart = kNone;
    int32_t clockOffset = 0;
    NetStream* owner = nullptr;
    double lastTime = 0;
    double lastTimeClock = 0;
    uint32_t lastCatchUpTime = 0;
    std::atomic<uint32_t> m_catchUpFactor{0};

private:
    uint32_t Now() const;
    // The owner's audio clock lock (nothing without an owner).
    std::unique_lock<std::mutex> AudioClockHold();
    void CheckBufferFullFor(bool emptyAudio);
    bool BackBufferEnabled() const;
    // Catch-up level for a buffer of `length` ms.
    uint32_t CatchUpLevelFor(uint32_t length) const;
    void SeekKind(int kind, uint32_t target);

    NetStreamHost* m_host;
    bool m_overflowTraced = false;
    MessageList m_forward[TCMessage::kKindCount];
    MessageList m_back[TCMessage::kKindCount];
    CSoundChannel* soundChannel = nullptr;
    CompressedSoundData sound;
};

// A chunk-stream message source: the connection's chunk writer calls `pull` with out pointers for
// the message's stream id and time and sends what it returns.
struct StreamMessageSource {
    using Pull = TCMessage* (*)(StreamMessageSource* source, uint32_t* streamId, uint32_t* time);
    Pull pull = nullptr;
    void* context = nullptr;
    int kind = 0;
};

// The publish send queue (a publishing stream's sendQueue): audio and video wait here for the
// connection's chunk writer while the stream has a buffer time. It bounds the delay it adds by
// dropping disposable frames, then video, then audio, and reports the publisher's buffer events.
class NetStreamSendQueue {
public:
    static constexpr uint32_t kMinLimitMs = 500;
    static constexpr uint32_t kNotifyIntervalMs = 1000;

    explicit NetStreamSendQueue(NetStreamHost* connection);
    ~NetStreamSendQueue();
    NetStreamSendQueue(const NetStreamSendQueue&) = delete;
    NetStreamSendQueue& operator=(const NetStreamSendQueue&) = delete;

    void RenewSources();
    StreamMessageSource* GetSource(int index);
    // 0 disables the queue; any other value is at least 500 ms.
    void SetLimit(uint32_t ms) { limit = ms == 0 ? 0 : (ms > kMinLimitMs ? ms : kMinLimitMs); }
    bool IsEnabled() const { return limit != 0; }
    void SetStreamId(uint32_t id);
    // Takes ownership of an audio or video message.
    void Add(TCMessage* message);
    TCMessage* TakeNext(int kind);
    // The kind whose head is earliest (audio on equal times), -1 when both are empty.
    int GetEarliest(uint32_t* time);
    uint32_t GetDuration();
    double GetKindBytes(int kind);
    double GetKindLength(int kind);
    void Clear();
    void DispatchNotifications(NetStream* stream);
    TMutex& Lock() { return lock; }
    const MessageList& List(int kind) const { return m_list[kind]; }

    bool waitVideoKeyframe = true;
    uint32_t bufferEmptyTime = NetStreamQueue::kNone;
    uint32_t bufferFullTime = NetStreamQueue::kNone;
    uint32_t limit = 0;
    uint32_t lastNotifyTime = 0;
    NetStreamHost* connection = nullptr;
    TMutex lock;
    uint32_t streamId = 0;
    NetStream* streamRecord = nullptr;

private:
    static TCMessage* PullFromSource(StreamMessageSource* source, uint32_t* streamId, uint32_t* time);
    uint32_t Now() const;
    uint32_t DurationLocked() const;
    void DropVideo();

    MessageList m_list[2];
    StreamMessageSource m_source[2];
};

class NetStreamDirectQueue {
public:
    // Quiet this long (ms) and the stream starts with what it has.
    static constexpr int32_t kIdleStartMs = 249;

    NetStreamDirectQueue() = default;
    ~NetStreamDirectQueue();
    NetStreamDirectQueue(const NetStreamDirectQueue&) = delete;
    NetStreamDirectQueue& operator=(const NetStreamDirectQueue&) = delete;

    // Takes ownership; refused while the owner holds for a restart it has not seen start.
    void Add(TCMessage* message);
    TCMessage* PopHead(int kind);
    // The head when due at `now` (unsigned; -1 = all due); due disposable video frames before a due
    // successor are skipped.
    TCMessage* TakeDue(int kind, uint32_t now);
    void Clear();
    TCMessage* Head(int kind) const { return m_list[kind].head; }
    uint64_t QueuedBytes() const;
    TCMessage* Tail(int kind) const { return m_list[kind].tail; }
    // The latest last time minus the earliest first time over all kinds (1 when equal, 0 empty).
    uint32_t Span();
    // The payload bytes of one kind, and its last time minus its first (1 when equal or when the
    // first has no time, 0 when the kind is empty).
    double KindBytes(int kind);
    double KindSpan(int kind);
    TMutex& Lock() { return lock; }
    // Tick milliseconds since the last message came in; 0 while nothing came since the last clear.
    int32_t MillisecondsSinceActivity() const;

    bool active = false;
    bool waitVideoKeyframe = false;
    TMutex lock;
    NetStream* owner = nullptr;
    int32_t lastAddTime = 0;

private:
    MessageList m_list[TCMessage::kKindCount];
};
