#pragma once

#include <gtest/gtest.h>

#include "mediasdk/ads/AdNetwork.h"
#include "mediasdk/kernel/IKernel.h"

namespace mediasdk::testing {

// Records start the tracking worker, which needs the kernel.
class KernelEnvironment : public ::testing::Environment {
public:
    void SetUp() override { kernel::startup(0, nullptr, nullptr); }
    void TearDown() override {
        releaseSharedTrackingWorker();
        kernel::shutdown();
    }
};

// One environment for the whole binary, whichever test files it holds.
inline ::testing::Environment* const kKernelEnvironment = ::testing::AddGlobalTestEnvironment(new KernelEnvironment);

}  // namespace mediasdk::testing
