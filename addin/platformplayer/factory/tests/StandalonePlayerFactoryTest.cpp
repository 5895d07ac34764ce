// The standalone player's factory, installed in the player core: each player's window is a
// MacWindow on that player's heap, made with the player as its owner and the two arguments as
// given; the core's default factory and a player without a heap make none.

#include <gtest/gtest.h>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlatformFactory.h"
#include "core/PlayerHost/View.h"
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"
#include "platformplayer/factory/StandalonePlayerFactory.h"
#include "platformplayer/window/MacWindow.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"

namespace {

class StandaloneFactory : public testing::Test {
protected:
    void SetUp() override {
        zvm::GCHeapConfig config;
        config.initialSize = 0;
        zvm::GCHeap::init(config);
        m_gc = new zvm::GC(zvm::GCHeap::instance(), zvm::GCConfig{});
        m_scope = new zvm::GCThreadScope(m_gc);
    }
    void TearDown() override {
        delete m_scope;
        delete m_gc;
        zvm::GCHeap::destroy();
    }
    zvm::GC* m_gc = nullptr;
    zvm::GCThreadScope* m_scope = nullptr;
};

TEST_F(StandaloneFactory, TwoPlayersEachGetTheirOwnWindowFromTheirOwnFactory) {
    CorePlayer first(nullptr, m_gc, nullptr);
    CorePlayer second(nullptr, m_gc, nullptr);
    // Each player owns the factory it was given.
    first.SetPlatformFactory(new StandalonePlayerFactory);
    second.SetPlatformFactory(new StandalonePlayerFactory);
    EXPECT_NE(first.GetPlatformFactory(), second.GetPlatformFactory());
    // Views and values stand in by their addresses: the window keeps them without using them.
    alignas(View) unsigned char record[sizeof(View)], otherRecord[sizeof(View)];
    int display = 0;

    auto* a = dynamic_cast<MacWindow*>(first.CreatePlatformWindow(record, &display));
    auto* b = dynamic_cast<MacWindow*>(second.CreatePlatformWindow(otherRecord, nullptr));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->GetPlayer(), &first);
    EXPECT_EQ(b->GetPlayer(), &second);
    EXPECT_EQ(static_cast<void*>(a->GetView()), static_cast<void*>(record));
    EXPECT_EQ(a->GetValue(), &display);
    EXPECT_EQ(static_cast<void*>(b->GetView()), static_cast<void*>(otherRecord));
    EXPECT_EQ(b->GetValue(), nullptr);
    // On the collected heap, where the player core owns them.
    EXPECT_TRUE(m_gc->isAllocated(a));
    EXPECT_TRUE(m_gc->isAllocated(b));
    // A second window of the same player is another object.
    auto* again = first.CreatePlatformWindow(record, &display);
    EXPECT_NE(again, a);
}

// Counts the factories alive, so that a test sees which ones the core deleted.
class CountedFactory : public StandalonePlayerFactory {
public:
    explicit CountedFactory(int* alive) : m_alive(alive) { ++*m_alive; }
    ~CountedFactory() override { --*m_alive; }

private:
    int* m_alive;
};

TEST_F(StandaloneFactory, ANewFactoryReplacesAndDeletesTheOldOneAndThePlayerDeletesTheLast) {
    int alive = 0;
    {
        CorePlayer player(nullptr, m_gc, nullptr);
        // Without a factory the core has no window to make.
        EXPECT_EQ(player.CreatePlatformWindow(nullptr, nullptr), nullptr);
        auto* old = new CountedFactory(&alive);
        player.SetPlatformFactory(old);
        player.SetPlatformFactory(old);  // the same one again stays
        EXPECT_EQ(alive, 1);
        player.SetPlatformFactory(new CountedFactory(&alive));
        EXPECT_EQ(alive, 1);
        EXPECT_NE(player.GetPlatformFactory(), nullptr);
        EXPECT_NE(dynamic_cast<MacWindow*>(player.CreatePlatformWindow(nullptr, nullptr)), nullptr);
    }
    EXPECT_EQ(alive, 0);
}

TEST_F(StandaloneFactory, TheCoreDefaultAndAPlayerWithoutAHeapMakeNoWindow) {
    CorePlayer player(nullptr, m_gc, nullptr);
    PlatformFactory coreDefault;
    EXPECT_EQ(coreDefault.CreateWindow(&player, nullptr, nullptr), nullptr);

    CorePlayer heapless(nullptr, nullptr, nullptr);
    StandalonePlayerFactory factory;
    EXPECT_EQ(factory.CreateWindow(&heapless, nullptr, nullptr), nullptr);
    EXPECT_EQ(factory.CreateWindow(nullptr, nullptr, nullptr), nullptr);
    // Through the core's type, the standalone player's own operation runs.
    PlatformFactory* installed = &factory;
    EXPECT_NE(dynamic_cast<MacWindow*>(installed->CreateWindow(&player, nullptr, nullptr)), nullptr);
}

}  // namespace
