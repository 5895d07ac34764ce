// Deferred reference counting: zero-count objects are reaped, stack-referenced ones pinned,
// counts sticky at their maximum.
#include "VMMemoryFixture.h"

#include "vm/memory/RCObject.h"

namespace zvm::testing {
namespace {

int gDestroyed = 0;

struct Counted : RCObject {
    RCMember<Counted> next;
    bool gcTrace(GC* gc, size_t cursor) override {
        RCObject::gcTrace(gc, cursor);
        next.gcTrace(gc);
        return false;
    }
    ~Counted() override { ++gDestroyed; }
};

class ZeroCountTableTest : public CollectorFixture {
protected:
    void SetUp() override {
        gcConfig_.initialSize = 1024;
        CollectorFixture::SetUp();
        gDestroyed = 0;
    }
};

__attribute__((noinline)) void makeUnreferenced(GC* gc) { new (gc) Counted(); }

TEST_F(ZeroCountTableTest, AnObjectStoredNowhereIsReapedWhenTheThreadLeaves) {
    makeUnreferenced(gc());
    EXPECT_EQ(gc()->zct().count(), 1u);
    scope_.reset();
    EXPECT_EQ(gDestroyed, 1);
    scope_ = std::make_unique<GCThreadScope>(gc());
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
    EXPECT_EQ(gc()->zct().count(), 1u);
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

class ZeroCountTableOffTest : public CollectorFixture {
protected:
    void SetUp() override {
        gcConfig_.drc = false;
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
