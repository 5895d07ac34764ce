#pragma once

#include <atomic>

#include "platform/TSafeThread.h"
#include "platform/ThreadWait.h"

// The kinds of band work a background thread runs; each belongs to the subsystem that installs
// its handler.
enum BackgroundJobType : int {
    kJobPaintBand = 1,
    kJobFilterBand = 2,
    kJobCachedBitmapBandA = 3,
    kJobCachedBitmapBandB = 4,
    kJobNone = 5,  // runs nothing: an assertion failure
    kJobVideoRowBand = 6,
    kJobBlockDecodeBandA = 7,
    kJobBlockDecodeBandB = 8,
    kJobBlockDecodeBandC = 9,
    kJobTelemetrySerialize = 10,
};

// The operation of one job type, given the caller's band record.
using BackgroundJobHandler = void (*)(void* jobData);
// Installed by the subsystem that owns the job type, before it starts jobs of that type.
void SetBackgroundJobHandler(int jobType, BackgroundJobHandler handler);

// One worker of the pool. A caller claims it through the pool, starts one job and waits for it
// exactly once.
class BackgroundThread {
public:
    // Linux thread names hold 15 characters: the workers are "BackgroundThrd".
    static constexpr char kThreadName[] = "BackgroundThrd";
    static constexpr int kThreadKindTag = 98;

    BackgroundThread();
    // Stops the worker: the quit flag, a wake-up and up to two seconds for it to end.
    ~BackgroundThread();
    BackgroundThread(const BackgroundThread&) = delete;
    BackgroundThread& operator=(const BackgroundThread&) = delete;

    void StartJob(int jobType, void* jobData);
    // Waits for the started job and makes the thread available again.
    void WaitJob();

    // Claiming, under the pool's lock.
    bool IsClaimable() const { return m_available.load() && !m_busy.load(); }
    void Claim();

private:
    static void Run(void* self);
    void Loop();

    static constexpr int kWaitSliceMs = 100;
    static constexpr int kStopTimeoutMs = 2000;

    std::atomic<int> m_jobType{0};
    std::atomic<void*> m_jobData{nullptr};
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_available{true};
    TThreadWait m_start;
    TThreadWait m_done;
    TSafeThread m_thread{kThreadKindTag};
};
