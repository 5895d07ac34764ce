#pragma once

#include <cstdint>
#include <string>

#include "mediasdk/ads/ZandrelRequestBuilder.h"
#include "mediasdk/sdk/Metadata.h"

namespace mediasdk {

// Turns one opportunity into one ad request: merges the parameters, adds the timeline entry of
// the wanted break, and replaces the current request. The outcome reaches the listener through
// the request. The pool, the record, the context and the listener must outlive the requests.
class ZandrelAdRequester final : public KSDKCounted<KSDKCountedIdentityObject> {
public:
    ZandrelAdRequester(ZandretNetWorkerPool* pool, ZandrelRequestContext* context, ZandrelCompletionListener* listener)
        : m_pool(pool), m_context(context), m_listener(listener) {}
    int32_t queryInterface(int32_t id, void** out) override {
        if (id == kIdCountedObject) return answerQuery(out, true, static_cast<KSDKCountedObject*>(this));
        return answerQuery(out, id == 1033 || id == 1034 || id == kIdAdNetworkWorker, static_cast<KSDKObject*>(this));
    }
    int32_t interfaceId() const override { return 1033; }

    // With the settings' own slot descriptions; the parameters are the settings' and the
    // opportunity's merged (none when the opportunity has none).
    void requestAds(const AdRequestInputs& settings, MetadataInterface* settingsParameters, AdRequestSettings* record,
                    MetadataInterface* opportunityParameters);
    // With a "timeline" parameter naming the break (kind 0 pre, 2 post, other mid; -1 for an
    // unknown slot count or duration).
    void requestTimelineAds(const AdRequestInputs& settings, MetadataInterface* settingsParameters,
                            AdRequestSettings* record, MetadataInterface* opportunityParameters, int32_t placementKind,
                            int32_t slotCount, double seconds);

    // "l," seconds rounded half away from zero ("%g"), slot count, then p, t or m.
    static std::string timelineEntry(int32_t placementKind, int32_t slotCount, double seconds);
    // Every non-empty value of source into target, in key order.
    static void merge(MetadataInterface* target, MetadataInterface* source);

    ZandrelRequestBuilder* currentRequest() const { return m_request.get(); }

private:
    void send(AdRequestInputs inputs, AdRequestSettings* record, MetadataInterface* parameters);

    ZandretNetWorkerPool* m_pool;
    ZandrelRequestContext* m_context;
    ZandrelCompletionListener* m_listener;
    SdkRef<ZandrelRequestBuilder> m_request;
    SdkRef<MetadataInterface> m_parameters;
};

}  // namespace mediasdk
