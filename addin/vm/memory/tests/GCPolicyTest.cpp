// The collector's pacing: the in-use figure it paces by, the budgets and increments of the
// policy, and the statistics it keeps per cycle.
#include "VMMemoryFixture.h"

#include "vmmemory/GCRoot.h"

#include <vector>

namespace zvm::testing {
namespace {

class GCInUseTest : public CollectorFixture {
protected:
    void SetUp() override {
        gcConfig_.initialSize = 256;
        CollectorFixture::SetUp();
    }
};

// Allocates count objects of size bytes, keeping the last live of them in a rooted ring.
void churn(GC* gc, std::vector<void*>& ring, size_t count, size_t size, int flags) {
    for (size_t i = 0; i < count; ++i) {
        ring[i % ring.size()] = gc->alloc(size, flags);
    }
}

TEST_F(GCInUseTest, PeakStaysFlatWhenManyObjectsDieAroundASmallLiveSet) {
    constexpr size_t kLive = 4096;
    constexpr size_t kObjectsPerRound = 1 << 20;
    constexpr int kRounds = 12;
    struct Case {
        const char* name;
        size_t size;
        int flags;
    };
    for (Case c : {Case{"leaf", 32, 0}, Case{"finalized", 48, kGCFinalize}}) {
        std::vector<void*> ring(kLive, nullptr);
        GCRoot root(gc(), ring.data(), ring.size() * sizeof(void*));
        size_t baseline = gc()->getBytesInUse();
        churn(gc(), ring, kObjectsPerRound, c.size, c.flags);
        uint64_t earlyPeak = gc()->policy().maxBlocksOwned();
        churn(gc(), ring, kObjectsPerRound * (kRounds - 1), c.size, c.flags);
        // The peak is set by the live set and the lower limit, not by how much was allocated.
        EXPECT_LE(gc()->policy().maxBlocksOwned(), earlyPeak + earlyPeak / 4) << c.name;
        // The first collection ends the cycle under way, whose marks still hold older objects.
        gc()->collect(false, true);
        gc()->collect(false, true);
        EXPECT_EQ(gc()->getBytesInUse(), baseline + kLive * c.size) << c.name;
        ring.assign(kLive, nullptr);
        gc()->collect(false, true);
        EXPECT_EQ(gc()->getBytesInUse(), baseline) << c.name;
    }
}

}  // namespace
}  // namespace zvm::testing
