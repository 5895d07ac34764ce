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
