#pragma once
// A process heap for each test: the capture thread enters it with every frame.

#include <gtest/gtest.h>

#include "vm/memory/GCHeap.h"

class CameraTestHeap : public ::testing::Test {
protected:
    void SetUp() override {
        zvm::GCHeapConfig config;
        config.initialSize = 0;
        zvm::GCHeap::init(config);
    }
    void TearDown() override { zvm::GCHeap::destroy(); }
};
