#pragma once
// The screen encoder: captured screen frames, already cut into counted blocks by the grab
// (ScreenDataBlockGrid), become screen video frames (codec id 3) carrying only the blocks whose
// change count moved since the last frame, or every block for a key frame. Compression runs on a
// worker thread of its own; the player's thread attaches frames and takes finished messages.
//
// Threads: the caller and the worker share the state word under m_lock. The caller touches the
// block grid and the attached frame only while the state is idle (or messages ready), the worker
// only while a frame is attached or being compressed, so the state word serialises them; the
// output queue is read and written under the lock. Output is paced by the stream's bandwidth.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "core/ZlibCodec.h"
#include "core/videocodec/VideoCodec.h"
#include "platform/TSafeThread.h"

class ScreenDataBlockGrid;
class TCMessage;
struct VideoFrameInfo;

class ScreenVideoCompressor final : public VideoCompressor, private BlockedCodec {
public:
    enum State : int32_t { kIdle = 0, kAttached = 1, kCompressing = 2, kReady = 3 };
    // A still screen still sends an empty inter frame after this many compressions without a change.
    static constexpr int32_t kEmptyRunLimit = 31;
    static constexpr int32_t kStopWaitMs = 2000;

    explicit ScreenVideoCompressor(void* owner, int32_t codecId = kCodecScreen);
    ~ScreenVideoCompressor() override;

    int32_t GetCodecId() const override { return m_codecId; }
    void* owner() const { return m_owner; }
    // The next finished message (the caller owns it), or none; *percent: 100 less the share of
    // the grid's blocks it codes.
    TCMessage* CreateVideoMessage(VideoFrameInfo* frame, int32_t* percent, bool isScreen) override;
    bool CanSendNextMessage() override;
    bool HasPendingOutput() override;

    State state() const;
    // How long the worker took over its last frame, in microseconds (benchmarks).
    int64_t lastCompressMicros() const;
    // Tests: told each time the worker has finished with a frame (with or without a message).
    void SetCompressedListener(void (*listener)(void* context), void* context);

private:
    static void WorkerEntry(void* self);
    void WorkerLoop();
    void SyncChangedBlocks();
    // Total compressed bytes or -1; *coded: blocks coded; *key: a key frame.
    int32_t CompressBlocks(int32_t* coded, bool* key);
    TCMessage* BuildMessage(uint32_t timestamp, bool key, bool empty);
    TCMessage* TakeMessage(int32_t* percent);
    void ReleaseAttached();

    void* m_owner;
    int32_t m_codecId;
    TSafeThread m_thread;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    State m_state = kIdle;
    std::deque<TCMessage*> m_queue;
    int32_t m_percent = 100;
    int64_t m_lastFrameId = -1;
    ScreenDataBlockGrid* m_attached = nullptr;
    // Taken from the base's request when a frame is attached, read by the worker.
    bool m_forceKey = true;
    int64_t m_nextReadyMs = 0;
    int32_t m_bandwidth = 0;
    int32_t m_emptyRuns = 0;
    int32_t m_zlibLevel = -1;
    int64_t m_lastCompressEnd = 0;
    int64_t m_lastCompressMicros = 0;
    void (*m_onCompressed)(void*) = nullptr;
    void* m_onCompressedContext = nullptr;
};
