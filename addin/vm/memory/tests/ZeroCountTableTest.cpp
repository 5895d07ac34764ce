// Deferred reference counting: zero-count objects are reaped, stack-referenced ones pinned,
// counts sticky at their maximum.
#include "VMMemoryFixture.h"

#include "vm/memory/GCRoot.h"
#include "vm/memory/RCObject.h"

#include <regex>
#include <string>

namespace zvm::testing {
namespace {

int gDestroyed = 0;
// What a destructor stores into a counted field as it dies: (holder, value).
struct Counted;
Counted* gStoreInto = nullptr;
Counted* gStoreValue = nullptr;

struct Counted : RCObject {
    RCMember<Counted> next;
    RCMember<Counted> other;
    bool gcTrace(GC* gc, size_t cursor) override {
        RCObject::gcTrace(gc, cursor);
        next.gcTrace(gc);
        other.gcTrace(gc);
        return false;
    }
    ~Counted() override {
        ++gDestroyed;
        if (storesOnDeath && gStoreInto != nullptr) {
            gStoreInto->next = gStoreValue;
        }
    }
    bool storesOnDeath = false;
};

class ZeroCountTableTest : public CollectorFixture {
protected:
    void SetUp() override {
        m_gcConfig.initialSize = 1024;
        CollectorFixture::SetUp();
        gDestroyed = 0;
    }
};

__attribute__((noinline)) void makeUnreferenced(GC* gc) { new (gc) Counted(); }

TEST_F(ZeroCountTableTest, AnObjectStoredNowhereIsReapedWhenTheThreadLeaves) {
    makeUnreferenced(gc());
    EXPECT_EQ(gc()->zct().count(), 1u);
    m_scope.reset();
    EXPECT_EQ(gDestroyed, 1);
    m_scope = std::make_unique<GCThreadScope>(gc());
}

__attribute__((noinline)) void reapWhileHeld(GC* gc, Counted* object) {
    Counted* volatile held = object;
    gc->zct().reap(true);
    EXPECT_TRUE(held->inZCT());
    EXPECT_FALSE(held->isPinned());
}

TEST_F(ZeroCountTableTest, AStackReferencePinsTheObjectThroughAReap) {
    auto* object = new (gc()) Counted();
    reapWhileHeld(gc(), object);
    EXPECT_EQ(gDestroyed, 0);
    ASSERT_TRUE(object->inZCT());
    gc()->zct().reap(false);
    EXPECT_EQ(gDestroyed, 1);
}

TEST_F(ZeroCountTableTest, ACountedReferenceTakesTheObjectOutAndDroppingItPutsItBack) {
    auto* holder = new (gc()) Counted();
    auto* object = new (gc()) Counted();
    holder->incrementRef();
    holder->next = object;
    EXPECT_FALSE(object->inZCT());
    EXPECT_EQ(object->refCount(), 1u);
    gc()->zct().reap(false);
    EXPECT_EQ(gDestroyed, 0);
    holder->next = nullptr;
    EXPECT_TRUE(object->inZCT());
    gc()->zct().reap(false);
    EXPECT_EQ(gDestroyed, 1);
    holder->decrementRef();
    gc()->zct().reap(false);
    EXPECT_EQ(gDestroyed, 2);
}

TEST_F(ZeroCountTableTest, ReapingAnObjectReleasesWhatItCounted) {
    auto* first = new (gc()) Counted();
    first->next = new (gc()) Counted();
    first->next->next = new (gc()) Counted();
    gc()->zct().reap(false);
    EXPECT_EQ(gDestroyed, 3);
}

TEST_F(ZeroCountTableTest, CountsBecomeStickyAtTheirMaximum) {
    auto* object = new (gc()) Counted();
    for (int i = 0; i < 254; ++i) {
        object->incrementRef();
    }
    EXPECT_TRUE(object->isSticky());
    for (int i = 0; i < 300; ++i) {
        object->decrementRef();
    }
    EXPECT_FALSE(object->inZCT());
    gc()->zct().reap(false);
    EXPECT_EQ(gDestroyed, 0);
}

// Holds objects in alloca memory, which every reap scans, so that they are pinned.
struct Pins {
    Pins(GC* gc, size_t count) : gc(gc), slots(static_cast<Counted**>(gc->allocaPush(count * sizeof(void*), token))) {}
    ~Pins() { gc->allocaPop(token); }
    GC* gc;
    GCAllocaToken token;
    Counted** slots;
};

TEST_F(ZeroCountTableTest, PinnedObjectsSpanningSeveralPagesKeepTheirIndicesAndBlocksAreRecycled) {
    constexpr uint32_t kPinned = 1300;
    constexpr uint32_t kLoose = 900;
    {
        Pins pins(gc(), kPinned);
        for (uint32_t i = 0; i < kPinned + kLoose; ++i) {
            auto* object = new (gc()) Counted();
            if (i % 2 == 0 || i >= 2 * kLoose) {
                pins.slots[i < 2 * kLoose ? i / 2 : i - kLoose] = object;
            }
        }
        // Each time the table filled up a reap made room.
        gc()->zct().reap(false);
        EXPECT_EQ(gDestroyed, static_cast<int>(kLoose));
        // The pinned list (a link word and 511 objects a page) is the table now; the popped
        // blocks it did not reuse wait on the recycled list.
        EXPECT_EQ(gc()->zct().blocks(), 3u);
        EXPECT_EQ(gc()->zct().count(), kPinned + 3);
        EXPECT_GT(gc()->zct().recycledBlocks(), 0u);
        // Every pinned object's index names its own entry: counting a reference takes it out.
        auto* holder = new (gc()) Counted();
        holder->incrementRef();
        for (uint32_t i = 0; i < kPinned; ++i) {
            ASSERT_TRUE(pins.slots[i]->inZCT()) << i;
            pins.slots[i]->incrementRef();
            ASSERT_FALSE(pins.slots[i]->inZCT()) << i;
        }
        gc()->zct().reap(false);
        EXPECT_EQ(gDestroyed, static_cast<int>(kLoose));
        for (uint32_t i = 0; i < kPinned; ++i) {
            pins.slots[i]->decrementRef();
        }
        holder->decrementRef();
    }
    gc()->zct().reap(false);
    EXPECT_EQ(gDestroyed, static_cast<int>(kLoose + kPinned + 1));
    gc()->collect(false, true);
    EXPECT_EQ(gc()->zct().recycledBlocks(), 0u);
}

TEST_F(ZeroCountTableTest, AnObjectPinnedInAReapCanBeCountedByADestructorOfThatReap) {
    auto* holder = new (gc()) Counted();
    holder->incrementRef();
    auto* dying = new (gc()) Counted();
    dying->storesOnDeath = true;
    auto* bystander = new (gc()) Counted();
    Pins pins(gc(), 2);
    pins.slots[1] = bystander;
    // Popped first, and pinned, then the dying object's destructor stores it into the holder.
    auto* pinned = new (gc()) Counted();
    pins.slots[0] = pinned;
    gStoreInto = holder;
    gStoreValue = pinned;
    gc()->zct().reap(false);
    gStoreInto = nullptr;
    EXPECT_EQ(gDestroyed, 1);
    EXPECT_FALSE(pinned->inZCT());
    EXPECT_EQ(pinned->refCount(), 1u);
    EXPECT_TRUE(bystander->inZCT());
    pins.slots[0] = pins.slots[1] = nullptr;
    gc()->zct().reap(false);
    // The bystander's entry survived the removal; the counted object is not reaped.
    EXPECT_EQ(gDestroyed, 2);
    EXPECT_EQ(holder->next.get(), pinned);
    holder->next = nullptr;
    gc()->zct().reap(false);
    EXPECT_EQ(gDestroyed, 3);
    holder->decrementRef();
}

__attribute__((noinline)) void makeDeadCycleHolding(GC* gc, Counted* live) {
    auto* first = new (gc) Counted();
    auto* second = new (gc) Counted();
    first->next = second;
    second->next = first;
    first->other = live;
}

TEST_F(ZeroCountTableTest, DuringASweepOnlyLiveObjectsEnterTheTable) {
    // Two dead cycles: the first also holds a live object, which its destructor lets go.
    auto* live = new (gc()) Counted();
    void* slot = live;
    GCRoot root(gc(), &slot, sizeof slot);
    makeDeadCycleHolding(gc(), live);
    makeDeadCycleHolding(gc(), nullptr);
    gc()->zct().reap(false);
    ASSERT_FALSE(live->inZCT());
    ASSERT_EQ(gDestroyed, 0);
    uint32_t entries = gc()->zct().count();
    gc()->collect(false, true);
    EXPECT_EQ(gDestroyed, 4);
    // The dead objects' counts dropped to zero as their partners died: none of them entered.
    EXPECT_TRUE(live->inZCT());
    EXPECT_EQ(gc()->zct().count(), entries + 1);
    EXPECT_FALSE(gc()->zct().inSweepMode());
    slot = nullptr;
    gc()->zct().reap(false);
    EXPECT_EQ(gDestroyed, 5);
}

TEST_F(ZeroCountTableTest, MemstatsReportsWhatAReapFreed) {
    constexpr int kObjects = 500;
    for (int i = 0; i < kObjects; ++i) {
        new (gc()) Counted();
    }
    heap().config().memStats = true;
    ::testing::internal::CaptureStdout();
    gc()->zct().reap(false);
    gc()->zct().reap(false);
    std::string output = ::testing::internal::GetCapturedStdout();
    heap().config().memStats = false;
    const std::regex line(
        R"(\[mem\] DRC reaped (\d+) objects \((\d+) kb\) freeing (\d+) pages \((\d+) kb\) in \d+\.\d\d millis \(\d+\.\d{4} s\)\n)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(output, match, line)) << output;
    EXPECT_EQ(std::stoi(match[1]), kObjects);
    EXPECT_EQ(std::stoul(match[2]), kObjects * GCBlockHeaderBase::of(gc()->alloc(sizeof(Counted), 0))->size / 1024);
    int pages = std::stoi(match[3]);
    EXPECT_GE(pages, kObjects * static_cast<int>(sizeof(Counted)) / static_cast<int>(kGCBlockSize) - 1);
    EXPECT_EQ(std::stoi(match[4]), pages * 4);
}

class ZeroCountTableOffTest : public CollectorFixture {
protected:
    void SetUp() override {
        m_gcConfig.drc = false;
        CollectorFixture::SetUp();
        gDestroyed = 0;
    }
};

TEST_F(ZeroCountTableOffTest, WithoutDeferredCountingNothingEntersTheTable) {
    auto* object = new (gc()) Counted();
    EXPECT_FALSE(object->inZCT());
    gc()->zct().reap(false);
    EXPECT_EQ(gDestroyed, 0);
    gc()->collect(false, true);
    EXPECT_EQ(gDestroyed, 1);
}

}  // namespace
}  // namespace zvm::testing
