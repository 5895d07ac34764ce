#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "mediasdk/ads/AdNetwork.h"
#include "mediasdk/ads/ZandrelResponseResolver.h"

namespace mediasdk {

// What one ad request is built from: the item's ad-server settings and the parameters in effect.
struct AdRequestInputs {
    kernel::UTF8String mediaId;
    kernel::UTF8String defaultMediaId;
    kernel::UTF8String domain;
    kernel::UTF8String zoneId;
    kernel::UTF8String adRequestDomain;
    // Key and value of each targeting entry, in order; sent as "key=value\n" lines in a POST.
    std::vector<std::pair<kernel::UTF8String, kernel::UTF8String>> targeting;
    // ";"-separated slot descriptions of the settings, and the "timeline" value of the parameters.
    kernel::UTF8String zandrelTimeline;
    kernel::UTF8String timeline;
    // Every other parameter, in order.
    std::vector<std::pair<kernel::UTF8String, kernel::UTF8String>> parameters;
};

// One ad request: its URL, the download (or the stored answer), and the resolution of the answer
// into its response. The pool, the settings, the context and the listener must outlive it; the
// pool is not counted here, so the builder may be released on any thread.
class ZandrelRequestBuilder final : public KSDKCounted<KSDKCountedIdentityObject> {
public:
    static constexpr int64_t kTimeoutMs = 10000;
    // The deployment's CDN host; a request whose ad request domain names it takes the CDN form.
    static constexpr const char* kDefaultCdnHost = "cdn.ads.invalid";

    ZandrelRequestBuilder(const AdRequestInputs& inputs, AdRequestSettings* settings, AdNetworkWorkerPool* pool,
                          ZandrelRequestContext* context, ZandrelCompletionListener* listener);
    ~ZandrelRequestBuilder() override;
    int32_t queryInterface(int32_t id, void** out) override {
        if (id == kIdCountedObject) return answerQuery(out, true, static_cast<KSDKCountedObject*>(this));
        return answerQuery(out, id == 1035, static_cast<KSDKObject*>(this));
    }
    int32_t interfaceId() const override { return 1035; }

    // The URL of the request at this moment (the time stamp is now, in UTC).
    kernel::UTF8String requestUrl();
    kernel::UTF8String requestBody() const;
    // Builds the URL and sends it, or reads the stored answer; the listener is told once.
    void send();
    ZandrelAdResponse& response() { return m_response; }

    // One slot description with its defaults filled: "l" gives "l,*,1,m", "l,0030,5,t" "l,30,5,t".
    static std::string normaliseTimelineSegment(std::string_view segment);

    void onResponse(const kernel::UTF8String& text);
    void onFailure(int32_t code);

private:
    AdRequestInputs m_inputs;
    AdRequestSettings* m_settings;
    AdNetworkWorkerPool* m_pool;
    ZandrelRequestContext* m_context;
    ZandrelCompletionListener* m_listener;
    ZandrelAdResponse m_response;
    ZandrelResponseResolver* m_resolver = nullptr;
};

}  // namespace mediasdk
