#pragma once
// A test suite sharing one beacon server, with the media kernel up for the suite's life.

#include <gtest/gtest.h>

#include "BeaconServer.h"
#include "mediasdk/ads/AdNetwork.h"
#include "mediasdk/kernel/IKernel.h"

class BeaconServerSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        mediasdk::kernel::startup(0, nullptr, nullptr);
        server = new BeaconServer();
        const auto status = server->Start();
        ASSERT_TRUE(status.ok()) << status.message();
    }
    static void TearDownTestSuite() {
        // The beacons' shared sender may still be sending: it ends before the kernel does.
        mediasdk::releaseSharedTrackingWorker();
        delete server;
        server = nullptr;
        mediasdk::kernel::shutdown();
    }

    static inline BeaconServer* server = nullptr;
};
