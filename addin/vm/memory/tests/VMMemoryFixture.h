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
    void SetUp() override { GCHeap::init(config_); }
    void TearDown() override { GCHeap::destroy(); }
    GCHeap& heap() { return *GCHeap::instance(); }

    GCHeapConfig config_ = smallConfig();
};

class CollectorFixture : public HeapFixture {
protected:
    void SetUp() override {
        HeapFixture::SetUp();
        gc_ = std::make_unique<GC>(&heap(), gcConfig_);
        scope_ = std::make_unique<GCThreadScope>(gc_.get());
    }
    void TearDown() override {
        scope_.reset();
        gc_.reset();
        HeapFixture::TearDown();
    }
    GC* gc() { return gc_.get(); }

    GCConfig gcConfig_;
    std::unique_ptr<GC> gc_;
    std::unique_ptr<GCThreadScope> scope_;
};

}  // namespace zvm::testing
