// The engine object: frame queries, compatibility flags, the RegExp cache and live pools across
// real collections.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CoreFixture.h"
#include "vm/core/AbcPool.h"
#include "vm/core/AbcScope.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Namespace.h"
#include "vm/core/RegExpCache.h"
#include "vm/core/testing/TestToplevel.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "vm/memory/GCWeakRef.h"

namespace {

class EngineTest : public CoreFixture {
protected:
    // Frames pushed innermost last, as running code pushes them; popped by the destructor's owner.
    void push(MethodFrame& frame, uintptr_t word) {
        frame.envOrContext = word;
        frame.next = core()->currentMethodFrame();
        core()->setCurrentMethodFrame(&frame);
    }
    MethodInfo* method(AbcPool* pool, const char* name) {
        auto* info = new (gc(), zvm::kGCZero) MethodInfo();
        info->setPool(pool);
        info->setName(keep(core()->newStringLatin1(name)));
        return info;
    }
    void TearDown() override {
        core()->setCurrentMethodFrame(nullptr);
        CoreFixture::TearDown();
    }
};

TEST_F(EngineTest, FrameQueriesSkipMarkersAndBuiltinCode) {
    // No frame at all.
    EXPECT_EQ(core()->defaultXmlNamespace(), core()->publicNamespace());
    EXPECT_EQ(core()->codeContext(), nullptr);
    EXPECT_EQ(&core()->currentBugCompatibility(), &core()->defaultBugCompatibility());
    EXPECT_TRUE(core()->isCallStackEmpty());

    auto* builtinPool = new (gc(), zvm::kGCZero) AbcPool(core(), true, 0);
    auto* userPool = new (gc(), zvm::kGCZero) AbcPool(core(), false, 7);
    Namespace* scopeNs = core()->newNamespaceOfKind(keep(core()->internConstantString("scope")), 0);
    AbcScope* builtinScope = AbcScope::create(builtinPool, nullptr);
    MethodBinding* builtinEnv = newTestBinding(core(), method(builtinPool, "push"), builtinScope, nullptr, scopeNs);
    MethodFrame marker, builtin;
    push(marker, 2);
    push(builtin, reinterpret_cast<uintptr_t>(builtinEnv));
    // Builtin frames answer the namespace but are not the calling code.
    EXPECT_EQ(core()->defaultXmlNamespace(), scopeNs);
    EXPECT_EQ(core()->codeContext(), nullptr);
    EXPECT_EQ(&core()->currentBugCompatibility(), &core()->defaultBugCompatibility());
    EXPECT_FALSE(core()->isCallStackEmpty());
    EXPECT_EQ(core()->getApiVersionFromCallStack(), core()->defaultApiVersion);

    CompatFlags old(4);
    ExecContext context{&old, 12};
    MethodFrame host;
    push(host, reinterpret_cast<uintptr_t>(&context) | MethodFrame::kExplicitContext);
    EXPECT_EQ(core()->codeContext(), &context);
    EXPECT_EQ(&core()->currentBugCompatibility(), &old);
    EXPECT_EQ(core()->getApiVersionFromCallStack(), 12);
    EXPECT_EQ(core()->defaultXmlNamespace(), scopeNs);

    AbcScope* userScope = AbcScope::create(userPool, nullptr);
    MethodBinding* userEnv = newTestBinding(core(), method(userPool, "user"), userScope, nullptr, nullptr);
    MethodFrame user;
    push(user, reinterpret_cast<uintptr_t>(userEnv));
    // A user scope without a code context ends the walk at the engine's defaults.
    EXPECT_EQ(core()->codeContext(), nullptr);
    EXPECT_EQ(&core()->currentBugCompatibility(), &core()->defaultBugCompatibility());
    EXPECT_EQ(core()->getApiVersionFromCallStack(), 7);
    EXPECT_EQ(core()->defaultXmlNamespace(), scopeNs);
    core()->setDxns(&user, keep(core()->internConstantString("http://dxns/")));
    EXPECT_EQ(core()->defaultXmlNamespace()->uri(), core()->internConstantString("http://dxns/"));
    EXPECT_EQ(core()->defaultXmlNamespace()->apiVersion(), core()->apiVersion(7));

    MethodInfo* methods[4] = {};
    EXPECT_EQ(core()->getCallStackMethods(methods, 0), 1);
    EXPECT_EQ(core()->getCallStackMethods(methods, 1), 2);
    ASSERT_EQ(core()->getCallStackMethods(methods, 4), 2);
    EXPECT_EQ(methods[0], userEnv->method());
    EXPECT_EQ(methods[1], builtinEnv->method());
}

TEST_F(EngineTest, CompatFlagsFollowTheContentVersion) {
    auto bits = [](const CompatFlags& f) { return uint32_t{f.word0} | (uint32_t{f.word1} << 16); };
    struct Case {
        int32_t version;
        uint32_t bits;
    } cases[] = {
        {1, 0}, {2, 0xEEDF}, {4, 0x1FFDF}, {5, 0x5FFDF}, {6, 0x7FFFF}, {9, 0xFFFFF}, {12, 0x3FFFFF}, {30, 0x3FFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bits(CompatFlags(c.version)), c.bits) << c.version;
        EXPECT_EQ(bits(*core()->newCompatFlags(c.version)), c.bits) << c.version;
    }
    CompatFlags four(4);
    EXPECT_FALSE(four.has(5));
    EXPECT_TRUE(four.has(16));
    EXPECT_EQ(bits(core()->defaultBugCompatibility()), 0x3FFFFFu);
}

class RegExpCacheTest : public CoreFixture {
protected:
    String* pattern(int i) { return keep(core()->intToString(i)); }
    RegExpCacheEntry& use(String* p, bool* found) {
        RegExpCacheEntry& e = cache().lookup(found, p, nullptr);
        if (!*found && !cache().disabled()) e.fill(p, nullptr, p);
        return e;
    }
    RegExpCache& cache() { return core()->regexpCache(); }
};

TEST_F(RegExpCacheTest, EvictsTheLeastRecentlyUsedAndLowerIndexFirst) {
    bool found = false;
    // Fresh entries all have stamp 0: they are taken in index order.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(&use(pattern(i), &found), &cache().entry(i));
    EXPECT_FALSE(found);
    EXPECT_TRUE(cache().contains(pattern(2), nullptr));
    EXPECT_FALSE(cache().contains(pattern(2), pattern(2)));
    RegExpCacheEntry& hit = use(pattern(1), &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(hit.uses, 2u);
    // The fifth pattern evicts entry 0, the oldest.
    EXPECT_EQ(&use(pattern(4), &found), &cache().entry(0));
    EXPECT_EQ(cache().singleUseEvictions(), 1u);
    // Entry 2 is now the oldest; entry 1 was touched.
    EXPECT_EQ(&use(pattern(5), &found), &cache().entry(2));
}

TEST_F(RegExpCacheTest, DisablesOnSingleUseChurnAndACollectionEnablesIt) {
    // Every collection starts the cache afresh, so a collector that collects at each allocation
    // never lets the statistics grow.
    if (collectorMode() == zvm::GCConfig::kGreedy) GTEST_SKIP();
    struct Case {
        uint64_t singleUseBefore;
        bool disabled;
    } cases[] = {{9, false}, {10, true}};
    for (const Case& c : cases) {
        cache().reset();
        bool found = false;
        // One entry used twice gives a reuse of 1 when it goes.
        use(pattern(0), &found);
        use(pattern(0), &found);
        for (int i = 1; i < 4; ++i) use(pattern(i), &found);
        use(pattern(4), &found);  // evicts pattern 0: reuse 1
        EXPECT_EQ(cache().reuseCount(), 1u);
        int next = 5;
        // Single-use evictions up to the count before the last one, lookups past 1000 by hits.
        while (cache().singleUseEvictions() < c.singleUseBefore) use(pattern(next++), &found);
        String* last = cache().entry(0).pattern;
        while (cache().clock() <= RegExpCache::kWarmUpLookups) use(last, &found);
        EXPECT_FALSE(cache().disabled());
        // The victim now is an entry used once (the ones not hit since).
        RegExpCacheEntry* oldest = &cache().entry(0);
        for (int i = 0; i < RegExpCache::kEntries; ++i) {
            if (cache().entry(i).stamp < oldest->stamp) oldest = &cache().entry(i);
        }
        ASSERT_EQ(oldest->uses, 1u);
        use(pattern(next++), &found);
        EXPECT_EQ(cache().singleUseEvictions(), c.singleUseBefore + 1);
        EXPECT_EQ(cache().disabled(), c.disabled) << c.singleUseBefore;
    }
    ASSERT_TRUE(cache().disabled());
    bool found = true;
    EXPECT_EQ(&cache().lookup(&found, pattern(1), nullptr), &cache().entry(0));
    EXPECT_FALSE(found);
    EXPECT_FALSE(cache().contains(cache().entry(1).pattern, nullptr));
    gc()->collect(false, true);
    EXPECT_FALSE(cache().disabled());
    EXPECT_EQ(cache().clock(), 0u);
    EXPECT_EQ(cache().entry(1).pattern, nullptr);
}

TEST_F(EngineTest, PoolsNoOneReachesAreToldTheyDie) {
    AbcPool* kept = nullptr;
    zvm::GCWeakRef* lostRef = nullptr;
    [&]() __attribute__((noinline)) {
        kept = new (gc(), zvm::kGCZero) AbcPool(core(), false, 0);
        auto* lost = new (gc(), zvm::kGCZero) AbcPool(core(), false, 0);
        lostRef = gc()->getWeakRef(lost);
    }
    ();
    void* roots[] = {kept, lostRef};
    zvm::GCRoot root(gc(), roots, sizeof roots);
    EXPECT_EQ(core()->livePoolCount(), 2);
    BindingCacheNode node{roots, nullptr};
    kept->setBindingCaches(&node);
    core()->requestBindingCacheFlush();
    gc()->collect(false, true);
    EXPECT_EQ(lostRef->get(), nullptr);
    EXPECT_EQ(core()->livePoolCount(), 1);
    EXPECT_FALSE(kept->isDying());
    // The stale binding caches of the pools that remain are cleared after the sweep.
    EXPECT_EQ(node.cached, nullptr);
    kept->setBindingCaches(nullptr);
}

TEST_F(EngineTest, ActiveCoreIsTheCoreOfTheEnteredCollector) { EXPECT_EQ(ZvmCore::getActiveCore(), core()); }

// Each worker is an engine: far more of them than a small table would hold live at once, each
// found through its collector, and an ended engine leaves its collector without one.
TEST_F(EngineTest, ManyEnginesLiveAtOnceEachFoundThroughItsCollector) {
    constexpr int kEngines = 100;
    zvm::GCConfig config;
    config.mode = collectorMode();
    std::vector<std::unique_ptr<zvm::GC>> collectors;
    std::vector<std::unique_ptr<TestZvmCore>> engines;
    for (int i = 0; i < kEngines; ++i) {
        collectors.push_back(std::make_unique<zvm::GC>(zvm::GCHeap::instance(), config));
        zvm::GCThreadScope scope(collectors.back().get());
        engines.push_back(std::make_unique<TestZvmCore>(collectors.back().get()));
        // A new string finds its engine through the collector it lives in.
        String* text = engines.back()->newStringLatin1("engine");
        EXPECT_EQ(coreOf(zvm::GC::GetGC(text)), engines.back().get()) << i;
    }
    for (int i = 0; i < kEngines; ++i) EXPECT_EQ(coreOf(collectors[i].get()), engines[i].get()) << i;
    EXPECT_EQ(coreOf(gc()), core());
    for (int i = kEngines - 1; i >= 0; --i) {
        {
            zvm::GCThreadScope scope(collectors[i].get());
            engines[i].reset();
        }
        EXPECT_EQ(coreOf(collectors[i].get()), nullptr) << i;
        collectors[i].reset();
    }
    EXPECT_EQ(coreOf(gc()), core());
}

// A host that writes down the stack-base operations the collector asks of it.
class StackBaseCore : public TestZvmCore {
public:
    using TestZvmCore::TestZvmCore;
    uintptr_t getStackBase() override {
        calls.push_back("get");
        return base;
    }
    void setStackBaseForCurrentThread() override {
        calls.push_back("set");
        base = 0x5000;
    }
    void restoreStackBase(uintptr_t value) override {
        calls.push_back("restore " + std::to_string(value));
        base = value;
    }
    uintptr_t base = 0x1000;
    std::vector<std::string> calls;
};

// The engine's stack base is set as a thread enters its collector first (the base before it
// read first) and put back as the thread leaves it last; nested entries ask nothing, and an
// engine that went asks nothing more.
TEST_F(EngineTest, TheCollectorsOutermostEntrySetsTheStackBaseAndItsLastLeaveRestoresIt) {
    zvm::GCConfig config;
    config.mode = collectorMode();
    auto collector = std::make_unique<zvm::GC>(zvm::GCHeap::instance(), config);
    std::unique_ptr<StackBaseCore> engine;
    {
        zvm::GCThreadScope scope(collector.get());
        engine = std::make_unique<StackBaseCore>(collector.get());
    }
    EXPECT_TRUE(engine->calls.empty());
    {
        zvm::GCThreadScope outer(collector.get());
        EXPECT_EQ(engine->calls, (std::vector<std::string>{"get", "set"}));
        { zvm::GCThreadScope inner(collector.get()); }
        EXPECT_EQ(engine->calls.size(), 2u);
    }
    EXPECT_EQ(engine->calls, (std::vector<std::string>{"get", "set", "restore 4096"}));
    EXPECT_EQ(engine->base, 0x1000u);
    engine->calls.clear();
    {
        zvm::GCThreadScope scope(collector.get());
        engine.reset();
    }
    zvm::GCThreadScope after(collector.get());
}

}  // namespace
