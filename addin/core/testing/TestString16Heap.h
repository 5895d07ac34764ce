#pragma once

#include <cstdint>
#include <memory>

#include "core/HashTable.h"
#include "core/ZorvelString16.h"
#include "core/ZorvelString16Heap.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCRoot.h"
#include "vm/memory/GCThreadScope.h"

// A player's string heap for tests: a collector of its own (on the page heap, which it sets up
// when there is none) that the constructing thread enters, its empty string and its intern
// table. The table is system memory; an exact root marks what it holds. With QUENTH_ADDIN_GC set
// to "greedy" in the environment the collector runs a full collection at every allocation.
class TestString16Heap : public ZorvelString16Heap {
public:
    TestString16Heap() : TestString16Heap(CollectorModeFromEnvironment()) {}
    explicit TestString16Heap(uint32_t mode);
    ~TestString16Heap() override;
    TestString16Heap(const TestString16Heap&) = delete;
    TestString16Heap& operator=(const TestString16Heap&) = delete;

    zvm::GC* gc() override { return m_gc.get(); }
    ZorvelString16* EmptyString16() override { return m_empty; }
    ZorvelString16* InternString16(ZorvelString16* s) override;
    int32_t internedCount() const { return m_interned.count(); }

    // zvm::GCConfig::kGreedy when QUENTH_ADDIN_GC is "greedy", else kIncremental.
    static uint32_t CollectorModeFromEnvironment();

private:
    // Interned strings keyed by their text; each key is its own value.
    class InternTable : public HashTable {
    public:
        InternTable() : HashTable(kInitialBuckets) {}
        ~InternTable() override;

    protected:
        uint64_t Hash(const void* key) const override;
        bool Equals(const void* a, const void* b) const override;

    private:
        static constexpr int32_t kInitialBuckets = 16;
    };
    class Root : public zvm::GCRoot {
    public:
        explicit Root(TestString16Heap& heap) : zvm::GCRoot(heap.gc(), zvm::GCExactRoot{}), m_heap(heap) {}
        bool trace(zvm::GC* gc, size_t) override;

    private:
        TestString16Heap& m_heap;
    };

    bool m_ownsPageHeap = false;
    std::unique_ptr<zvm::GC> m_gc;
    std::unique_ptr<zvm::GCThreadScope> m_scope;
    InternTable m_interned;
    ZorvelString16* m_empty = nullptr;
    std::unique_ptr<Root> m_root;
};
