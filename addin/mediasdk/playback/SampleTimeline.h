#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>

#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/Sync.h"
#include "mediasdk/playback/PresenterStreamFormat.h"

namespace mediasdk {

class MediaEngine;
class MediaSample;

constexpr int64_t kTimeNone = INT64_MAX;
constexpr int64_t kTimeUnknown = INT64_MIN;
constexpr int64_t kPositionUnset = INT64_MAX - 1;

// First and last times of each queue, indexed by media type 0..3; kTimeNone for an empty queue.
struct QueueTimes {
    int64_t presentedFirst[4];
    int64_t presentedLast[4];
    int64_t pendingFirst[4];
    int64_t pendingLast[4];
};

// Everything the presenter has received and not yet handed to its decoder (pending), and what it
// handed on recently (presented), per media type 0..3. Every operation runs on the caller's
// thread under the recursive mutex; the presenter also holds it around compound steps (lock,
// unlock). Samples answered by the find and head operations are borrowed: valid while the mutex is
// held or while they stay queued.
class SampleTimeline {
public:
    // The most removed nodes one queue keeps for reuse.
    static constexpr uint32_t kFreeListLimit = kernel::kArrayLimit;

    struct Node {
        MediaSample* sample;
        Node* prev;
        Node* next;
    };

    // An intrusive doubly linked list with node recycling and the queue's latest configuration.
    class SampleQueue {
    public:
        SampleQueue() = default;
        ~SampleQueue();
        SampleQueue(const SampleQueue&) = delete;
        SampleQueue& operator=(const SampleQueue&) = delete;

        Node* head() const { return m_head; }
        Node* tail() const { return m_tail; }
        bool empty() const { return m_head == nullptr; }
        uint32_t freeCount() const { return m_free.count(); }

        // Each takes over the caller's reference.
        Node* append(MediaSample* sample);
        Node* prepend(MediaSample* sample);
        Node* insertAfter(Node* at, MediaSample* sample);   // at null: becomes the head
        Node* insertBefore(Node* at, MediaSample* sample);  // at null: becomes the tail
        // Unlinks the node and recycles it; answers its sample with the queue's reference.
        MediaSample* remove(Node* node);
        // Every sample released; the configuration kept.
        void clear();
        // Moves every node of other in front of this queue's head; other ends up empty.
        void spliceFront(SampleQueue* other);
        // Moves the nodes in front of node (node null: all) to the tail of other.
        void moveFrontTo(Node* node, SampleQueue* other);

        MediaSample* configSample = nullptr;  // counted

    private:
        Node* newNode(MediaSample* sample);
        void freeNode(Node* node);
        Node* m_head = nullptr;
        Node* m_tail = nullptr;
        kernel::Array<Node*> m_free;
    };

    explicit SampleTimeline(MediaEngine* engine);
    ~SampleTimeline();
    SampleTimeline(const SampleTimeline&) = delete;
    SampleTimeline& operator=(const SampleTimeline&) = delete;

    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }

    int64_t bufferTime() const { return m_bufferTime.load(); }
    int64_t startBufferTime() const { return m_startBufferTime.load(); }
    int64_t lookAhead() const { return m_lookAhead.load(); }
    void setBufferTime(int64_t ns) { m_bufferTime = ns; }
    void setStartBufferTime(int64_t ns) { m_startBufferTime = ns; }
    void setLookAhead(int64_t ns) { m_lookAhead = ns; }
    void setPresentationPosition(int64_t position);
    int64_t presentationPosition();
    // Takes its own references on the record's two content references.
    void setStreamFormat(const PresenterStreamFormat& format);
    PresenterStreamFormat streamFormat();

    void flush(bool dropConfigs);
    // Empties one type's queues, its stored configuration included.
    void dropType(int32_t mediaType);
    void enqueue(MediaSample* sample);
    // The head sample of pending[mediaType], borrowed; null when empty.
    MediaSample* pendingHead(int32_t mediaType);
    bool pendingEmpty(int32_t mediaType);
    void popFront(MediaSample* sample);
    void pushFront(MediaSample* sample);
    void recordPresented(MediaSample* sample);
    void dropUntil(MediaSample* sample, bool keepConfig);
    void clearPresented();
    // The caller holds the mutex.
    void dropStoredConfigs();
    void storeConfig(MediaSample* sample);
    bool videoConfigDiffers(const MediaSample* sample);
    bool audioConfigDiffers(const MediaSample* sample);
    void ensureVideoConfigAtFront();
    void ensureAudioConfigAtFront();
    MediaSample* findPending(int32_t mediaType, int32_t kind, int64_t window);
    MediaSample* findPresentedVideo(int64_t time);
    // mediaType -1: all types.
    int64_t pendingSpan(bool widen, int64_t bound, int32_t mediaType);
    int64_t presentedSpan();
    int64_t bufferedEnd();
    int64_t pendingEnd();
    int64_t nextPendingTime();
    void fillQueueTimes(QueueTimes* report);
    bool seekWithin(int64_t* position, bool snap);
    int32_t presentedDepth();
    int64_t frameTimeAfter(int32_t n, int64_t time);

    // For tests.
    SampleQueue& pending(int32_t mediaType) { return m_pending[mediaType]; }
    SampleQueue& presented(int32_t mediaType) { return m_presented[mediaType]; }
    MediaEngine* engine() const { return m_engine; }

    // A private copy: same fields, own payload, count 1; bit 0 of flags set.
    static MediaSample* copyOf(const MediaSample* sample, int64_t time);

private:
    static int64_t span(int64_t start, int64_t end);
    int64_t allTypesSpan(SampleQueue* queues, int64_t* start);
    void trimHistory();
    // Removes the queue's head while before(head) holds, keeping its newest configuration in front.
    void trimFront(SampleQueue& queue, const std::function<bool(const Node*)>& before);
    void ensureConfigAtFront(int32_t mediaType);
    // A configuration sample given a new time: itself when no one else holds it, else a copy.
    static MediaSample* retimed(MediaSample* sample, int64_t time);
    void seekVideo(int64_t* position, bool snap, bool* ok);
    void seekAudio(int64_t position);
    void seekData(int64_t position);

    std::atomic<int64_t> m_bufferTime{2000000000};
    std::atomic<int64_t> m_startBufferTime{2000000000};
    std::atomic<int64_t> m_lookAhead{2000000000};
    bool m_audioMarkerMode = false;
    kernel::Mutex m_mutex;
    int64_t m_lastVideoTime = kTimeNone;
    int64_t m_lastAudioTime = kTimeNone;
    int64_t m_presentationPosition = kPositionUnset;
    SampleQueue m_pending[4];
    SampleQueue m_presented[4];
    PresenterStreamFormat m_format;
    MediaEngine* m_engine;
};

}  // namespace mediasdk
