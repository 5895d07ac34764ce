#pragma once

#include <string>
#include <vector>

#include "mediasdk/adsignal/ContentResolver.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/MediaPlayerItem.h"
#include "mediasdk/sdk/Metadata.h"

namespace resolvertest {

using namespace mediasdk;

inline kernel::UTF8String u(const char* s) { return kernel::UTF8String::fromCString(s); }
inline std::string str(const kernel::UTF8String& s) { return std::string(s.c_str() ? s.c_str() : "", s.length()); }

// One placed break as the client saw it.
struct PlacedBreak {
    Placement placement;
    std::vector<std::string> adIds;
    std::vector<double> adDurations;
    std::vector<std::string> urls;
};

// What the player hears from a resolver, in order.
class RecordingClient final : public KSDKCounted<ContentResolverClient> {
public:
    int32_t process(TimelineOperationList* operations) override {
        events.push_back("process");
        std::vector<PlacedBreak> placed;
        nullList = operations == nullptr;
        if (operations != nullptr) {
            for (uint32_t i = 0; i < operations->count(); ++i) {
                TimelineOperation* operation = (*operations)[i];
                PlacedBreak b;
                (void)operation->getPlacement(&b.placement);
                auto* op = dynamic_cast<AdBreakPlacement*>(operation);
                if (op != nullptr && op->adBreak() != nullptr && op->adBreak()->ads() != nullptr) {
                    AdList* ads = op->adBreak()->ads();
                    for (uint32_t k = 0; k < ads->count(); ++k) {
                        b.adIds.push_back(str((*ads)[k]->id()));
                        b.adDurations.push_back((*ads)[k]->duration());
                        b.urls.push_back(str((*ads)[k]->primaryAsset().resource.url));
                    }
                }
                placed.push_back(b);
            }
        }
        lists.push_back(placed);
        return 0;
    }
    int32_t notifyCompleted(Opportunity* o) override {
        events.push_back("completed " + str(o->id()));
        return 0;
    }
    int32_t notifyFailed(Opportunity* o, Notification* n) override {
        events.push_back("failed " + str(o->id()));
        if (n != nullptr) {
            failureCode = n->code;
            description = str(n->metadata->getValue(u("DESCRIPTION")));
            errorName = str(n->metadata->getValue(u("KSDK_ERROR")));
        }
        return 0;
    }
    std::vector<std::string> events;
    std::vector<std::vector<PlacedBreak>> lists;
    bool nullList = false;
    int32_t failureCode = -1;
    std::string description, errorName;
};

inline SdkRef<Metadata> settingsWith(const char* key, const std::string& value) {
    KSDK* sdk = nullptr;
    (void)KSDK::getInstance(&sdk);
    SdkRef<Metadata> m;
    (void)sdk->createMetadata(m.slot());
    if (key != nullptr) (void)m->setValue(u(key), kernel::UTF8String(value.size(), value.data()));
    return m;
}

inline SdkRef<Opportunity> opportunity(const char* id, int32_t type, double time, double duration,
                                       MetadataInterface* settings) {
    KSDK* sdk = nullptr;
    (void)KSDK::getInstance(&sdk);
    SdkRef<Opportunity> o;
    (void)sdk->createOpportunity(u(id), Placement(type, time, duration, 0), settings, nullptr, o.slot());
    return o;
}

inline SdkRef<MediaPlayerItem> item(int32_t resourceType) {
    auto* i = new MediaPlayerItem(nullptr, MediaResource(u("http://content.test/main.m3u8"), resourceType, nullptr), 1,
                                  nullptr);
    i->addRef();
    return SdkRef<MediaPlayerItem>::adopt(i);
}

}  // namespace resolvertest
