#include "core/BackgroundThread.h"

#include <array>

#include "platform/PlayerTrace.h"

namespace {

constexpr int kJobTypeSlots = kJobTelemetrySerialize + 1;
std::array<std::atomic<BackgroundJobHandler>, kJobTypeSlots> g_handlers{};

bool IsRunnableType(int type) { return type >= kJobPaintBand && type < kJobTypeSlots && type != kJobNone; }

// A job's exception ends at the worker, which still signals its caller.
void RunHandler(BackgroundJobHandler handler, void* data) {
    try {
        handler(data);
    } catch (...) {
        PlayerTrace("BackgroundThread: a job ended with an exception\n");
    }
}

}  // namespace

void SetBackgroundJobHandler(int jobType, BackgroundJobHandler handler) {
    if (!IsRunnableType(jobType)) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    g_handlers[jobType].store(handler);
}

BackgroundThread::BackgroundThread() {
    m_start.Init(&m_thread);
    m_done.Init(nullptr);
    m_thread.Start(&BackgroundThread::Run, this, 0, kThreadName);
    if (!m_thread.IsRunning()) ZORVEL_ASSERT_FAILED();
}

BackgroundThread::~BackgroundThread() {
    m_quit.store(true);
    m_start.Signal();
    // A worker still inside a job after the time-out would touch freed events; that is a
    // caller's fault the assertion reports, and the events are then left in place.
    if (!m_thread.Stop(kStopTimeoutMs)) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    m_start.Destroy();
    m_done.Destroy();
}

void BackgroundThread::Claim() {
    m_available.store(false);
    m_busy.store(true);
}

void BackgroundThread::StartJob(int jobType, void* jobData) {
    m_jobType.store(jobType);
    m_jobData.store(jobData);
    m_done.Reset();
    m_start.Signal();
}

void BackgroundThread::WaitJob() {
    while (m_thread.IsRunning() && m_busy.load()) m_done.Wait(kWaitSliceMs);
    m_available.store(true);
    if (m_thread.IsRunning() && m_busy.load()) ZORVEL_ASSERT_FAILED();
}

void BackgroundThread::Run(void* self) { static_cast<BackgroundThread*>(self)->Loop(); }

void BackgroundThread::Loop() {
    while (!m_quit.load()) {
        m_start.Wait(TThreadWait::kInfinite);
        m_busy.store(true);
        if (!m_quit.load()) {
            const int type = m_jobType.load();
            BackgroundJobHandler handler = IsRunnableType(type) ? g_handlers[type].load() : nullptr;
            if (handler == nullptr)
                ZORVEL_ASSERT_FAILED();
            else
                RunHandler(handler, m_jobData.load());
        }
        m_busy.store(false);
        m_done.Signal();
    }
}
