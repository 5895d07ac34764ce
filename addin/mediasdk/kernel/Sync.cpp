#include "mediasdk/kernel/Sync.h"

#include <pthread.h>
#include <time.h>

#include <cstdlib>

#include "mediasdk/kernel/IKernel.h"

namespace mediasdk::kernel {

int32_t atomicIncrement(int32_t* value) { return __atomic_add_fetch(value, 1, __ATOMIC_ACQ_REL); }
int32_t atomicDecrement(int32_t* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_ACQ_REL); }

namespace {

void initRecursive(pthread_mutex_t* mutex) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

}  // namespace

struct Mutex::Block {
    pthread_mutex_t mutex;
};

Mutex::Mutex() : m_block(static_cast<Block*>(std::calloc(1, sizeof(Block)))) { initRecursive(&m_block->mutex); }
Mutex::~Mutex() {
    pthread_mutex_destroy(&m_block->mutex);
    std::free(m_block);
}
void Mutex::lock() { pthread_mutex_lock(&m_block->mutex); }
void Mutex::unlock() { pthread_mutex_unlock(&m_block->mutex); }

struct Event::Block {
    pthread_mutex_t mutex;
    pthread_cond_t condition;
    bool signalled;
    bool usable;
};

Event::Event(bool autoReset) : m_autoReset(autoReset), m_block(static_cast<Block*>(std::calloc(1, sizeof(Block)))) {
    initRecursive(&m_block->mutex);
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    m_block->usable = pthread_cond_init(&m_block->condition, &attributes) == 0;
    pthread_condattr_destroy(&attributes);
    if (!m_block->usable) pthread_mutex_destroy(&m_block->mutex);
}

Event::~Event() {
    if (m_block->usable) {
        pthread_cond_destroy(&m_block->condition);
        pthread_mutex_destroy(&m_block->mutex);
    }
    std::free(m_block);
}

void Event::set() {
    if (!m_block->usable) return;
    pthread_mutex_lock(&m_block->mutex);
    if (!m_block->signalled) {
        m_block->signalled = true;
        pthread_cond_broadcast(&m_block->condition);
    }
    pthread_mutex_unlock(&m_block->mutex);
}

void Event::reset() {
    if (!m_block->usable) return;
    pthread_mutex_lock(&m_block->mutex);
    m_block->signalled = false;
    pthread_mutex_unlock(&m_block->mutex);
}

bool Event::isSet() {
    if (!m_block->usable) return false;
    pthread_mutex_lock(&m_block->mutex);
    const bool set = m_block->signalled;
    pthread_mutex_unlock(&m_block->mutex);
    return set;
}

bool Event::wait(int64_t timeout) {
    if (!m_block->usable) return false;
    pthread_mutex_lock(&m_block->mutex);
    if (!m_block->signalled && timeout == kWaitForever) {
        while (!m_block->signalled) pthread_cond_wait(&m_block->condition, &m_block->mutex);
    } else if (!m_block->signalled && timeout > 0) {
        timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        constexpr int64_t kSecond = 1000000000;
        const int64_t seconds = timeout / kSecond;
        deadline.tv_sec += seconds;
        deadline.tv_nsec += long(timeout % kSecond);
        if (deadline.tv_nsec >= kSecond) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= kSecond;
        }
        while (!m_block->signalled)
            if (pthread_cond_timedwait(&m_block->condition, &m_block->mutex, &deadline) != 0) break;
    }
    const bool success = m_block->signalled;
    if (success && m_autoReset) m_block->signalled = false;
    pthread_mutex_unlock(&m_block->mutex);
    if (!success) {
        if (IKernel* kernel = getKernel()) kernel->setLastError(kErrorTimedOut);
    }
    return success;
}

}  // namespace mediasdk::kernel
