// Loader threads whose first ETC2 decodes with alpha start together: the EAC table is built once
// and complete before any of them reads it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/texturedecoder/TextureBlockDecoders.h"

TEST(EacTableThreadTest, FirstDecodesOnSeveralThreadsAgree) {
    // Base 100, multiplier 15, modifier row 0, every index 7 (+14): alpha 100 + 210, clamped.
    uint8_t pair[16] = {100, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::vector<std::vector<uint8_t>> outputs(kThreads, std::vector<uint8_t>(4 * 4 * 4));
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            DecodeEtc2Blocks(pair, outputs[i].data(), 4, 4, 1);
        });
    for (auto& thread : threads) thread.join();
    for (const auto& output : outputs)
        for (int p = 0; p < 16; ++p) EXPECT_EQ(output[p * 4 + 3], 255);
}
