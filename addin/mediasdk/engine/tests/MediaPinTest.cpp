#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/engine/samples/MediaPin.h"

using namespace mediasdk;

namespace {

// Records what the pins tell it into a shared log.
struct Log {
    std::vector<std::string> lines;
};

struct FakePeer : MediaPinPeer {
    FakePeer(Log* log, std::string name, MediaEngine* engine = nullptr)
        : log(log), name(std::move(name)), engine(engine) {}
    void peerDetached(PinUpstream* pin) override {
        log->lines.push_back(name + " detached");
        lastPin = pin;
    }
    void destroy() override {
        // The registry is asked here so a test sees whether the pin has left it already.
        log->lines.push_back(name + " destroyed, registry " +
                             std::to_string(engine != nullptr ? engine->registry()->count() : 0));
        delete this;
    }
    Log* log;
    std::string name;
    MediaEngine* engine;
    PinUpstream* lastPin = nullptr;
};

struct TestPin : MediaPin {
    void attachUpstream(PinDownstream* upstream) override { attached.push_back(upstream); }
    std::vector<PinDownstream*> attached;
};

class MediaPinTest : public ::testing::Test {
protected:
    void SetUp() override {
        MediaEngine::setComponentConstructor(kBoxStreamReader,
                                             [](MediaEngine*) -> MediaComponent* { return new TestPin(); });
        engine = MediaEngine::instance();
    }
    void TearDown() override {
        engine->release();
        MediaEngine::setComponentConstructor(kBoxStreamReader, nullptr);
    }
    TestPin* newPin() { return static_cast<TestPin*>(engine->createComponent(kBoxStreamReader)); }
    MediaEngine* engine = nullptr;
    Log log;
};

}  // namespace

TEST_F(MediaPinTest, LinkTellsOldAndNewTargets) {
    TestPin* pin = newPin();
    TestPin* a = newPin();
    TestPin* b = newPin();
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pin->self(), pin);

    EXPECT_TRUE(pin->link(a));
    ASSERT_EQ(a->attached.size(), 1u);
    EXPECT_EQ(a->attached[0], static_cast<PinDownstream*>(pin));

    EXPECT_TRUE(pin->link(a));  // the current target again: nobody hears anything
    EXPECT_EQ(a->attached.size(), 1u);

    EXPECT_TRUE(pin->link(b));
    ASSERT_EQ(a->attached.size(), 2u);
    EXPECT_EQ(a->attached[1], nullptr);
    EXPECT_EQ(b->attached.size(), 1u);

    EXPECT_TRUE(pin->link(nullptr));
    EXPECT_EQ(pin->linkTarget(), nullptr);
    ASSERT_EQ(b->attached.size(), 2u);
    EXPECT_EQ(b->attached[1], nullptr);
    EXPECT_TRUE(pin->link(nullptr));
    EXPECT_EQ(b->attached.size(), 2u);

    for (TestPin* p : {pin, a, b}) engine->destroyComponent(p);
    EXPECT_EQ(engine->registry()->count(), 0u);
}

TEST_F(MediaPinTest, PeersAreCountedAndToldWhenReplaced) {
    TestPin* pin = newPin();
    auto* a = new FakePeer(&log, "A");
    auto* b = new FakePeer(&log, "B");
    a->addRef();  // the test's own references keep both alive to look at
    b->addRef();

    pin->setPeer(a);
    EXPECT_EQ(a->refCount(), 2);
    pin->setPeer(a);  // the same peer: counts unchanged, nobody told
    EXPECT_EQ(a->refCount(), 2);
    EXPECT_TRUE(log.lines.empty());

    pin->setPeer(b);
    EXPECT_EQ(log.lines, std::vector<std::string>{"A detached"});
    EXPECT_EQ(a->lastPin, static_cast<PinUpstream*>(pin));
    EXPECT_EQ(a->refCount(), 1);
    EXPECT_EQ(b->refCount(), 2);

    pin->setPeer(nullptr);
    EXPECT_EQ(b->refCount(), 1);
    EXPECT_EQ(log.lines.back(), "B detached");
    EXPECT_EQ(pin->peer(), nullptr);

    engine->destroyComponent(pin);
    a->release();
    b->release();
    EXPECT_EQ(log.lines.size(), 4u);
}

// The peer is told while the pin still stands; it is destroyed after the pin left the registry.
TEST_F(MediaPinTest, DestroyingThePinTellsThenUnregistersThenDropsThePeer) {
    TestPin* pin = newPin();
    TestPin* other = newPin();
    pin->setPeer(new FakePeer(&log, "P", engine));  // the pin's reference is the only one
    EXPECT_EQ(engine->registry()->count(), 2u);

    pin->recycle();  // deletion through the releasable view, without the engine's help
    EXPECT_EQ(log.lines, (std::vector<std::string>{"P detached", "P destroyed, registry 1"}));
    EXPECT_EQ(engine->registry()->entryAt(0).component, other);
    engine->destroyComponent(other);
}

// Pins made, linked and destroyed on several threads while another walks the registry.
TEST_F(MediaPinTest, RegistryHoldsUnderConcurrentPins) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    std::atomic<bool> stop{false};
    std::thread walker([&] {
        while (!stop.load()) {
            (void)engine->isAnyPresenterPlaying();
            (void)engine->registry()->count();
        }
    });
    std::vector<std::thread> builders;
    for (int t = 0; t < kThreads; ++t) {
        builders.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                TestPin* a = newPin();
                TestPin* b = newPin();
                a->link(b);
                if (i % 2 == 0)
                    engine->destroyComponent(a);
                else
                    a->recycle();
                b->recycle();
            }
        });
    }
    for (std::thread& b : builders) b.join();
    stop = true;
    walker.join();
    EXPECT_EQ(engine->registry()->count(), 0u);
}
