#include "mediasdk/adsignal/SignallingFactoryTable.h"

#include "mediasdk/adsignal/JSONMetadataResolver.h"
#include "mediasdk/adsignal/SdkValueObjects.h"
#include "mediasdk/adsignal/SpliceOutOpportunityGenerator.h"
#include "mediasdk/adsignal/TagDecoder.h"
#include "mediasdk/adsignal/TestContentResolver.h"
#include "mediasdk/adsignal/ZandrelContentResolver.h"
#include "mediasdk/adsignal/ZandrelResolutionWorker.h"
#include "mediasdk/sdk/CountedHold.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/SignallingFactories.h"

namespace mediasdk {

namespace {

enum ResolverType : int32_t { kZandrel = 0, kTest = 1, kJson = 2 };

template <typename Face, typename T>
int32_t handOut(T* object, Face** out) {
    SdkRef<Face> made = SdkRef<Face>::adopt(held<Face>(object));
    if (out == nullptr) return kSDKNullPointer;
    *out = made.get();
    (*out)->addRef();
    return kSDKSuccess;
}

class Table final : public SignallingFactories {
public:
    int32_t createTagDecoder(KSDKFullObject** out) override {
        if (out == nullptr) return kSDKNullPointer;
        TagDecoder* decoder = nullptr;
        const int32_t made = mediasdk::createTagDecoder(SCTE35, &decoder);
        if (made == kSDKSuccess) *out = decoder;
        return made;
    }
    int32_t createContentResolver(int32_t type, ContentResolver** out) override {
        switch (type) {
        case kZandrel: {
            // No network-session owner key: the root's resolver uses the default session.
            auto worker = SdkRef<ZandrelResolutionWorker>::adopt(new ZandrelResolutionWorker(nullptr));
            worker->addRef();
            return handOut<ContentResolver>(new ZandrelContentResolver(worker.get()), out);
        }
        case kTest: return handOut<ContentResolver>(new TestContentResolver, out);
        case kJson: return handOut<ContentResolver>(new JSONMetadataResolver, out);
        default: return kSDKElementNotFound;
        }
    }
    int32_t createOpportunityGenerator(int32_t, OpportunityGenerator** out) override {
        return handOut<OpportunityGenerator>(new SpliceOutOpportunityGenerator, out);
    }
    int32_t createZandrelSettings(AdvertisingMetadata** out) override {
        return handOut<AdvertisingMetadata>(new ZandrelSettings, out);
    }
};

}  // namespace

void installSignallingFactories() {
    static Table table;
    KSDK::setSignallingFactories(&table);
}

}  // namespace mediasdk
