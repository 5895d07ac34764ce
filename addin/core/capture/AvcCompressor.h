#pragma once
// The camera's H.264 compressor (codec 7) on x264: a worker thread takes the newest frame of the
// camera core, copies it, encodes it and cuts x264's NAL units into AVC video messages (a
// sequence header whenever a PPS comes, one message per picture) that wait in a queue until the
// caller takes them.
//
// Threads: the caller (the camera instance) makes every public call; the worker
// ("AvcCompressor") owns the encoder. The queue lock guards the output queue only; `state` and
// the parameter records are written by each side in its own phase of `state`. The worker waits
// while two or more messages are queued, until the caller empties the queue.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "core/camera/CoreCamera.h"
#include "core/camera/VideoFrameInfo.h"
#include "core/videocodec/VideoCodec.h"
#include "platform/TSafeThread.h"

class TCMessage;
struct x264_t;
struct SwsContext;

struct AvcEncodeParams {
    int32_t width = 0;
    int32_t height = 0;
    float frameRate = 0;
    int32_t keyFrameInterval = 0;
    int32_t bandwidth = 0;  // bytes per second
    int32_t quality = 0;    // 0-100
    int32_t profile = 0;
    int32_t level = 0;
};

// The encoder configuration the parameters map to.
struct AvcRateControl {
    static constexpr int32_t kConstantBitRate = 0;
    static constexpr int32_t kConstantQuantiser = 1;
    static constexpr int32_t kDefaultBitRate = 4915200;
    static constexpr int32_t kMaxBitRate = 4000000;
    int32_t mode = kConstantBitRate;
    int32_t quantiser = 0;  // constant quantiser mode: I, P and B alike
    int32_t minQuantiser = 0;
    int32_t maxQuantiser = 0;
    int32_t bitRate = 0;  // bits per second; also the maximum and the buffer
};

// One NAL unit of the encoder's output, without its start code.
struct AvcNalUnit {
    const uint8_t* data = nullptr;
    int32_t size = 0;
};

class AvcCompressor final : public VideoCompressor {
public:
    enum State : int32_t { kSteady = 0, kRequested = 1, kInProgress = 2, kDone = 3 };
    static constexpr int32_t kThreadKind = 133;

    AvcCompressor(int32_t handle, CoreCamera* camera);
    ~AvcCompressor() override;

    int32_t GetCodecId() const override { return kCodecH264; }
    TCMessage* CreateVideoMessage(VideoFrameInfo* frame, int32_t* activity, bool isScreen) override;
    void SetCamera(CoreCamera* camera) override;
    bool HasPendingOutput() override;

    static AvcRateControl RateControlFor(const AvcEncodeParams& params, bool screen);
    // The messages of one frame's NAL units (in the encoder's order), all stamped `timestamp`: a
    // sequence header for each PPS, and the picture's units in one message once a slice came.
    static std::vector<TCMessage*> Packetise(const std::vector<AvcNalUnit>& nals, uint32_t timestamp);

    // Slices per picture (0: the encoder's choice); read at the next re-initialisation.
    void SetSliceCount(int32_t slices) { m_slices = slices; }
    int32_t state() const { return m_state.load(); }
    // Frames encoded, each counted once its messages are queued.
    int32_t framesEncoded() const { return m_framesEncoded.load(); }

private:
    static void WorkerEntry(void* self);
    void WorkerLoop();
    void Reinitialise(int32_t width, int32_t height, bool screen);
    void Encode(const uint8_t* rows, int32_t rowBytes, int32_t bytesPerPixel, uint32_t timestamp);
    void CloseEncoder();
    void Queue(std::vector<TCMessage*> messages);
    void DiscardQueue();

    x264_t* m_encoder = nullptr;
    SwsContext* m_scaler = nullptr;
    std::atomic<CoreCamera*> m_camera;
    std::atomic<int32_t> m_framesEncoded{0};
    uint32_t m_lastFrameCount = 0;
    std::atomic<int32_t> m_state{kSteady};
    std::mutex m_paramsLock;  // the two records, each side writing in its own phase
    AvcEncodeParams m_desired;
    AvcEncodeParams m_effective;
    std::atomic<int32_t> m_slices{0};
    bool m_topFirstRgb = false;
    int32_t m_encodedWidth = 0;
    int32_t m_encodedHeight = 0;
    std::vector<uint8_t> m_capturedBitsCopy;
    std::vector<uint8_t> m_yuv;
    std::mutex m_queueLock;
    std::deque<TCMessage*> m_queue;
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    bool m_woken = false;
    std::atomic<bool> m_stopping{false};
    TSafeThread m_worker{kThreadKind};
};
