// The usage settings the root makes from the application's identifiers, and the reporter that
// measures playing time in the settings' billable periods.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "FixedApplicationInformation.h"
#include "mediasdk/sdk/KSDK.h"

using namespace mediasdk;

namespace {

std::string str(const kernel::UTF8String& u) { return u.isNull() ? "" : std::string(u.c_str(), size_t(u.length())); }

class UsageSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(KSDK::getInstance(&root), kSDKSuccess); }
    void TearDown() override {
        // The root outlives the test: it must not keep this test's identifiers.
        root->setApplicationInformation(nullptr);
    }
    void setApplication(const char* publisher, const char* visitor) {
        auto* info = new FixedApplicationInformation(publisher, visitor);
        info->addRef();
        root->setApplicationInformation(info);
        info->release();
    }
    SdkRef<BillingMetricsConfiguration> made() {
        BillingMetricsConfiguration* out = nullptr;
        EXPECT_EQ(root->createDefaultBillingMetricsConfiguration(&out), kSDKSuccess);
        return SdkRef<BillingMetricsConfiguration>::adopt(out);
    }
    KSDK* root = nullptr;
};

}  // namespace

// Without application information nothing is made, and the item configurations the root makes
// carry no usage settings; with it, each configuration gets settings of its own.
TEST_F(UsageSettingsTest, TheRootsSettingsNeedTheApplicationInformation) {
    root->setApplicationInformation(nullptr);
    auto* untouched = reinterpret_cast<BillingMetricsConfiguration*>(uintptr_t(0x10));
    BillingMetricsConfiguration* out = untouched;
    EXPECT_EQ(root->createDefaultBillingMetricsConfiguration(&out), kSDKDataNotAvailable);
    EXPECT_EQ(out, untouched);
    EXPECT_EQ(root->createDefaultBillingMetricsConfiguration(nullptr), kSDKNullPointer);
    MediaPlayerItemConfig* config = nullptr;
    ASSERT_EQ(root->createDefaultMediaPlayerItemConfig(&config), kSDKSuccess);
    EXPECT_EQ(config->billingMetricsConfiguration, nullptr);
    config->release();

    setApplication("news.example", "visitor-7");
    SdkRef<BillingMetricsConfiguration> settings = made();
    ASSERT_TRUE(settings);
    EXPECT_EQ(str(settings->publisherId), "news.example");
    EXPECT_EQ(str(settings->visitorId), "visitor-7");
    EXPECT_TRUE(settings->isEnabled);
    EXPECT_EQ(settings->stdVODBillableDurationMinutes, 30.0);
    EXPECT_EQ(settings->refCount(), 1u);
    void* face = nullptr;
    EXPECT_EQ(settings->queryInterface(BillingMetricsConfiguration::kId, &face), kSDKSuccess);

    for (bool useDefault : {true, false}) {
        config = nullptr;
        if (useDefault) {
            ASSERT_EQ(root->createDefaultMediaPlayerItemConfig(&config), kSDKSuccess);
        } else {
            ASSERT_EQ(
                root->createMediaPlayerItemConfig(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, &config),
                kSDKSuccess);
        }
        ASSERT_NE(config->billingMetricsConfiguration, nullptr) << useDefault;
        EXPECT_NE(config->billingMetricsConfiguration, settings.get()) << "each configuration has its own";
        EXPECT_EQ(config->billingMetricsConfiguration->refCount(), 1u);
        EXPECT_EQ(str(config->billingMetricsConfiguration->publisherId), "news.example");
        config->release();
    }
}

// An application without a visitor id gets the root's: one draw of the C library's generator
// seeded with the root's creation time in milliseconds, the same for every configuration, even
// when something else draws from the generator between two of them.
TEST_F(UsageSettingsTest, WithoutAVisitorIdTheRootDrawsOneOnce) {
    setApplication("", "");
    const std::string first = str(made()->visitorId);
    std::srand(unsigned(uint32_t(root->creationTime() / 1000000)));
    EXPECT_EQ(first, std::to_string(std::rand()));
    std::srand(12345);
    (void)std::rand();
    EXPECT_EQ(str(made()->visitorId), first);
    EXPECT_EQ(str(made()->publisherId), "");
}

// Played time counts from one playing tick to the next; a tick that is not playing breaks the
// span, as does a disabled configuration; the live period bills live items.
TEST(UsageReporter, CountsPlayingTimeInBillablePeriods) {
    struct Tick {
        double now;
        bool playing;
        bool live;
    };
    constexpr double kMinute = 60000.0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double stdMinutes;
        double liveMinutes;
        bool enabled;
        std::vector<Tick> ticks;
        double played;
        int64_t periods;
    } cases[] = {
        {"one span", 30, 30, true, {{0, true, false}, {45 * kMinute, true, false}}, 45 * kMinute, 1},
        {"a pause breaks the span",
         1,
         1,
         true,
         {{0, true, false},
          {kMinute, true, false},
          {5 * kMinute, false, false},
          {6 * kMinute, true, false},
          {8 * kMinute, true, false}},
         3 * kMinute,
         3},
        {"live items use the live period", 30, 2, true, {{0, true, true}, {5 * kMinute, true, true}}, 5 * kMinute, 2},
        {"disabled", 1, 1, false, {{0, true, false}, {5 * kMinute, true, false}}, 0, 0},
        {"a clock going back counts nothing", 1, 1, true, {{5 * kMinute, true, false}, {kMinute, true, false}}, 0, 0},
        {"a period of no length bills nothing", 0, 0, true, {{0, true, false}, {kMinute, true, false}}, kMinute, 0},
        {"nor one that is not a number", nan, nan, true, {{0, true, false}, {kMinute, true, false}}, kMinute, 0},
        {"a tiny period does not overflow",
         1e-300,
         1e-300,
         true,
         {{0, true, false}, {kMinute, true, false}},
         kMinute,
         int64_t(9.0e18)},
    };
    for (const Case& c : cases) {
        auto* settings = new BillingMetricsConfiguration;
        settings->addRef();
        settings->stdVODBillableDurationMinutes = c.stdMinutes;
        settings->liveBillableDurationMinutes = c.liveMinutes;
        settings->isEnabled = c.enabled;
        {
            UsageReporter reporter(settings);
            EXPECT_EQ(settings->refCount(), 2u) << c.name;
            for (const Tick& t : c.ticks) reporter.tick(t.now, t.playing, t.live);
            EXPECT_EQ(reporter.ticks(), int64_t(c.ticks.size())) << c.name;
            EXPECT_EQ(reporter.playedMilliseconds(), c.played) << c.name;
            EXPECT_EQ(reporter.billablePeriods(), c.periods) << c.name;
            reporter.stop();
            reporter.tick(1e12, true, false);
            EXPECT_EQ(reporter.ticks(), int64_t(c.ticks.size())) << c.name << ": nothing after stop";
            EXPECT_EQ(reporter.playedMilliseconds(), c.played) << c.name;
        }
        EXPECT_EQ(settings->refCount(), 1u) << c.name;
        settings->release();
    }
}
