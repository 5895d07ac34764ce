#pragma once

#include "mediasdk/adsignal/NetWorkerJob.h"
#include "mediasdk/adsignal/SSAIHttpRequest.h"
#include "mediasdk/kernel/Sync.h"
#include "mediasdk/kernel/Thread.h"

namespace mediasdk {

// Sends small HTTP requests in the background, one at a time, in queue order, on the thread
// "SSAINetWorker". A job ends with its answer, its failure or its time limit; jobs are never
// retried, and those still queued when the worker goes are dropped unsent.
class SSAINetWorker {
public:
    static constexpr const char* kThreadName = "SSAINetWorker";

    SSAINetWorker();
    virtual ~SSAINetWorker();
    SSAINetWorker(const SSAINetWorker&) = delete;
    SSAINetWorker& operator=(const SSAINetWorker&) = delete;

    bool start();
    // Takes over the job.
    void enqueue(NetWorkerJob* job);
    void setSessionOwner(SessionOwner* owner) { m_request.setSessionOwner(owner); }

    // The request's end, from the reader's thread.
    virtual void onSuccess();
    virtual void onFailure(int32_t code);

private:
    static void threadEntry(kernel::Thread* thread, void* self);
    void loop();

    // Guards the queue, current and stopping; never held while a job runs or the thread waits.
    kernel::Mutex m_mutex;
    kernel::Event m_workEvent{true};
    kernel::Thread m_thread;
    bool m_started = false;
    bool m_stopping = false;
    SSAIHttpRequest m_request{this};
    NetWorkerJob* m_head = nullptr;
    NetWorkerJob* m_tail = nullptr;
    NetWorkerJob* m_current = nullptr;
};

}  // namespace mediasdk
