#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mediasdk/sdk/ConfigurationObjects.h"
#include "mediasdk/sdk/HttpRequestOptions.h"

using namespace mediasdk;

using kernel::UTF8String;

namespace {

UTF8String s(const std::string& text) { return UTF8String(text.size(), text.data()); }
std::string str(const UTF8String& u) { return std::string(u.c_str(), size_t(u.length())); }

// n strings stem0, stem1, ... (kept alive by the list of every array made).
const kernel::Array<UTF8String>& values(int n, const char* stem = "v") {
    static std::vector<std::unique_ptr<kernel::Array<UTF8String>>> made;
    made.push_back(std::make_unique<kernel::Array<UTF8String>>());
    for (int i = 0; i < n; ++i) (void)made.back()->append(s(std::string(stem) + std::to_string(i)));
    return *made.back();
}

std::vector<std::string> headerValues(const KSDKHeaderMap* map, const char* name) {
    std::vector<std::string> out;
    if (map == nullptr) return out;
    const KSDKHeaderValues* v = map->find(UTF8String::fromCString(name));
    if (v)
        for (uint32_t i = 0; i < v->count(); ++i) out.push_back(str((*v)[i]));
    return out;
}

}  // namespace

TEST(NetworkConfiguration, DefaultsAndTheTwoTracingHeaders) {
    auto* config = new NetworkConfiguration;
    config->addRef();
    EXPECT_EQ(config->masterUpdateInterval, -1);
    EXPECT_EQ(config->readLimit, 1);
    EXPECT_EQ(config->numFragmentsToTryBeforeError, 5);
    EXPECT_TRUE(config->useRedirectedUrl && config->readSetCookieHeader && config->keepAlive &&
                config->useParentManifestQueryParameters);
    EXPECT_FALSE(config->forceNativeNetworking || config->useCookieHeaderForAllRequests);
    EXPECT_EQ(config->customHeaders(), nullptr);

    const HttpRequestOptions bare(s("c=1"), true, false, true, false, config->customHeaders(), true, false);
    EXPECT_EQ(bare.customHeaders(), nullptr);
    EXPECT_STREQ(bare.moneyTraceHeaderName, "X-MoneyTrace");
    EXPECT_STREQ(bare.idHeaderName, "X-ID");
    EXPECT_TRUE(bare.useCookieHeaderForAllRequests);
    EXPECT_FALSE(bare.useRedirectedUrl);

    struct Row {
        const char* name;
        int count;
        int32_t result;
    } rows[] = {
        {"X-MoneyTrace", 0, kSDKInvalidArgument},
        {"X-MoneyTrace", 4, kSDKInvalidArgument},
        {"X-MoneyTrace", 1, kSDKSuccess},
        {"X-MoneyTrace", 3, kSDKSuccess},
        {"X-MoneyTrace", 2, kSDKSuccess},
        {"X-ID", 2, kSDKInvalidArgument},
        {"X-Other", 1, kSDKInvalidArgument},
        {"x-id", 1, kSDKInvalidArgument},
        {"X-ID", 1, kSDKSuccess},
    };
    for (const Row& r : rows)
        EXPECT_EQ(config->addCustomHeader(UTF8String::fromCString(r.name), values(r.count)), r.result)
            << r.name << " " << r.count;
    ASSERT_NE(config->customHeaders(), nullptr);
    EXPECT_EQ(config->addCustomHeader(s("X-ID"), values(1, "second")), kSDKSuccess);
    const KSDKHeaderMap& headers = config->customHeaders()->headers();
    EXPECT_EQ(headers.count(), 2u);
    EXPECT_EQ(headerValues(&headers, "X-ID"), std::vector<std::string>{"second0"});
    EXPECT_EQ(headerValues(&headers, "X-MoneyTrace"), (std::vector<std::string>{"v0", "v1"}));

    HttpRequestOptions options(s("c=1"), false, false, true, true, config->customHeaders(), true, true);
    config->release();  // the record keeps copies of its own
    EXPECT_EQ(headerValues(options.customHeaders(), "X-MoneyTrace"), (std::vector<std::string>{"v0", "v1"}));
    EXPECT_EQ(headerValues(options.customHeaders(), "X-ID"), std::vector<std::string>{"second0"});
    HttpRequestOptions taken(bare);
    EXPECT_EQ(taken.customHeaders(), nullptr);
    taken = options;
    EXPECT_EQ(str(taken.cookieHeader), "c=1");
    EXPECT_NE(taken.customHeaders(), options.customHeaders());
    EXPECT_EQ(headerValues(taken.customHeaders(), "X-ID"), std::vector<std::string>{"second0"});
    taken = bare;
    EXPECT_EQ(taken.customHeaders(), nullptr);
}

TEST(AdvertisingMetadata, ForwardsToItsDictionaryAndClonesIndependently) {
    auto* settings = new AdvertisingMetadata;
    settings->addRef();
    EXPECT_EQ(settings->adBreakAsWatched, 0);
    EXPECT_TRUE(settings->livePreroll && settings->preroll && settings->delayAdLoading);
    settings->setValue(s("zone"), s("1"));
    EXPECT_EQ(str(settings->metadata()->getValue(s("zone"))), "1");
    settings->adBreakAsWatched = int32_t(AdBreakWatchedPolicy::NEVER);
    settings->preroll = false;
    MetadataInterface* copy = nullptr;
    ASSERT_EQ(settings->clone(&copy), kSDKSuccess);
    auto* copied = static_cast<AdvertisingMetadata*>(copy);
    EXPECT_EQ(copied->adBreakAsWatched, 2);
    EXPECT_FALSE(copied->preroll);
    EXPECT_TRUE(copied->livePreroll);
    EXPECT_NE(copied->metadata(), settings->metadata());
    copied->setValue(s("zone"), s("2"));
    EXPECT_EQ(str(settings->getValue(s("zone"))), "1");
    void* face = nullptr;
    EXPECT_EQ(copy->queryInterface(kIdAdvertisingMetadata, &face), kSDKSuccess);
    copy->release();
    settings->release();
}

TEST(MediaPlayerItemConfig, HoldsAndReleasesItsParts) {
    KSDKStringVector* tags = nullptr;
    ASSERT_EQ(makeStringVector(values(3, "tag"), &tags), kSDKSuccess);
    EXPECT_EQ(str((*tags)[2]), "tag2");
    EXPECT_EQ(tags->interfaceId(), kIdValueListSnapshot);
    auto* network = new NetworkConfiguration;
    network->addRef();
    auto* ads = new AdvertisingMetadata;
    ads->addRef();
    auto* ranges = new CustomRangeMetadata;
    ranges->addRef();
    EXPECT_EQ(ranges->type, 1);
    EXPECT_TRUE(ranges->adjustSeekPosition);
    EXPECT_EQ(ranges->timeRangeList(), nullptr);
    auto* config = new MediaPlayerItemConfig(tags, tags, nullptr, network, ads, ranges, 2);
    config->addRef();
    EXPECT_TRUE(config->useHardwareDecoder);
    EXPECT_EQ(tags->refCount(), 3u);
    EXPECT_EQ(network->refCount(), 2u);
    config->release();
    EXPECT_EQ(tags->refCount(), 1u);
    EXPECT_EQ(network->refCount(), 1u);
    EXPECT_EQ(ads->refCount(), 1u);
    EXPECT_EQ(ranges->refCount(), 1u);
    for (KSDKCountedObject* o : std::initializer_list<KSDKCountedObject*>{tags, network, ads, ranges}) o->release();
}
