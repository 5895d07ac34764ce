#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/ssmir/ShaderInterpreter.h"
#include "core/ssmir/SsmirInstruction.h"
#include "platform/TSafeThread.h"
#include "platform/ThreadWait.h"

enum class ShaderJobTarget : uint8_t { kNone, kBitmap, kBytes, kNumbers };

struct ShaderJob;

// Takes a finished job's result to its target, on the polling thread and outside the manager's
// lock. dispatch is false for the synchronous wait, which sends no event. Returns true when the
// result buffer was used and may be freed; false keeps it with the job (a bitmap without canvas).
class ShaderJobListener {
public:
    virtual ~ShaderJobListener() = default;
    virtual bool JobCompleted(ShaderJob& job, bool dispatch) = 0;
    // The job ran past its time budget and was stopped: it has no result.
    virtual void JobStopped(ShaderJob& /*job*/) {}
};

// One shader applied to a whole image. The program and input table are the caller's and must
// outlive the job; the result buffer is the job's.
struct ShaderJob {
    ShaderJob() = default;
    ~ShaderJob();
    ShaderJob(const ShaderJob&) = delete;
    ShaderJob& operator=(const ShaderJob&) = delete;

    // Allocates the 16-byte aligned result buffer for width x height pixels: 8-bit pixels with
    // the given stride for a bitmap target, otherwise n floats a pixel. False on bad sizes.
    bool AllocateResult(int32_t bitmapStride = 0);
    void FreeResult();
    // Asks the workers to stop at their next row; safe while the job runs.
    void Cancel() { std::atomic_ref<uint8_t>(cancelled).store(1, std::memory_order_relaxed); }
    bool IsCancelled() const {
        return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(cancelled)).load(std::memory_order_relaxed) != 0;
    }
    int32_t Channels() const { return program ? static_cast<int32_t>(program[0].b) : 0; }

    ShaderJob* next = nullptr;
    const SsmirInstruction* program = nullptr;
    const ShaderInputDesc* inputTable = nullptr;
    ShaderJobTarget target = ShaderJobTarget::kNone;
    ShaderJobListener* listener = nullptr;
    uint8_t cancelled = 0;
    // Milliseconds the job may run from the time it heads the queue (0: no limit). A job past
    // it is stopped and reported through JobStopped; overBudget says so.
    int64_t budgetMs = 0;
    int64_t startedMs = -1;
    uint8_t overBudget = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    uint8_t* buffer = nullptr;
    std::atomic<uint32_t> doneMask{0};
    int32_t progress = 0;  // rows produced, counted atomically by the workers
};

// The result's rows into a canvas: min(stride, canvas stride) bytes a row, bottom row first when
// the canvas is stored that way.
void CopyShaderJobRows(const ShaderJob& job, uint8_t* canvas, int32_t canvasStride, int32_t canvasHeight,
                       bool bottomUp);
// The result's floats, row by row, as bytes in the given order.
std::vector<uint8_t> ShaderJobBytes(const ShaderJob& job, bool bigEndian);
// The result's floats, row by row, as numbers.
std::vector<double> ShaderJobNumbers(const ShaderJob& job);

class ShaderJobManager;

struct ShaderJobWorker {
    std::atomic<uint8_t> stop{0};
    uint8_t busy = 0;       // guarded by the manager's lock
    uint8_t unstarted = 0;  // its thread could not start: the polling thread runs its stripes
    int32_t index = 0;
    TSafeThread thread{97};
    TThreadWait wake;
    TThreadWait done;
    ShaderJobManager* manager = nullptr;
};

// Runs queued shader jobs on up to sixteen worker threads, one horizontal stripe per worker, and
// completes them in queue order from Poll on the owner's thread.
class ShaderJobManager {
public:
    static constexpr int kMaxWorkers = 16;

    // workerCount: the machine's physical cores; at most 16 are used.
    explicit ShaderJobManager(int32_t workerCount);
    ~ShaderJobManager();
    ShaderJobManager(const ShaderJobManager&) = delete;
    ShaderJobManager& operator=(const ShaderJobManager&) = delete;

    void AddJob(ShaderJob* job);
    // Completes finished jobs at the head of the queue and gives the others to idle workers.
    void Poll();
    // Waits for every queued job and completes each without events.
    void Finish();
    // Drops the queued jobs (they must outlive this call) and ends the worker threads.
    void Shutdown();

    ShaderJob* FirstJob();
    int32_t WorkerCount() const { return m_workerCount; }
    uint32_t AllDoneMask() const { return m_allDoneMask; }

    // The rows [first, end) of a job's stripe for worker i of n.
    static void Stripe(int32_t height, int32_t i, int32_t n, int32_t& first, int32_t& end);

    // The clock budgets are measured on, in milliseconds (tests set their own; null: steady).
    using Clock = int64_t (*)();
    void SetClockForTesting(Clock clock) { m_clock = clock; }

private:
    static void WorkerEntry(void* worker);
    void WorkerLoop(ShaderJobWorker& w);
    void WakeWorkersLocked();
    ShaderJob* NextJobFor(ShaderJobWorker& w);
    void RunStripe(ShaderJob& job, int32_t index);
    void RunUnstartedWorkers();
    void Complete(ShaderJob* job, bool dispatch);
    int64_t Now() const;
    // Starts the budget clock of jobs that head the queue (all of them with all) and stops those
    // past their budget. Under the lock.
    void EnforceBudgetsLocked(bool all);

    ShaderJob* m_head = nullptr;
    std::mutex m_lock;
    ShaderJobWorker m_workers[kMaxWorkers];
    int32_t m_workerCount = 0;
    uint32_t m_allDoneMask = 0;
    bool m_shutDown = false;
    Clock m_clock = nullptr;
};
