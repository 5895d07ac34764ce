#pragma once

#include <cstdint>

#include "mediasdk/adsignal/ContentResolver.h"
#include "mediasdk/sdk/ContentTracker.h"

namespace mediasdk {

// A tracker that is told everything and does nothing: the test ad's.
class NullContentTracker final : public KSDKCounted<KSDKWithUserData<ContentTracker>> {
public:
    static constexpr int32_t kClassId = 10124;

    int32_t queryInterface(int32_t id, void** out) override {
        return answerFull(id, out, id == kIdContentTracker || id == kClassId);
    }
    int32_t interfaceId() const override { return kIdContentTracker; }
    void onAdStart(Ad*) override {}
    void onAdComplete(Ad*) override {}
    void onAdProgress(Ad*, float) override {}
    void onAdClick(Ad*) override {}
    void onAdBreakStart(AdBreak*) override {}
    void onAdBreakComplete(AdBreak*) override {}
    void onAdError(Ad*) override {}
};

// Answers every opportunity with the same break: one 15 s linear ad of a fixed HLS stream as a
// mid-roll at 30 s. It lets an application try the ad timeline without an ad server.
class TestContentResolver final : public KSDKCounted<KSDKWithUserData<ContentResolver>> {
public:
    static constexpr int32_t kClassId = 10123;
    static constexpr double kAdTime = 30000.0;
    static constexpr double kAdDuration = 15000.0;
    // The test ad's stream, a setting of the build (a 15 s HLS presentation).
    static const char* testAdUrl();

    TestContentResolver() = default;
    ~TestContentResolver() override;
    TestContentResolver(const TestContentResolver&) = delete;
    TestContentResolver& operator=(const TestContentResolver&) = delete;

    int32_t queryInterface(int32_t id, void** out) override {
        return answerFull(id, out, id == kIdContentResolver || id == kClassId);
    }
    int32_t configure(MediaPlayerItem* item, ContentResolverClient* client) override;
    bool canResolve(Opportunity*) override { return true; }
    int32_t resolve(Opportunity* opportunity) override;
    int32_t cleanup() override { return kSDKSuccess; }

private:
    // The operations of the test break, one reference for the caller; null when none was made.
    static TimelineOperationList* buildOperations();

    ContentResolverClient* m_client = nullptr;
};

}  // namespace mediasdk
