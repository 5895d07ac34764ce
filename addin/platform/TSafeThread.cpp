#include "platform/TSafeThread.h"

#include <atomic>
#include <climits>
#include <cstring>

#include "platform/PlatformClock.h"
#include "platform/PlayerTrace.h"
#include "platform/ThreadWait.h"

namespace {

std::atomic<const ThreadEntryHooks*> g_hooks{nullptr};
constexpr size_t kOsNameLength = 15;

}  // namespace

// Guarded by lock: the flags and the start. The thread holds one reference while it runs, the
// object another.
struct TSafeThread::Shared {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    char name[kMaxNameLength + 1] = {};
    bool stopRequested = false;
    bool running = false;
    Entry entry = nullptr;
    void* argument = nullptr;
    pthread_t handle{};
    bool hasHandle = false;
    std::atomic<int> references{1};

    void Release() {
        if (references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
};

namespace {

class Hold {
public:
    explicit Hold(pthread_mutex_t* lock) : m_lock(lock) { pthread_mutex_lock(m_lock); }
    ~Hold() { pthread_mutex_unlock(m_lock); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    pthread_mutex_t* m_lock;
};

}  // namespace

void SetThreadEntryHooks(const ThreadEntryHooks* hooks) { g_hooks.store(hooks); }

TSafeThread::TSafeThread(int32_t kind) : m_kind(kind), m_shared(new Shared) {
    if (kind == 0) PlayerTrace("Please provide a name for your thread!\n");
}

TSafeThread::~TSafeThread() {
    if (!Stop(kDestructorStopMs)) {
        // Its thread keeps the shared block alive and frees it when it ends.
        PlayerTrace("TSafeThread::~TSafeThread(): thread still running, left to end on its own\n");
    }
    m_shared->Release();
}

const char* TSafeThread::name() const { return m_shared->name; }

void TSafeThread::Start(Entry entry, void* argument, int32_t /*hint*/, const char* name) {
    Shared* s = m_shared;
    bool alreadyRunning = false;
    {
        Hold hold(&s->lock);
        if (s->running) {
            alreadyRunning = true;
        } else {
            s->entry = entry;
            s->argument = argument;
            std::strncpy(s->name, name != nullptr ? name : "", kMaxNameLength);
            s->name[kMaxNameLength] = 0;
            if (!s->stopRequested) {
                pthread_t handle;
                s->references.fetch_add(1, std::memory_order_relaxed);
                // Created under the lock: a thread that ends at once finds its flags set.
                if (pthread_create(&handle, nullptr, &TSafeThread::ThreadMain, s) == 0) {
                    pthread_detach(handle);
                    s->handle = handle;
                    s->hasHandle = true;
                    s->running = true;
                } else {
                    s->references.fetch_sub(1, std::memory_order_relaxed);
                }
            }
        }
    }
    if (alreadyRunning) {
        PlayerTrace("TSafeThread Error:Thread %lx already running.\n", reinterpret_cast<unsigned long>(this));
        return;
    }
    const ThreadEntryHooks* hooks = g_hooks.load();
    if (hooks != nullptr && hooks->started != nullptr) hooks->started(this);
}

void* TSafeThread::ThreadMain(void* shared) {
    auto* s = static_cast<Shared*>(shared);
    // The system keeps the first 15 bytes of a thread's name.
    char osName[kOsNameLength + 1] = {};
    std::memcpy(osName, s->name, strnlen(s->name, kOsNameLength));
    pthread_setname_np(pthread_self(), osName);
    const ThreadEntryHooks* hooks = g_hooks.load();
    bool mayClear = true;
    if (hooks != nullptr)
        mayClear = hooks->run(s->entry, s->argument);
    else
        s->entry(s->argument);
    if (mayClear) {
        Hold hold(&s->lock);
        s->running = false;
        s->stopRequested = false;
    }
    s->Release();
    return nullptr;
}

bool TSafeThread::Stop(int32_t timeoutMs) {
    Shared* s = m_shared;
    {
        Hold hold(&s->lock);
        if (!s->running) return true;
        s->stopRequested = true;
    }
    if (timeoutMs < 0) {
        ZORVEL_ASSERT_FAILED();
        timeoutMs = 0;
    }
    const int64_t sum = int64_t{GetTickMillis()} + timeoutMs;
    const int32_t deadline = sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
    do {
        if (!IsRunning()) return true;
        SleepMilliseconds(kStopPollMs);
    } while (GetTickMillis() < deadline);
    if (!IsRunning()) return true;
    unsigned long handle = 0;
    {
        Hold hold(&s->lock);
        handle = s->hasHandle ? static_cast<unsigned long>(s->handle) : 0;
    }
    PlayerTrace("TSafeThread::Stop(): thread 0x%lx TIMEOUT?!\n", handle);
    return false;
}

void TSafeThread::RequestStop() {
    Hold hold(&m_shared->lock);
    m_shared->stopRequested = true;
}

bool TSafeThread::IsRunning() const {
    Hold hold(&m_shared->lock);
    return m_shared->running;
}

bool TSafeThread::IsStopRequested() const {
    Hold hold(&m_shared->lock);
    return m_shared->stopRequested;
}

void TSafeThread::EmergencyTerminate() {
    pthread_t handle{};
    bool hasHandle = false;
    {
        Hold hold(&m_shared->lock);
        handle = m_shared->handle;
        hasHandle = m_shared->hasHandle && m_shared->running;
    }
    if (hasHandle && pthread_cancel(handle) != 0)
        PlayerTrace("TSafeThread::EmergencyTerminate() could not stop thread 0x%lx.\n",
                    static_cast<unsigned long>(handle));
}
