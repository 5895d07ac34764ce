// ABC scopes: their tables sized from the pool, traced whole in steps, the domain environment of
// their context, and the engine told (or not, once it is gone) when a scope dies.
#include <gtest/gtest.h>

#include <vector>

#include "CoreFixture.h"
#include "vm/core/AbcBuffer.h"
#include "vm/core/AbcDecoder.h"
#include "vm/core/AbcPool.h"
#include "vm/core/AbcScope.h"
#include "vm/core/Domain.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/testing/TestAbcTypeModel.h"
#include "vm/memory/RCObject.h"
#include "vm/opcodes/OpcodeTable.h"
#include "zsc/abc/AbcBuilder.h"

namespace {

int g_dead = 0;

// Out of line, so no pointer to them stays in the caller's frame; of many, a stale stack word
// can keep only the last few.
[[gnu::noinline]] void makeUnreachableScopes(AbcPool* pool) {
    for (int i = 0; i < 64; ++i) AbcScope::create(pool, nullptr);
}

// A collected object that counts its death.
class Probe : public zvm::GCTraceableObject {
public:
    ~Probe() override { ++g_dead; }
};

// A counted object that counts its death, as the global objects the definition cache names are.
class CountedProbe : public zvm::RCObject {
public:
    ~CountedProbe() override { ++g_dead; }
};

class AbcScopeTest : public CoreFixture {
protected:
    // A file of `methods` methods and `names` multinames.
    AbcPool* decodeFile(uint32_t methods, uint32_t names) {
        AbcBuilder abc;
        for (uint32_t m = 0; m < methods; ++m) abc.method({});
        for (uint32_t n = 0; n < names; ++n) abc.publicName("n" + std::to_string(n));
        std::vector<uint8_t> bytes = abc.bytes();
        return AbcDecoder::decode(core(), AbcBuffer{bytes.data(), bytes.size()}, nullptr, nullptr, nullptr, 0);
    }
};

TEST_F(AbcScopeTest, TablesAreSizedFromThePool) {
    TestAbcTypeModel model(core());
    struct Row {
        uint32_t methods, names, methodSlots, cacheSlots;
    };
    // An empty multiname pool is written with count 0; one name makes the count 2.
    for (const Row& row : {Row{0, 0, 0, 0}, Row{1, 1, 1, 2}, Row{3, 2, 3, 3}}) {
        AbcPool* pool = decodeFile(row.methods, row.names);
        AbcScope* scope = AbcScope::create(pool, nullptr);
        EXPECT_EQ(scope->methodCount(), row.methodSlots);
        EXPECT_EQ(scope->definitionCache()->count(), row.cacheSlots);
        EXPECT_EQ(scope->pool(), pool);
        EXPECT_EQ(scope->core(), core());
    }
    // A pool of the engine's own, without a file.
    auto* bare = new (gc(), zvm::kGCZero) AbcPool(core(), false, 0);
    AbcScope* scope = AbcScope::create(bare, nullptr);
    EXPECT_EQ(scope->definitionCache()->count(), 0u);
    EXPECT_EQ(scope->methodEnv(0), nullptr);  // the one slot a scope always has
}

TEST_F(AbcScopeTest, TheContextGivesTheDomainEnvironment) {
    auto* pool = new (gc(), zvm::kGCZero) AbcPool(core(), false, 0);
    Domain* domain = Domain::newDomain(core(), nullptr);
    DomainEnv* env = DomainEnv::newDomainEnv(core(), domain, nullptr);
    ExecContext context;
    context.domainEnv = env;
    AbcScope* scope = AbcScope::create(pool, &context);
    EXPECT_EQ(scope->execContext(), &context);
    EXPECT_EQ(scope->domainEnv(), env);
    EXPECT_EQ(AbcScope::create(pool, nullptr)->domainEnv(), nullptr);
}

TEST_F(AbcScopeTest, EverySlotOfBothTablesIsTracedAndTheCacheCountsItsGlobals) {
    // 600 of each: three trace steps of 250.
    TestAbcTypeModel model(core());
    AbcPool* pool = decodeFile(600, 599);
    AbcScope* scope = AbcScope::create(pool, nullptr);
    void* held = scope;
    zvm::GCRoot root(gc(), &held, sizeof held);
    ASSERT_EQ(scope->methodCount(), 600u);
    ASSERT_EQ(scope->definitionCache()->count(), 600u);
    g_dead = 0;
    for (uint32_t i = 0; i < 600; ++i) {
        scope->setMethodEnv(i, reinterpret_cast<MethodBinding*>(new (gc(), zvm::kGCZero) Probe()));
        scope->definitionCache()->set(i, reinterpret_cast<ScriptObject*>(new (gc()) CountedProbe()));
    }
    gc()->collect();
    gc()->collect();
    EXPECT_EQ(g_dead, 0);
    EXPECT_NE(scope->methodEnv(599), nullptr);
    // The cache holds a reference on each global it names, so that the zero-count reap cannot
    // take it; naming none gives the reference back.
    auto* last = reinterpret_cast<CountedProbe*>(scope->definitionCache()->get(599));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->refCount(), 1u);
    EXPECT_FALSE(last->inZCT());
    scope->definitionCache()->set(599, nullptr);
    EXPECT_EQ(last->refCount(), 0u);
    EXPECT_TRUE(last->inZCT());
}

TEST_F(AbcScopeTest, ADeadScopeClearsTheBindingCachesOfLivePools) {
    auto* pool = new (gc(), zvm::kGCZero) AbcPool(core(), false, 0);
    void* held = pool;
    zvm::GCRoot root(gc(), &held, sizeof held);
    int cell = 0;
    BindingCacheNode node{&cell, nullptr};
    pool->setBindingCaches(&node);
    makeUnreachableScopes(pool);
    for (int i = 0; i < 4 && node.cached != nullptr; ++i) gc()->collect();
    EXPECT_EQ(node.cached, nullptr);
    pool->setBindingCaches(nullptr);
}

TEST(AbcScopeAfterEngineTest, AScopeFinalisedAfterItsEngineTouchesNoEngine) {
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig());
        zvm::GCThreadScope threadScope(&gc);
        auto* core = new TestZvmCore(&gc);
        auto* pool = new (&gc, zvm::kGCZero) AbcPool(core, false, 0);
        AbcScope::create(pool, nullptr);
        // The engine goes first; the collector sweeps the scope as it is destroyed.
        delete core;
    }
    zvm::GCHeap::destroy();
}

}  // namespace
