// Two holders of one shareable buffer on two threads: compare-and-swap increments of one word
// and reads of the length under its lock, with writes inside the length by both. Run under
// ThreadSanitizer as well.
#include "CoreFixture.h"

#include <thread>

#include "vm/core/builtins/ByteArray.h"

namespace {

class SharedByteArrayTest : public CoreFixture {};

void addByCompareAndSwap(ByteArrayData& d, int times) {
    for (int i = 0; i < times; ++i) {
        int32_t seen = 0;
        while (true) {
            const int32_t found = d.atomicCompareAndSwapIntAt(0, seen, seen + 1);
            if (found == seen) break;
            seen = found;
        }
    }
}

TEST_F(SharedByteArrayTest, CompareAndSwapCountsEveryIncrementOfBothHolders) {
    constexpr int kTimes = 20000;
    auto* first = new (gc()) ByteArray(core());
    first->data().setLength(64, false);
    first->setShareable(true);
    ByteArrayData second(core(), nullptr, first->data());
    ASSERT_EQ(second.buffer(), first->buffer());

    std::thread other([&] {
        addByCompareAndSwap(second, kTimes);
        // Bytes inside the length are written directly, without any message.
        second.getWritableBuffer()[8] = 0x5A;
        EXPECT_EQ(second.length(), 64u);
    });
    addByCompareAndSwap(first->data(), kTimes);
    other.join();
    EXPECT_EQ(first->data().atomicCompareAndSwapIntAt(0, -1, -1), 2 * kTimes);
    EXPECT_EQ(first->data().bytes()[8], 0x5A);
}

}  // namespace
