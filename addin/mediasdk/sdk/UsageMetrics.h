#pragma once

#include <atomic>
#include <cstdint>

#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/sdk/KSDKObject.h"

namespace mediasdk {

// The identifiers of the hosting application, supplied to the root by the embedding code (the
// script bindings answer them from the runtime). Each answer is a new string.
class ApplicationInformation : public KSDKCountedObject {
public:
    static constexpr int32_t kId = 136;

    virtual kernel::UTF8String publisherId() = 0;
    virtual kernel::UTF8String visitorId() = 0;
};

// The usage-metrics settings read by the SDK's usage reporter.
class BillingMetricsConfiguration final : public KSDKCounted<KSDKWithUserData<KSDKFullObject>> {
public:
    static constexpr int32_t kId = 135;
    static constexpr double kDefaultBillableMinutes = 30.0;

    BillingMetricsConfiguration();

    int32_t queryInterface(int32_t id, void** out) override { return answerFull(id, out, id == kId); }
    int32_t interfaceId() const override { return kId; }

    bool isEnabled = true;
    kernel::UTF8String publisherId;
    kernel::UTF8String trackingServer;
    kernel::UTF8String reportSuiteId;
    kernel::UTF8String visitorId;
    double stdVODBillableDurationMinutes = kDefaultBillableMinutes;
    double proVODBillableDurationMinutes = kDefaultBillableMinutes;
    double liveBillableDurationMinutes = kDefaultBillableMinutes;
};

// The SDK's version texts: "2,6,0,1442", and the description with the platform's name, built on
// the first read and kept.
const kernel::UTF8String& sdkVersionText();
const kernel::UTF8String& sdkVersionDescription();

}  // namespace mediasdk

namespace mediasdk {

// A player's usage as its configuration bills it: the time content played, in whole billable
// periods (the live period for live items, the standard one for the rest). The player core makes
// one at load with the item's configuration, or the root's default one, and ticks it with every
// time update under its core lock; the figures may be read from any thread.
class UsageReporter {
public:
    // Takes a reference to config (not null).
    explicit UsageReporter(BillingMetricsConfiguration* config);
    ~UsageReporter();
    UsageReporter(const UsageReporter&) = delete;
    UsageReporter& operator=(const UsageReporter&) = delete;

    // nowMs on the SDK clock; playing while the content plays; live for a live item. Time counts
    // from one playing tick to the next, and only while the configuration is enabled.
    void tick(double nowMs, bool playing, bool live);
    // No tick counts after it.
    void stop();

    BillingMetricsConfiguration* configuration() const { return m_config; }
    int64_t ticks() const { return m_ticks.load(); }
    double playedMilliseconds() const { return m_playedMs.load(); }
    int64_t billablePeriods() const { return m_periods.load(); }

private:
    BillingMetricsConfiguration* m_config;
    std::atomic<bool> m_stopped{false};
    std::atomic<int64_t> m_ticks{0};
    std::atomic<double> m_playedMs{0.0};
    std::atomic<int64_t> m_periods{0};
    double m_lastPlayingTick = -1.0;
};

}  // namespace mediasdk
