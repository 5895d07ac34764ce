// The VM platform layer: address hints, code memory and the periodic timer.
#include "VMMemoryFixture.h"

#include "vm/memory/CodeMemory.h"
#include "vm/memory/PlatformTimer.h"
#include "vm/memory/VMPlatform.h"
#include "vm/memory/VirtualMemory.h"

#include <condition_variable>
#include <mutex>

namespace zvm::testing {
namespace {

TEST(VMPlatformTest, AddressHintsArePageAlignedBelow2To46) {
    for (int i = 0; i < 1000; ++i) {
        auto hint = reinterpret_cast<uintptr_t>(randomAddressHint());
        EXPECT_EQ(hint & 0xFFF, 0u);
        EXPECT_LT(hint, uintptr_t{1} << 46);
    }
}

TEST(VMPlatformTest, RandomBytesOfZeroLengthSucceed) { EXPECT_TRUE(Platform::getRandomBytes(nullptr, 0)); }

TEST(VMPlatformTest, AlignedPagesStartOnAPageAndAreWritable) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    for (size_t bytes : {size_t{1}, size_t{4096}, size_t{3 * 4096 + 5}}) {
        auto* p = static_cast<char*>(vmAllocAlignedPages(bytes));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % page, 0u);
        p[0] = p[bytes - 1] = 1;
        vmFreeAlignedPages(p);
    }
}

struct Signalled {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t condition = PTHREAD_COND_INITIALIZER;
    bool done = false;
};

void* signalFromThread(void* argument) {
    auto* s = static_cast<Signalled*>(argument);
    pthread_mutex_lock(&s->mutex);
    s->done = true;
    Platform::broadcastCondition(&s->condition);
    pthread_mutex_unlock(&s->mutex);
    return nullptr;
}

TEST(VMPlatformTest, ThreadsKeysAndConditionsOfThePlatform) {
    pthread_key_t key{};
    ASSERT_TRUE(Platform::createThreadKey(&key));
    int value = 0;
    pthread_setspecific(key, &value);
    EXPECT_EQ(pthread_getspecific(key), &value);
    Platform::deleteThreadKey(key);

    Signalled s;
    pthread_mutex_lock(&s.mutex);
    // Nobody signals: the wait ends by its time-out (a spurious wake-up answers false; try again).
    bool timedOut = false;
    for (int attempt = 0; attempt < 100 && !timedOut; ++attempt)
        timedOut = Platform::waitConditionTimeout(&s.condition, &s.mutex, 1);
    EXPECT_TRUE(timedOut);

    pthread_attr_t attributes;
    ASSERT_TRUE(Platform::initThreadAttributes(&attributes));
    EXPECT_TRUE(Platform::setThreadStackSize(&attributes, 1 << 20));
    pthread_t thread{};
    ASSERT_TRUE(Platform::startThread(&thread, &attributes, &signalFromThread, &s));
    pthread_attr_destroy(&attributes);
    while (!s.done) Platform::waitCondition(&s.condition, &s.mutex);
    pthread_mutex_unlock(&s.mutex);
    pthread_join(thread, nullptr);

    ASSERT_TRUE(Platform::startThread(
        &thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr));
    EXPECT_TRUE(Platform::detachThread(thread));
}

TEST(VMPlatformTest, ReservationAtATakenAddressFails) {
    void* first = vmReserveRegion(nullptr, 4 * 4096);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(vmReserveRegion(first, 4096), nullptr);
    vmReleaseRegion(first, 4 * 4096);
}

class CodeMemoryTest : public HeapFixture {};

TEST_F(CodeMemoryTest, CodeMemoryIsBreakpointsAndSwitchesProtection) {
    auto* code = static_cast<unsigned char*>(codeMemoryAlloc(2 * 4096));
    EXPECT_EQ(code[0], 0xCC);
    EXPECT_EQ(code[2 * 4096 - 1], 0xCC);
    EXPECT_EQ(heap().codePages, 2u);
    codeMemorySetExecutable(code, 2 * 4096, true);
    codeMemorySetExecutable(code, 2 * 4096, false);
    code[0] = 0x90;
    codeMemoryFree(code, 2 * 4096);
    EXPECT_EQ(heap().codePages, 0u);
}

TEST_F(CodeMemoryTest, MakingExecutableCodeExecutableAgainStops) {
    EXPECT_DEATH(
        {
            void* code = codeMemoryAlloc(4096);
            codeMemorySetExecutable(code, 4096, true);
            codeMemorySetExecutable(code, 4096, true);
        },
        "");
}

struct Counter : PlatformTimerCallback {
    void tick() override {
        std::lock_guard<std::mutex> guard(lock);
        ++ticks;
        changed.notify_all();
    }
    std::mutex lock;
    std::condition_variable changed;
    int ticks = 0;
};

TEST(VMPlatformTimerTest, TimerTicksUntilStopped) {
    Counter counter;
    PlatformTimer* timer = PlatformTimer::start(1000, &counter);
    ASSERT_NE(timer, nullptr);
    {
        std::unique_lock<std::mutex> guard(counter.lock);
        counter.changed.wait(guard, [&] { return counter.ticks >= 3; });
    }
    PlatformTimer::stop(timer);
    int after = counter.ticks;
    EXPECT_GE(after, 3);
    EXPECT_EQ(PlatformTimer::start(1000000, &counter), nullptr);
}

}  // namespace
}  // namespace zvm::testing
