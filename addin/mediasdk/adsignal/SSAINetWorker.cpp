#include "mediasdk/adsignal/SSAINetWorker.h"
#include "mediasdk/net/CurlHttpReader.h"

namespace mediasdk {

SSAINetWorker::SSAINetWorker() { kernel::Thread::create(&m_thread); }

SSAINetWorker::~SSAINetWorker() {
    {
        kernel::MutexLocker lock(&m_mutex);
        m_stopping = true;
    }
    // The worker thread wakes, cancels its own transfer and leaves; cancelling from here would
    // race with the thread dropping the reader.
    m_workEvent.set();
    if (m_started) kernel::Thread::join(&m_thread, kernel::kWaitForever);
    while (m_head) {
        NetWorkerJob* job = m_head;
        m_head = job->next;
        delete job;
    }
    kernel::Thread::destroy(&m_thread);
}

bool SSAINetWorker::start() {
    CurlHttpReader::initializeForProcess();
    m_started = kernel::Thread::start(&m_thread, kThreadName, &SSAINetWorker::threadEntry, this);
    return m_started;
}

void SSAINetWorker::enqueue(NetWorkerJob* job) {
    kernel::MutexLocker lock(&m_mutex);
    job->next = nullptr;
    if (m_tail)
        m_tail->next = job;
    else
        m_head = job;
    m_tail = job;
    if (m_current == nullptr) m_workEvent.set();
}

void SSAINetWorker::onSuccess() {
    NetWorkerJob* job;
    {
        kernel::MutexLocker lock(&m_mutex);
        job = m_current;
    }
    if (job) job->onSuccess(m_request);
    m_workEvent.set();
}

void SSAINetWorker::onFailure(int32_t) {
    NetWorkerJob* job;
    {
        kernel::MutexLocker lock(&m_mutex);
        job = m_current;
    }
    if (job) job->onFailure(m_request);
    m_workEvent.set();
}

void SSAINetWorker::threadEntry(kernel::Thread*, void* self) { static_cast<SSAINetWorker*>(self)->loop(); }

void SSAINetWorker::loop() {
    for (;;) {
        bool empty;
        {
            kernel::MutexLocker lock(&m_mutex);
            if (m_stopping) return;
            empty = m_head == nullptr;
        }
        if (empty) {
            m_workEvent.wait(kernel::kWaitForever);
            continue;
        }
        NetWorkerJob* job;
        {
            kernel::MutexLocker lock(&m_mutex);
            if (m_stopping) return;
            job = m_head;
            m_head = job->next;
            if (m_head == nullptr) m_tail = nullptr;
            m_current = job;
            // A set left by the enqueue that woke the thread would end this job's wait at once.
            m_workEvent.reset();
        }
        if (job->run(m_request)) m_workEvent.wait(job->timeout());
        m_request.endTransfer();
        {
            kernel::MutexLocker lock(&m_mutex);
            m_current = nullptr;
        }
        delete job;
    }
}

}  // namespace mediasdk
