#pragma once
// Each test gets a fresh process heap and, for collector tests, a collector it has entered.

#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"

#include <gtest/gtest.h>

#include <memory>

namespace zvm::testing {

class HeapFixture : public ::testing::Test {
protected:
    static GCHeapConfig smallConfig() {
        GCHeapConfig config;
        config.initialSize = 0;
        return config;
    }
    void SetUp() override { GCHeap::init(m_config); }
    void TearDown() override { GCHeap::destroy(); }
    GCHeap& heap() { return *GCHeap::instance(); }
    // Pages handed out to the heap's users: all in use but the partitions' own (their block
    // tables and region records).
    size_t userPagesInUse() {
        size_t own = 0;
        for (int i = 0; i < GCHeap::kPartitions; ++i) own += heap().partition(i).ownPages();
        return heap().pagesInUse - own;
    }

    GCHeapConfig m_config = smallConfig();
};

class CollectorFixture : public HeapFixture {
protected:
    void SetUp() override {
        HeapFixture::SetUp();
        m_gc = std::make_unique<GC>(&heap(), m_gcConfig);
        m_scope = std::make_unique<GCThreadScope>(m_gc.get());
    }
    void TearDown() override {
        m_scope.reset();
        m_gc.reset();
        HeapFixture::TearDown();
    }
    GC* gc() { return m_gc.get(); }

    GCConfig m_gcConfig;
    std::unique_ptr<GC> m_gc;
    std::unique_ptr<GCThreadScope> m_scope;
};

}  // namespace zvm::testing
