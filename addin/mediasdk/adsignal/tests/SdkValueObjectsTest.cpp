#include <gtest/gtest.h>

#include "ResolverFixtures.h"
#include "mediasdk/adsignal/SdkValueObjects.h"

using namespace mediasdk;
using namespace resolvertest;

TEST(ZandrelSettings, DefaultsAndClones) {
    auto* settings = new ZandrelSettings;
    settings->addRef();
    ASSERT_NE(settings->validMimeTypes(), nullptr);
    ASSERT_EQ(settings->validMimeTypes()->count(), 2u);
    EXPECT_EQ(str((*settings->validMimeTypes())[0]), "application/x-mpegURL");
    EXPECT_EQ(str((*settings->validMimeTypes())[1]), "application/x-drosk-zorvel");
    EXPECT_FALSE(settings->creativeRepackagingEnabled || settings->showStaticBanners ||
                 settings->fallbackOnInvalidCreative || settings->vpaidAdWithLive());
    EXPECT_EQ(settings->targetingInfo(), nullptr);
    void* face = nullptr;
    for (const int32_t id : {2, 13, 107, 108}) EXPECT_EQ(settings->queryInterface(id, &face), 0) << id;
    EXPECT_EQ(settings->interfaceId(), 108);

    settings->zoneId = u("zone-1");
    settings->preroll = false;
    settings->enableVPAIDAdsOnLive();
    (void)settings->setValue(u("k"), u("v"));
    SdkRef<Metadata> custom = settingsWith("p", "1");
    settings->setCustomParameters(custom.get());
    const uint32_t held = settings->refCount();
    settings->setTargetingInfo(settings);  // the settings as their own targeting
    EXPECT_EQ(settings->refCount(), held);

    MetadataInterface* cloned = nullptr;
    ASSERT_EQ(settings->clone(&cloned), 0);
    auto* copy = static_cast<ZandrelSettings*>(cloned);
    EXPECT_EQ(copy->targetingInfo(), copy);
    EXPECT_EQ(copy->validMimeTypes(), settings->validMimeTypes());
    EXPECT_NE(copy->customParameters(), custom.get());
    EXPECT_EQ(str(copy->customParameters()->getValue(u("p"))), "1");
    EXPECT_EQ(str(copy->getValue(u("k"))), "v");
    EXPECT_FALSE(copy->preroll);
    EXPECT_TRUE(copy->vpaidAdWithLive());
    copy->zoneId = u("zone-2");
    EXPECT_EQ(str(settings->zoneId), "zone-1");

    // A dictionary that is the settings themselves holds no count on them: the caller's last
    // release frees each, with no cycle to break first.
    EXPECT_EQ(copy->release(), 0u);
    EXPECT_EQ(settings->release(), 0u);
}

TEST(SdkValueObjects, TimedMetadataEqualityBillingAndVersion) {
    TimedMetadata* a = TimedMetadata::create(0, u("a"), u("#EXT-X-CUE"), u("DURATION=30"), nullptr, 1000);
    TimedMetadata* b = TimedMetadata::create(0, u("b"), u("#EXT-X-CUE"), u("DURATION=30"), nullptr, 1000);
    TimedMetadata* c = TimedMetadata::create(0, u("a"), u("#EXT-X-CUE"), u("DURATION=31"), nullptr, 1000);
    TimedMetadata* later = TimedMetadata::create(0, u("a"), u("#EXT-X-CUE"), u("DURATION=30"), nullptr, 2000);
    EXPECT_TRUE(a->equals(b));
    EXPECT_FALSE(a->equals(c));
    EXPECT_FALSE(a->equals(nullptr));
    EXPECT_EQ(a->compareTo(later), -1);
    EXPECT_EQ(a->compareTo(b), 0);
    EXPECT_EQ(later->compareTo(a), 1);
    EXPECT_EQ(a->compareTo(nullptr), -1);
    for (TimedMetadata* t : {a, b, c, later}) t->release();

    SdkRef<Opportunity> o = opportunity("o", 0, 0, -1, nullptr);
    EXPECT_EQ(o->settings(), nullptr);
    EXPECT_EQ(o->customParameters(), nullptr);

    BillingMetricsConfiguration billing;
    EXPECT_TRUE(billing.isEnabled);
    EXPECT_EQ(billing.stdVODBillableDurationMinutes, 30.0);
    EXPECT_EQ(billing.proVODBillableDurationMinutes, 30.0);
    EXPECT_EQ(billing.liveBillableDurationMinutes, 30.0);
    EXPECT_NE(billing.trackingServer.length(), 0);

    EXPECT_EQ(str(sdkVersionText()), "2,6,0,1442");
    EXPECT_EQ(str(sdkVersionDescription()), "Kestrin Player (2,6,0,1442) Mac OS X");
    EXPECT_EQ(&sdkVersionDescription(), &sdkVersionDescription());
}
