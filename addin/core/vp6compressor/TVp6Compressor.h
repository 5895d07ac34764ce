#pragma once
// The camera's VP6 compressor: each processed frame hands the newest frame of the camera core
// to a worker thread, which compresses it through VP6VideoCompressor; the message comes out on
// a later call, paced by the camera's bandwidth. One frame is in flight at a time and at most
// one finished message waits.
//
// Threads: the camera instance's thread makes every call; the worker ("TVp6Compressor") reads
// the current ring slot as a reader and works on its own copy. The state lock guards the state,
// the requested parameters and the pending message; it is never held while compressing.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/camera/CoreCamera.h"
#include "core/camera/VideoFrameInfo.h"
#include "core/videocodec/VideoCodec.h"
#include "core/vp6compressor/VP6VideoCompressor.h"
#include "platform/TSafeThread.h"
#include "platform/ThreadWait.h"

class TCMessage;

class TVp6Compressor final : public VideoCompressor {
public:
    enum State : int32_t { kIdle = 1, kCompressing = 2, kMessageReady = 3 };
    static constexpr int32_t kThreadKind = 135;
    static constexpr int32_t kMaxBitRate = 1048576;
    static constexpr int32_t kMinKeyFrameInterval = 3;
    static constexpr int32_t kKeyFrameQuality = 50;

    TVp6Compressor(int32_t width, int32_t height, uint8_t codecId, CoreCamera* camera);
    ~TVp6Compressor() override;

    int32_t GetCodecId() const override { return m_codecId; }
    TCMessage* CreateVideoMessage(VideoFrameInfo* frame, int32_t* similarity, bool isScreen) override;
    bool CanSendNextMessage() override;
    void SetCamera(CoreCamera* camera) override;
    bool HasPendingOutput() override;

    int32_t state() const;
    int64_t nextSendTime() const { return m_nextSendTime; }
    // What the last hand-off asked the worker for.
    TVideoState requested() const;

    // The pacing after a message of `payloadBytes` at `bandwidth` bytes a second.
    static int64_t NextSendTime(int64_t now, int64_t previous, uint32_t payloadBytes, int32_t bandwidth);
    // The encoder's input: rows of 3 x width bytes without padding; when a side is not a multiple
    // of 16 the last three pixels of every row and the last two rows are cleared.
    static void PrepareInput(const uint8_t* rows, int32_t rowBytes, int32_t width, int32_t height,
                             std::vector<uint8_t>* out);

private:
    static void WorkerEntry(void* self);
    void WorkerLoop();
    // Compresses the current slot's frame; a finished message goes to m_pending.
    void ProcessFrame();
    void MakeEncoder(int32_t width, int32_t height);

    uint8_t m_codecId;
    std::unique_ptr<VP6VideoCompressor> m_encoder;
    TVideoState m_requested;
    TVideoState m_params;
    bool m_haveParams = false;
    std::atomic<CoreCamera*> m_camera;
    int64_t m_lastStatTime = 0;
    int32_t m_framesInWindow = 0;
    int32_t m_framesSinceKey = 0;
    int32_t m_kbitsInWindow = 0;
    mutable std::mutex m_stateLock;
    int32_t m_state = kIdle;
    bool m_keyRequest = false;
    TCMessage* m_pending = nullptr;
    int32_t m_pendingSimilarity = 0;
    uint32_t m_lastFrameCounter = 0;
    TSafeThread m_thread{kThreadKind};
    TThreadWait m_kick;
    int64_t m_nextSendTime = 0;
    VideoSizeRecord m_sizeRecord;
    std::vector<uint8_t> m_frameCopy;
    std::vector<uint8_t> m_inputCopy;
    bool m_displayTimes = false;
};
