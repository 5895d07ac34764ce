// Canvases locked and unlocked from several threads at once, as rasterizer workers do: the
// process-wide spin lock keeps every count exact and each first lock and last unlock reach the
// subclass once per round.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/PlayerHost/Canvas.h"

namespace {

class CountingCanvas final : public Canvas {
public:
    CountingCanvas() : Canvas(nullptr, 8, 8, kFormatOpaque, kFlagCpuPixels) {
        SetBits(m_pixels);
        SetRowBytes(32);
    }
    bool HasBits() override { return true; }
    std::atomic<int32_t> firsts{0};
    std::atomic<int32_t> lasts{0};

protected:
    bool LockBitsImpl() override {
        firsts.fetch_add(1);
        return true;
    }
    void UnlockBitsImpl(bool) override { lasts.fetch_add(1); }

private:
    uint8_t m_pixels[8 * 32] = {};
};

TEST(CanvasThreads, CountsStayExactUnderConcurrentLocks) {
    CountingCanvas shared;
    CountingCanvas others[4];
    std::vector<std::thread> workers;
    for (int32_t t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            for (int32_t i = 0; i < 2000; ++i) {
                ASSERT_TRUE(shared.LockBits());
                ASSERT_TRUE(others[t].LockBits());
                ASSERT_NE(shared.GetBits(), nullptr);
                others[t].UnlockBits();
                shared.UnlockBits();
            }
        });
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(shared.LockCount(), 0);
    EXPECT_EQ(shared.firsts.load(), shared.lasts.load());
    for (CountingCanvas& c : others) {
        EXPECT_EQ(c.LockCount(), 0);
        EXPECT_EQ(c.firsts.load(), 2000);
        EXPECT_EQ(c.lasts.load(), 2000);
    }
}

}  // namespace
