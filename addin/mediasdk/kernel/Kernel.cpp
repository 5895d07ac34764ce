#include "mediasdk/kernel/Kernel.h"

#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <new>

#include "mediasdk/kernel/MessageQueue.h"
#include "mediasdk/kernel/Thread.h"
#include "mediasdk/kernel/TimerManager.h"

namespace mediasdk::kernel {

namespace {

alignas(Kernel) unsigned char g_storage[sizeof(Kernel)];
Kernel* g_kernel = nullptr;
int32_t g_users = 0;
TickRatio g_ratio = {1, 1};

}  // namespace

TickRatio tickRatio() { return g_ratio; }

void startup(int32_t argc, char** argv, const StaticModule* staticModules) {
    if (!g_kernel) {
        g_kernel = new (g_storage) Kernel();
        g_kernel->initialize(argc, argv, staticModules);
    }
    if (g_kernel) ++g_users;
}

void shutdown() {
    if (!g_kernel) return;
    if (--g_users != 0) return;
    g_kernel->finalize();
    g_kernel->~Kernel();
    g_kernel = nullptr;
}

IKernel* getKernel() { return g_kernel; }

void* allocate(size_t size, const char* file, int line) {
    return size == 0 ? nullptr : getKernel()->allocate(uint32_t(size), file, line);
}

void deallocate(void* pointer, const char*, int) {
    if (pointer) getKernel()->deallocate(pointer);
}

Kernel::~Kernel() {
    for (HandlerNode* node = m_head; node;) {
        HandlerNode* next = node->next;
        std::free(node);
        node = next;
    }
    m_head = m_tail = nullptr;
}

void Kernel::initialize(int32_t argc, char** argv, const StaticModule* staticModules) {
    m_argc = argc;
    m_argv = argv;
    m_staticModules = staticModules;
    g_ratio = {1, 1};  // CLOCK_MONOTONIC counts nanoseconds
    m_kernelLock = newWithMalloc<Mutex>();
    m_moduleLock = newWithMalloc<Mutex>();
    m_modules = newWithMalloc<HashTable<ModuleKey, ModuleRecord*>>();
    m_loaded = newWithMalloc<HashTable<void*, ModuleRecord*>>();
    m_moduleMap = newWithMalloc<Array<ModuleMapEntry*>>();
    parseModuleMap(argc, argv, m_moduleMap);
    Thread::createProcessState();
}

void Kernel::finalize() {
    m_finalising = true;
    if (TimerManager* manager = m_timerManager.exchange(nullptr)) deleteWithFree(manager);
    Thread::deleteProcessState();
    freeModuleMap(m_moduleMap);
    deleteWithFree(m_moduleMap);
    deleteWithFree(m_loaded);
    deleteWithFree(m_modules);
    deleteWithFree(m_kernelLock);
    deleteWithFree(m_moduleLock);
    m_moduleMap = nullptr;
    m_loaded = nullptr;
    m_modules = nullptr;
    m_kernelLock = m_moduleLock = nullptr;
}

void Kernel::sleep(const int64_t* duration) {
    if (*duration <= 0) return;
    timespec rest = {time_t(*duration / 1000000000), long(*duration % 1000000000)};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

int32_t Kernel::getLastError() {
    if (Thread* thread = Thread::current()) return thread->lastError();
    MutexLocker locker(m_kernelLock);
    return m_sharedLastError;
}

void Kernel::setLastError(int32_t error) {
    if (Thread* thread = Thread::current()) return thread->setLastError(error);
    MutexLocker locker(m_kernelLock);
    m_sharedLastError = error;
}

void* Kernel::allocate(uint32_t size, const char*, int) { return std::malloc(size); }
void* Kernel::reallocate(void* pointer, uint32_t size) {
    if (!pointer && size == 0) return nullptr;
    return std::realloc(pointer, size);
}
void Kernel::deallocate(void* pointer) { std::free(pointer); }
void* Kernel::allocateZeroed(uint32_t count, uint32_t size) { return std::calloc(count, size); }

MessageQueue* Kernel::createMessageQueue() { return newWithMalloc<MessageQueue>(); }
void Kernel::destroyMessageQueue(MessageQueue* queue) { deleteWithFree(queue); }

uint32_t Kernel::nextId() {
    MutexLocker locker(m_kernelLock);
    return ++m_idCounter;
}

int32_t Kernel::processId() { return int32_t(getpid()); }

void Kernel::addHandler(IKernelHandler* handler) {
    auto* node = static_cast<HandlerNode*>(std::malloc(sizeof(HandlerNode)));
    *node = HandlerNode{handler, nullptr, m_tail};
    if (m_tail)
        m_tail->next = node;
    else
        m_head = node;
    m_tail = node;
    ++m_handlerCount;
}

void Kernel::removeHandler(IKernelHandler* handler) {
    for (HandlerNode* node = m_head; node; node = node->next) {
        if (node->handler != handler) continue;
        (node->previous ? node->previous->next : m_head) = node->next;
        (node->next ? node->next->previous : m_tail) = node->previous;
        std::free(node);
        --m_handlerCount;
        return;
    }
}

void Kernel::notifyHandlers(uint32_t value) {
    for (HandlerNode* node = m_tail; node; node = node->previous)
        if (node->handler->handle(value) >= value) return;
}

TimerManager* Kernel::timerManager() {
    TimerManager* manager = m_timerManager.load(std::memory_order_acquire);
    if (manager) return manager;
    MutexLocker locker(m_kernelLock);
    manager = m_timerManager.load(std::memory_order_acquire);
    if (!manager) {
        manager = new (std::malloc(sizeof(TimerManager))) TimerManager(this);
        m_timerManager.store(manager, std::memory_order_release);
    }
    return manager;
}

int32_t Kernel::timerMessageType() { return timerManager()->messageType(); }

uint32_t Kernel::addTimer(const int64_t* delay, MessageQueue* queue, bool repeat) {
    return timerManager()->addTimer(*delay, queue, repeat);
}

uint32_t Kernel::addClockTimer(const int64_t* time, MessageQueue* queue, const int64_t* period) {
    return timerManager()->addClockTimer(*time, queue, *period);
}

void Kernel::cancelTimer(uint32_t timerId, MessageQueue* queue) { timerManager()->cancelTimer(timerId, queue); }

}  // namespace mediasdk::kernel
