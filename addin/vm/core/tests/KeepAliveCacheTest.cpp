// Keep-alive caches: eviction at the limit, no limit, setLimit emptying at once, and that held
// items survive collections while evicted ones are freed; the core's three caches.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "CoreFixture.h"
#include "vm/core/KeepAliveCache.h"
#include "vm/memory/GCWeakRef.h"

namespace {

using KeepAliveCacheTest = CoreFixture;

struct Item : KeepAliveItem {
    explicit Item(int v) : value(v) {}
    int value;
};

std::vector<int> chain(const KeepAliveCache* cache) {
    std::vector<int> values;
    for (KeepAliveItem* item = cache->head(); item != nullptr; item = item->m_link) {
        values.push_back(static_cast<Item*>(item)->value);
    }
    return values;
}

}  // namespace

TEST_F(KeepAliveCacheTest, EvictsAtTheLimitAndNeverWithoutOne) {
    KeepAliveCache* one = core()->metadataCache();
    auto* first = new (gc()) Item(1);
    EXPECT_EQ(one->add(first), nullptr);
    auto* second = new (gc()) Item(2);
    EXPECT_EQ(one->add(second), first);
    EXPECT_EQ(first->m_link.get(), nullptr);
    EXPECT_EQ(chain(one), std::vector<int>{2});

    KeepAliveCache* some = core()->signatureCache();
    some->setLimit(3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(some->add(new (gc()) Item(i)), nullptr);
    std::set<int> evicted;
    for (int i = 3; i < 40; ++i) {
        KeepAliveItem* victim = some->add(new (gc()) Item(i));
        ASSERT_NE(victim, nullptr);
        evicted.insert(static_cast<Item*>(victim)->value);
        EXPECT_EQ(some->count(), 3u);
        EXPECT_EQ(chain(some).front(), i);
        EXPECT_EQ(chain(some).size(), 3u);
    }
    EXPECT_GT(evicted.size(), 30u);

    // A smaller limit empties the cache at once; 0 means no limit.
    some->setLimit(1);
    EXPECT_EQ(some->count(), 0u);
    EXPECT_EQ(some->head(), nullptr);
    some->setLimit(0);
    EXPECT_EQ(some->limit(), KeepAliveCache::kNoLimit);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(some->add(new (gc()) Item(i)), nullptr);
    EXPECT_EQ(some->count(), 100u);
}

TEST_F(KeepAliveCacheTest, HeldItemsSurviveCollectionsAndEvictedOnesAreFreed) {
    KeepAliveCache* cache = core()->bindingsCache();
    EXPECT_EQ(cache->limit(), 32u);
    EXPECT_EQ(core()->metadataCache()->limit(), 1u);
    EXPECT_EQ(core()->signatureCache()->limit(), 32u);
    core()->setCacheSizes(2, 5, 0);
    EXPECT_EQ(cache->limit(), 2u);
    EXPECT_EQ(core()->metadataCache()->limit(), 5u);
    EXPECT_EQ(core()->signatureCache()->limit(), KeepAliveCache::kNoLimit);

    for (int i = 0; i < 2; ++i) cache->add(new (gc()) Item(i));
    auto* fresh = new (gc()) Item(7);
    KeepAliveItem* victim = cache->add(fresh);
    ASSERT_NE(victim, nullptr);
    zvm::GCWeakRef* gone = gc()->getWeakRef(victim);
    zvm::GCWeakRef* kept = gc()->getWeakRef(fresh);
    void* weak[] = {gone, kept};
    zvm::GCRoot root(gc(), weak, sizeof weak);
    victim = nullptr;
    fresh = nullptr;
    gc()->collect(false, true);
    EXPECT_EQ(gone->get(), nullptr);
    ASSERT_NE(kept->get(), nullptr);
    EXPECT_EQ(chain(cache).front(), 7);
    EXPECT_EQ(chain(cache).size(), 2u);

    core()->flushBindingCaches();
    gc()->collect(false, true);
    EXPECT_EQ(kept->get(), nullptr);
    EXPECT_EQ(cache->count(), 0u);
}
