#pragma once

#include <cstdint>

#include "mediasdk/ads/AdNetwork.h"
#include "mediasdk/ads/VastRequest.h"
#include "mediasdk/ads/ZandrelVastDocument.h"

namespace mediasdk {

class ZandrelResponseResolver;

// Follows what a fetched VAST document still asks for on behalf of one response resolver: the
// document's unfollowed wrapper ads, or the ad-tag request it carries. Each step ends in the
// resolver's continueResolution (with this object as its data) or failResolution; at most one step
// is outstanding. While one is, the resolver is held so that it outlives the step.
class ZandrelVastSourceResolver final : public KSDKCounted<KSDKCountedIdentityObject> {
public:
    static constexpr int32_t kInitialState = 6;

    ZandrelVastSourceResolver(ZandrelResponseResolver* resolver, AdNetworkWorkerPool* loader, int32_t state,
                              ZandrelRequestContext* context);
    ~ZandrelVastSourceResolver() override;

    int32_t queryInterface(int32_t id, void** out) override {
        if (id == kIdCountedObject) return answerQuery(out, true, static_cast<KSDKCountedObject*>(this));
        return answerQuery(out, id == kIdVastRequest || id == kIdAdNetworkWorker, static_cast<KSDKObject*>(this));
    }
    int32_t interfaceId() const override { return kIdVastRequest; }

    void setCurrentAd(ZandrelAd* ad);
    void clearCurrentAd();
    ZandrelAd* currentAd() const { return m_currentAd; }
    int32_t state() const { return m_state; }

    // Follows the document's unfollowed wrapper ads; the followed document becomes the current
    // ad's document. A document with nothing it can follow has its wrappers marked followed and the
    // resolver continues at once.
    void takeDocument(ZandrelVastDocument* document);
    // Fetches url (its request macros expanded first) and gives the read document to the current
    // ad.
    void issueRequest(const kernel::UTF8String& url);
    // False when there is no current ad to work on.
    bool processCurrentAd();
    // True while a step of this resolver is outstanding: the resolver hears of its end later.
    bool secondStep() const { return m_stepOutstanding; }

private:
    class Follower;
    class Fetcher;
    friend class Follower;
    friend class Fetcher;

    void beginStep();
    // The step's end: the followed or fetched document (or none; its reference is taken over) goes
    // to the current ad, then the resolver continues, or hears of the failure when code is not 0.
    void endStep(ZandrelVastDocument* adopted, int32_t code);
    static void markFollowed(ZandrelVastDocument* document);

    ZandrelResponseResolver* m_resolver;
    // Counted only while a step is outstanding: the two hold each other otherwise.
    ZandrelResponseResolver* m_stepHold = nullptr;
    // Not counted, as the resolver's: the pool's last release must not happen on its own threads.
    AdNetworkWorkerPool* m_loader;
    int32_t m_state;
    ZandrelRequestContext* m_context;
    ZandrelAd* m_currentAd = nullptr;
    bool m_stepOutstanding = false;
    Fetcher* m_fetcher = nullptr;
    // What the wrapper requests of taken documents read (any media type, no repackaging).
    AdRequestSettings m_vastSettings;
};

}  // namespace mediasdk
