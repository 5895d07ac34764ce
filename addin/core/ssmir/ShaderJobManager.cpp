#include "core/ssmir/ShaderJobManager.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>

#include "core/ssmir/AlignedAlloc.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kMaxSide = 8191;
constexpr int32_t kStopForeverMs = 2147483647;
// How often the synchronous wait looks at the queued jobs' budgets.
constexpr uint32_t kBudgetCheckMs = 10;

}  // namespace

ShaderJob::~ShaderJob() { FreeResult(); }

bool ShaderJob::AllocateResult(int32_t bitmapStride) {
    FreeResult();
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return false;
    if (target == ShaderJobTarget::kBitmap) {
        if (bitmapStride < width * 4) return false;
        stride = bitmapStride;
    } else {
        const int32_t n = Channels();
        if (n < 1 || n > 4) return false;
        stride = (width * n * 4 + 15) / 16 * 16;
    }
    buffer = static_cast<uint8_t*>(AlignedAlloc(16, static_cast<size_t>(stride) * static_cast<size_t>(height)));
    return buffer != nullptr;
}

void ShaderJob::FreeResult() {
    AlignedFree(buffer);
    buffer = nullptr;
}

void CopyShaderJobRows(const ShaderJob& job, uint8_t* canvas, int32_t canvasStride, int32_t canvasHeight,
                       bool bottomUp) {
    if (!job.buffer || !canvas || canvasStride <= 0) return;
    const size_t bytes = static_cast<size_t>(std::min(job.stride, canvasStride));
    const int32_t rows = std::min(job.height, canvasHeight);
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t to = bottomUp ? canvasHeight - 1 - r : r;
        std::memcpy(canvas + static_cast<size_t>(to) * static_cast<size_t>(canvasStride),
                    job.buffer + static_cast<size_t>(r) * static_cast<size_t>(job.stride), bytes);
    }
}

std::vector<uint8_t> ShaderJobBytes(const ShaderJob& job, bool bigEndian) {
    std::vector<uint8_t> out;
    if (!job.buffer) return out;
    const size_t rowFloats = static_cast<size_t>(job.width) * static_cast<size_t>(job.Channels());
    out.resize(rowFloats * 4 * static_cast<size_t>(job.height));
    const size_t rowStep = static_cast<size_t>(job.stride) / 4 * 4;
    uint8_t* to = out.data();
    for (int32_t r = 0; r < job.height; ++r) {
        const uint8_t* row = job.buffer + static_cast<size_t>(r) * rowStep;
        if (!bigEndian) {
            std::memcpy(to, row, rowFloats * 4);
            to += rowFloats * 4;
            continue;
        }
        for (size_t k = 0; k < rowFloats; ++k) {
            uint32_t bits;
            std::memcpy(&bits, row + 4 * k, 4);
            for (int b = 3; b >= 0; --b) *to++ = static_cast<uint8_t>(bits >> (8 * b));
        }
    }
    return out;
}

std::vector<double> ShaderJobNumbers(const ShaderJob& job) {
    std::vector<double> out;
    if (!job.buffer) return out;
    const size_t rowFloats = static_cast<size_t>(job.width) * static_cast<size_t>(job.Channels());
    out.reserve(rowFloats * static_cast<size_t>(job.height));
    for (int32_t r = 0; r < job.height; ++r) {
        const uint8_t* row = job.buffer + static_cast<size_t>(r) * static_cast<size_t>(job.stride);
        for (size_t k = 0; k < rowFloats; ++k) {
            float f;
            std::memcpy(&f, row + 4 * k, 4);
            out.push_back(f);
        }
    }
    return out;
}

ShaderJobManager::ShaderJobManager(int32_t workerCount) {
    m_workerCount = std::clamp(workerCount, 0, kMaxWorkers);
    m_allDoneMask = m_workerCount > 0 ? static_cast<uint32_t>((1ull << m_workerCount) - 1) : 0;
    for (ShaderJobWorker& w : m_workers) {
        w.wake.Init(&w);
        w.done.Init(&w);
    }
}

ShaderJobManager::~ShaderJobManager() {
    Shutdown();
    for (int i = kMaxWorkers - 1; i >= 0; --i) {
        m_workers[i].done.Destroy();
        m_workers[i].wake.Destroy();
    }
}

void ShaderJobManager::Stripe(int32_t height, int32_t i, int32_t n, int32_t& first, int32_t& end) {
    first = n > 0 ? i * height / n : 0;
    end = n > 0 ? (i + 1) * height / n : 0;
}

void ShaderJobManager::AddJob(ShaderJob* job) {
    if (!job) return;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_shutDown) return;
        job->next = nullptr;
        ShaderJob** tail = &m_head;
        while (*tail) tail = &(*tail)->next;
        *tail = job;
        job->startedMs = -1;
        job->overBudget = 0;
        EnforceBudgetsLocked(false);
        WakeWorkersLocked();
    }
    RunUnstartedWorkers();
}

void ShaderJobManager::WakeWorkersLocked() {
    if (!m_head) return;
    for (int32_t i = 0; i < m_workerCount; ++i) {
        ShaderJobWorker& w = m_workers[i];
        if (w.busy) continue;
        w.index = i;
        w.manager = this;
        if (!w.thread.IsRunning()) {
            w.thread.Start(&ShaderJobManager::WorkerEntry, &w, 0, "ShaderJobManager");
            // A worker without a thread still owns its stripes; the polling thread runs them.
            w.unstarted = w.thread.IsRunning() ? 0 : 1;
        }
        w.done.Reset();
        w.busy = 1;
        if (!w.unstarted) w.wake.Signal();
    }
}

void ShaderJobManager::RunUnstartedWorkers() {
    for (int32_t i = 0; i < m_workerCount; ++i) {
        ShaderJobWorker& w = m_workers[i];
        bool mine;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            mine = w.unstarted && w.busy;
        }
        if (!mine) continue;
        while (ShaderJob* job = NextJobFor(w)) {
            RunStripe(*job, i);
            job->doneMask.fetch_or(1u << i);
        }
    }
}

void ShaderJobManager::WorkerEntry(void* worker) {
    auto* w = static_cast<ShaderJobWorker*>(worker);
    w->manager->WorkerLoop(*w);
}

void ShaderJobManager::WorkerLoop(ShaderJobWorker& w) {
    while (!w.thread.IsStopRequested() && !w.stop.load()) {
        w.wake.Wait(TThreadWait::kInfinite);
        if (w.stop.load()) {
            w.done.Signal();
            return;
        }
        while (ShaderJob* job = NextJobFor(w)) {
            RunStripe(*job, w.index);
            job->doneMask.fetch_or(1u << w.index);
        }
    }
}

ShaderJob* ShaderJobManager::NextJobFor(ShaderJobWorker& w) {
    std::lock_guard<std::mutex> hold(m_lock);
    const uint32_t bit = 1u << w.index;
    for (ShaderJob* job = m_head; job; job = job->next)
        if (!(job->doneMask.load() & bit)) return job;
    w.busy = 0;
    w.done.Signal();
    return nullptr;
}

ShaderJob* ShaderJobManager::FirstJob() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_head;
}

void ShaderJobManager::RunStripe(ShaderJob& job, int32_t index) {
    int32_t first, end;
    Stripe(job.height, index, m_workerCount, first, end);
    if (first >= end || !job.buffer || !job.program || !job.inputTable) return;
    ShaderInterpreter* instance = ShaderInterpreter::CreateInstances(job.program, job.inputTable, 0);
    if (!instance) return;
    const bool bitmap = job.target == ShaderJobTarget::kBitmap;
    const int32_t channels = bitmap ? 4 : job.Channels();
    const int32_t pixelBytes = bitmap ? 4 : 4 * channels;
    const int32_t rows = end - first;
    uint8_t* start = job.buffer + static_cast<size_t>(first) * static_cast<size_t>(job.stride);
    ShaderSampler& walk = instance->samplers[0];
    walk.dxdi = 1;
    walk.dydi = 0;
    walk.dxdj = 0;
    walk.dydj = 1;
    walk.flags |= kSamplerCoordinates;
    walk.flags &= ~kSamplerDirect;
    instance->cancelFlag = &job.cancelled;
    const int32_t wide = job.width - job.width % 4, rest = job.width % 4;
    const uint32_t format = bitmap ? kShaderFormat8 : kShaderFormatFloat;
    if (wide > 0) {
        instance->inputs[0] = ShaderInputDesc::Make(job.width, rows, format, channels, job.stride, start);
        walk.SetRow(0, static_cast<float>(first));
        instance->progressCounter = &job.progress;
        ShaderInterpreter::Run(instance, wide, rows, 4);
    }
    if (rest > 0) {
        instance->inputs[0] =
            ShaderInputDesc::Make(rest, rows, format, channels, job.stride, start + wide * pixelBytes);
        walk.SetRow(static_cast<float>(wide), static_cast<float>(first));
        // Each row is counted once, by the four-lane run when there is one.
        instance->progressCounter = wide > 0 ? nullptr : &job.progress;
        ShaderInterpreter::Run(instance, rest, rows, rest);
    }
    ShaderInterpreter::DestroyInstances(instance);
}

int64_t ShaderJobManager::Now() const {
    if (m_clock) return m_clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void ShaderJobManager::EnforceBudgetsLocked(bool all) {
    const int64_t now = Now();
    for (ShaderJob* job = m_head; job; job = all ? job->next : nullptr) {
        if (job->startedMs < 0) job->startedMs = now;
        if (job->budgetMs > 0 && !job->overBudget && now - job->startedMs > job->budgetMs) {
            job->overBudget = 1;
            job->Cancel();
        }
    }
}

void ShaderJobManager::Complete(ShaderJob* job, bool dispatch) {
    job->progress = job->height;
    if (job->overBudget) {
        job->FreeResult();
        PlayerTrace("Warning: a shader job ran past its time budget and was stopped\n");
        if (job->listener) job->listener->JobStopped(*job);
        return;
    }
    if (job->IsCancelled() || job->target == ShaderJobTarget::kNone || !job->listener) {
        job->FreeResult();
        return;
    }
    if (job->listener->JobCompleted(*job, dispatch)) job->FreeResult();
}

void ShaderJobManager::Poll() {
    for (;;) {
        ShaderJob* finished = nullptr;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (!m_head) return;
            EnforceBudgetsLocked(false);
            for (int32_t i = 0; i < m_workerCount; ++i)
                if (!m_workers[i].busy) m_workers[i].done.Reset();
            if (m_head->doneMask.load() == m_allDoneMask) {
                finished = m_head;
                m_head = finished->next;
                finished->next = nullptr;
            } else {
                WakeWorkersLocked();
            }
        }
        if (!finished) {
            RunUnstartedWorkers();
            return;
        }
        Complete(finished, true);
    }
}

void ShaderJobManager::Finish() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Every queued job runs from now: each one's budget starts.
        EnforceBudgetsLocked(true);
        WakeWorkersLocked();
    }
    RunUnstartedWorkers();
    for (int32_t i = 0; i < m_workerCount; ++i) {
        ShaderJobWorker& w = m_workers[i];
        for (;;) {
            {
                std::lock_guard<std::mutex> hold(m_lock);
                if (!w.busy || w.unstarted) break;
                EnforceBudgetsLocked(true);
            }
            // Budgets are checked between waits; Wait is true on a time-out, false once the
            // worker signalled that its stripe is done.
            if (!w.done.Wait(kBudgetCheckMs)) break;
        }
    }
    for (;;) {
        ShaderJob* job;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            job = m_head;
            if (!job || job->doneMask.load() != m_allDoneMask) return;
            m_head = job->next;
            job->next = nullptr;
        }
        Complete(job, false);
    }
}

void ShaderJobManager::Shutdown() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_shutDown = true;
        while (m_head) {
            ShaderJob* job = m_head;
            m_head = job->next;
            job->next = nullptr;
        }
    }
    for (int32_t i = 0; i < kMaxWorkers; ++i) {
        ShaderJobWorker& w = m_workers[i];
        if (!w.thread.IsRunning()) continue;
        w.stop.store(1);
        w.wake.Signal();
        w.thread.Stop(kStopForeverMs);
    }
}
