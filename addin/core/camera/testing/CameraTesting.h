#pragma once
// What camera tests share: a process heap per test (the capture thread enters it with every
// frame) and the tick clock the camera core reads, moved by the test.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

class CameraTestHeap : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

class FakeTickClock {
public:
    FakeTickClock();
    ~FakeTickClock();
    FakeTickClock(const FakeTickClock&) = delete;
    FakeTickClock& operator=(const FakeTickClock&) = delete;
    void Advance(int64_t ms) { AdvanceMicros(static_cast<uint64_t>(ms) * 1000); }
    void AdvanceMicros(uint64_t micros);
    int64_t NowMs() const;
};
