#include "mediasdk/kernel/Thread.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "mediasdk/kernel/CLibrary.h"
#include "mediasdk/kernel/IKernel.h"

namespace mediasdk::kernel {

namespace {

Mutex* g_threadLock = nullptr;
pthread_key_t g_threadKey;
bool g_haveKey = false;
// Set by whoever installs it while other threads start: read once by each new thread.
std::atomic<ThreadEntry> g_entryHook{nullptr};

// Linux keeps 15 bytes of a thread's name.
constexpr size_t kSystemNameBytes = 16;

void failWith(int32_t error) {
    if (IKernel* kernel = getKernel()) kernel->setLastError(error);
}

}  // namespace

void Thread::createProcessState() {
    g_threadLock = new (std::malloc(sizeof(Mutex))) Mutex();
    g_haveKey = pthread_key_create(&g_threadKey, nullptr) == 0;
}

void Thread::deleteProcessState() {
    if (g_haveKey) pthread_key_delete(g_threadKey);
    g_haveKey = false;
    if (g_threadLock) {
        g_threadLock->~Mutex();
        std::free(g_threadLock);
    }
    g_threadLock = nullptr;
}

void Thread::create(Thread* holder) {
    auto* r = static_cast<ThreadRecord*>(std::calloc(1, sizeof(ThreadRecord)));
    r->requestedStackSize = kDefaultStackSize;
    r->priority = kDefaultPriority;
    holder->m_record = r;
}

void Thread::destroy(Thread* holder) {
    ThreadRecord* r = holder->m_record;
    if (!r) return;
    if (r->done) {
        r->done->~Event();
        std::free(r->done);
    }
    std::free(r);
    holder->m_record = nullptr;
}

bool Thread::start(Thread* holder, const char* name, ThreadEntry entry, void* argument) {
    ThreadRecord* r = holder->m_record;
    g_threadLock->lock();
    if (r->handle) {
        g_threadLock->unlock();
        failWith(kErrorAlreadyRunning);
        return false;
    }
    if (!r->done) r->done = new (std::malloc(sizeof(Event))) Event(false);
    r->done->reset();
    int32_t error = 0;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        error = kErrorThreadRefused;
    } else {
        if (pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) != 0) error = kErrorThreadRefused;
        size_t systemDefault = 0;
        pthread_attr_getstacksize(&attributes, &systemDefault);
        r->effectiveStackSize = uint32_t(systemDefault < r->requestedStackSize ? systemDefault : r->requestedStackSize);
        pthread_attr_setstacksize(&attributes, r->effectiveStackSize);
        clib::copyString(r->name, kThreadNameBytes, name ? name : "");
        r->entry = entry;
        r->argument = argument;
        pthread_t thread;
        if (error == 0 && pthread_create(&thread, &attributes, &Thread::threadMain, holder) == 0) {
            static_assert(sizeof(pthread_t) <= sizeof(void*));
            std::memcpy(&r->handle, &thread, sizeof thread);
            if (!r->handle) r->handle = reinterpret_cast<void*>(uintptr_t(1));
        } else {
            error = kErrorThreadRefused;
        }
        pthread_attr_destroy(&attributes);
    }
    if (error != 0) {
        r->handle = nullptr;
        r->entry = nullptr;
        r->argument = nullptr;
        r->name[0] = 0;
    }
    g_threadLock->unlock();
    if (error != 0) failWith(error);
    return error == 0;
}

void* Thread::threadMain(void* argument) {
    auto* holder = static_cast<Thread*>(argument);
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    if (g_haveKey) pthread_setspecific(g_threadKey, holder);
    g_threadLock->lock();
    ThreadRecord* r = holder->m_record;
    void* entryArgument = r->argument;
    ThreadEntry entry = r->entry;
    char systemName[kSystemNameBytes];
    clib::copyString(systemName, sizeof systemName, r->name);
    ThreadEntry hook = g_entryHook.load();
    g_threadLock->unlock();
    pthread_setname_np(pthread_self(), systemName);
    if (hook)
        hook(holder, entryArgument);
    else
        entry(holder, entryArgument);
    if (g_haveKey) pthread_setspecific(g_threadKey, nullptr);
    // Releasing the thread lock is this thread's last touch of anything shared: a joiner takes
    // the lock once after the done event, so the record and the lock may go when join returns.
    g_threadLock->lock();
    r->handle = nullptr;
    r->entry = nullptr;
    r->lastError = 0;
    r->name[0] = 0;
    r->done->set();
    g_threadLock->unlock();
    return nullptr;
}

bool Thread::join(Thread* holder, int64_t timeout) {
    ThreadRecord* r = holder->m_record;
    g_threadLock->lock();
    const bool running = r->handle != nullptr;
    Event* done = r->done;
    g_threadLock->unlock();
    if (!running) return done == nullptr || done->isSet();
    if (current() == holder) {
        failWith(kErrorJoinSelf);
        return false;
    }
    const bool ended = done->wait(timeout);
    if (ended) {
        // Waits until the ending thread has released the lock under which it set the event.
        g_threadLock->lock();
        g_threadLock->unlock();
    }
    return ended;
}

bool Thread::setPriority(Thread* holder, uint8_t priority) {
    ThreadRecord* r = holder->m_record;
    MutexLocker locker(g_threadLock);
    if (r->handle) {
        const int lo = sched_get_priority_min(SCHED_RR);
        const int hi = sched_get_priority_max(SCHED_RR) - 5;
        int value = lo + int(float(hi - lo) * (1.0f - float(priority) / 255.0f));
        value &= 0xFF;
        if (value < lo) value = lo;
        if (value > hi) value = hi;
        pthread_t thread;
        std::memcpy(&thread, &r->handle, sizeof thread);
        sched_param parameter{};
        parameter.sched_priority = value;
        if (pthread_setschedparam(thread, SCHED_RR, &parameter) != 0) {
            g_threadLock->unlock();
            failWith(kErrorPriorityRefused);
            g_threadLock->lock();
            return false;
        }
    }
    r->priority = priority;
    return true;
}

Thread* Thread::current() { return g_haveKey ? static_cast<Thread*>(pthread_getspecific(g_threadKey)) : nullptr; }

ThreadEntry Thread::entry(Thread* holder) {
    MutexLocker locker(g_threadLock);
    return holder->m_record->entry;
}

void Thread::setEntryHook(ThreadEntry hook) { g_entryHook.store(hook); }

bool Thread::running(Thread* holder) {
    MutexLocker locker(g_threadLock);
    return holder->m_record->handle != nullptr;
}

int32_t Thread::lastError() const {
    MutexLocker locker(g_threadLock);
    return m_record->lastError;
}

void Thread::setLastError(int32_t error) {
    MutexLocker locker(g_threadLock);
    m_record->lastError = error;
}

}  // namespace mediasdk::kernel
