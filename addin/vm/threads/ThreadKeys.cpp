#include "vm/threads/ThreadKeys.h"

#include <pthread.h>

#include <cerrno>

#include "vm/memory/VMPlatform.h"
#include "vm/threads/ThreadFatal.h"

namespace {

// A key whose creation failed would make every lookup answer garbage: stop instead.
struct ThreadKey {
    pthread_key_t key{};

    explicit ThreadKey(const char* what) {
        if (!zvm::Platform::createThreadKey(&key)) stopThreadsWithMessage(what, errno);
        pthread_setspecific(key, nullptr);
    }
    ~ThreadKey() { zvm::Platform::deleteThreadKey(key); }
    ThreadKey(const ThreadKey&) = delete;
    ThreadKey& operator=(const ThreadKey&) = delete;
};

// Made on first use, by whichever thread asks first (the initialisation is thread-safe).
ThreadKey& currentVMThreadKey() {
    static ThreadKey key("creating the current VM thread key");
    return key;
}

ThreadKey& currentSafepointRecordKey() {
    static ThreadKey key("creating the current safepoint record key");
    return key;
}

}  // namespace

VMThread* currentVMThread() { return static_cast<VMThread*>(pthread_getspecific(currentVMThreadKey().key)); }

void setCurrentVMThread(VMThread* thread) { pthread_setspecific(currentVMThreadKey().key, thread); }

SafepointRecord* currentSafepointRecord() {
    return static_cast<SafepointRecord*>(pthread_getspecific(currentSafepointRecordKey().key));
}

void setCurrentSafepointRecord(SafepointRecord* record) {
    pthread_setspecific(currentSafepointRecordKey().key, record);
}
