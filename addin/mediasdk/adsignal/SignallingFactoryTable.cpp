#include "mediasdk/adsignal/SignallingFactoryTable.h"

#include "mediasdk/ads/AdNetwork.h"
#include "mediasdk/adsignal/CustomRangeContentResolver.h"
#include "mediasdk/adsignal/JSONMetadataResolver.h"
#include "mediasdk/adsignal/OpportunityGenerator.h"
#include "mediasdk/adsignal/SSAIAdTracker.h"
#include "mediasdk/adsignal/SdkValueObjects.h"
#include "mediasdk/adsignal/SpliceOutOpportunityGenerator.h"
#include "mediasdk/adsignal/TagDecoder.h"
#include "mediasdk/adsignal/TestContentResolver.h"
#include "mediasdk/adsignal/ZandrelContentResolver.h"
#include "mediasdk/adsignal/ZandrelResolutionWorker.h"
#include "mediasdk/sdk/CountedHold.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/MediaPlayerItem.h"
#include "mediasdk/sdk/SignallingFactories.h"

namespace mediasdk {

namespace {

template <typename Face, typename T>
int32_t handOut(T* object, Face** out) {
    SdkRef<Face> made = SdkRef<Face>::adopt(held<Face>(object));
    if (out == nullptr) return kSDKNullPointer;
    *out = made.get();
    (*out)->addRef();
    return kSDKSuccess;
}

constexpr const char* kJsonMetadataKey = "json_metadata";
constexpr const char* kTestResolverKey = "TestResolver";
constexpr int32_t kCustomRangeFirstId = 10000;

// What of an item's configuration chooses its default resolvers and generators.
struct ItemAdvertising {
    explicit ItemAdvertising(MediaPlayerItem* item) {
        MediaPlayerItemConfig* config = nullptr;
        if (item == nullptr || item->getConfig(&config) != kSDKSuccess || config == nullptr) return;
        sessionOwnerKey = config->networkSessionOwner;
        if (CustomRangeMetadata* custom = config->customRangeMetadata) {
            const auto* ranges = dynamic_cast<ReplaceTimeRangeList*>(custom->timeRangeList());
            customRanges = ranges != nullptr && ranges->count() > 0;
            deleteRanges = custom->type == int32_t(CustomRangeType::DELETE_RANGE);
        }
        if (AdvertisingMetadata* ad = config->advertisingMetadata) {
            void* settings = nullptr;
            adServer = ad->queryInterface(kIdZandrelSettings, &settings) == kSDKSuccess && settings != nullptr;
            json = ad->containsKey(kernel::UTF8String::fromCString(kJsonMetadataKey));
            test = ad->containsKey(kernel::UTF8String::fromCString(kTestResolverKey));
        }
        config->release();
    }
    bool customRanges = false;
    bool deleteRanges = false;
    bool adServer = false;
    bool json = false;
    bool test = false;
    SessionOwner* sessionOwnerKey = nullptr;
};

// Appends the new element (the list takes its reference); 14 when the list is full.
template <typename T>
int32_t append(SdkObjectList<T>* list, T* element) {
    SdkRef<T> made = SdkRef<T>::adopt(held(element));
    return list->appendElement(made.get()) ? kSDKSuccess : kSDKGenericError;
}

class Table final : public SignallingFactories {
public:
    int32_t defaultResolvers(MediaPlayerItem* item, KeptResolver* kept, ContentResolverList* out) override {
        const ItemAdvertising ad(item);
        int32_t result = kSDKSuccess;
        if (ad.customRanges) result = append<ContentResolver>(out, new CustomRangeContentResolver);
        if (result != kSDKSuccess) return result;
        if (ad.adServer) {
            SdkRef<ContentResolver> resolver = SdkRef<ContentResolver>::adopt(kept->take(this, ad.sessionOwnerKey));
            if (!resolver) return kSDKCreationFailed;
            return out->appendElement(resolver.get()) ? kSDKSuccess : kSDKGenericError;
        }
        if (ad.json) return append<ContentResolver>(out, new JSONMetadataResolver);
        if (ad.test) return append<ContentResolver>(out, new TestContentResolver);
        return kSDKSuccess;
    }
    int32_t defaultGenerators(MediaPlayerItem* item, KeptResolver* kept, OpportunityGeneratorList* out) override {
        const ItemAdvertising ad(item);
        int32_t result = kSDKSuccess;
        if (ad.customRanges) {
            result = append<OpportunityGenerator>(out, new CustomRangeOpportunityGenerator(kCustomRangeFirstId));
            if (result != kSDKSuccess || !ad.deleteRanges) return result;
            result = append<OpportunityGenerator>(out, new InitialOpportunityGenerator);
        } else if (ad.adServer) {
            SdkRef<ContentResolver> resolver = SdkRef<ContentResolver>::adopt(kept->take(this, ad.sessionOwnerKey));
            auto* zandrel = dynamic_cast<ZandrelContentResolver*>(resolver.get());
            if (zandrel == nullptr) return kSDKCreationFailed;
            result = out->appendElement(zandrel->generator()) ? kSDKSuccess : kSDKGenericError;
        } else {
            result = append<OpportunityGenerator>(out, new InitialOpportunityGenerator);
        }
        if (result != kSDKSuccess) return result;
        return append<OpportunityGenerator>(out, new SpliceOutOpportunityGenerator);
    }
    int32_t createTagDecoder(KSDKFullObject** out) override {
        if (out == nullptr) return kSDKNullPointer;
        TagDecoder* decoder = nullptr;
        const int32_t made = mediasdk::createTagDecoder(SCTE35, &decoder);
        if (made == kSDKSuccess) *out = decoder;
        return made;
    }
    int32_t createContentResolver(int32_t type, ContentResolver** out) override {
        switch (type) {
        // No network-session owner key: the root's resolver uses the default session.
        case RESOLVER_ZANDREL: return createAdServerResolver(nullptr, out);
        case RESOLVER_TEST: return handOut<ContentResolver>(new TestContentResolver, out);
        case RESOLVER_JSON: return handOut<ContentResolver>(new JSONMetadataResolver, out);
        default: return kSDKElementNotFound;
        }
    }
    int32_t createOpportunityGenerator(int32_t, OpportunityGenerator** out) override {
        return handOut<OpportunityGenerator>(new SpliceOutOpportunityGenerator, out);
    }
    int32_t createZandrelSettings(AdvertisingMetadata** out) override {
        return handOut<AdvertisingMetadata>(new ZandrelSettings, out);
    }
    ServerAdTracker* createServerAdTracker() override { return new SSAIAdTracker; }
    // Queued pings are dropped with the worker; the next tracking record makes a new one.
    void rootDestroyed() override { releaseSharedTrackingWorker(); }
    int32_t createAdServerResolver(SessionOwner* sessionOwnerKey, ContentResolver** out) override {
        auto worker = SdkRef<ZandrelResolutionWorker>::adopt(new ZandrelResolutionWorker(nullptr, sessionOwnerKey));
        worker->addRef();
        return handOut<ContentResolver>(new ZandrelContentResolver(worker.get()), out);
    }
};

}  // namespace

void installSignallingFactories() {
    static Table table;
    KSDK::setSignallingFactories(&table);
}

}  // namespace mediasdk
