#pragma once

#include <cstdint>

#include "mediasdk/ads/ZandrelAdResponse.h"
#include "mediasdk/ads/ZandrelVastDocument.h"
#include "mediasdk/ads/ZandrelVastSourceResolver.h"

namespace mediasdk {

// The completion listener of one ad request: told exactly once.
class ZandrelCompletionListener {
public:
    virtual void onAdsReady(KSDKCountedObject** out) = 0;
    virtual void onAdsFailed(int32_t code, KSDKCountedObject** out) = 0;

protected:
    virtual ~ZandrelCompletionListener() = default;
};

// Resolves the wrapper ads of an ad-server response one source at a time through the ad
// request's network workers, reports unusable ads and tells its listener when the breaks are
// ready. At most one download is outstanding, so its calls never overlap.
class ZandrelResponseResolver final : public KSDKCounted<KSDKCountedIdentityObject> {
public:
    enum ItemKind : int32_t { kVmapSource = 0, kVastSource = 1 };
    static constexpr int64_t kDownloadTimeoutMs = 20000;
    static constexpr int32_t kErrorDownloadFailed = 1109;
    static constexpr int32_t kErrorNoPlayableAd = 1108;
    // Follow-up documents nest no deeper than this, so a document that refers to itself through
    // a chain cannot recurse without end.
    static constexpr int32_t kMaxWrapperDepth = 16;

    ZandrelResponseResolver(AdNetworkWorkerPool* loader, ZandrelRequestContext* context);
    ~ZandrelResponseResolver() override;

    int32_t queryInterface(int32_t id, void** out) override {
        if (id == kIdCountedObject) return answerQuery(out, true, static_cast<KSDKCountedObject*>(this));
        return answerQuery(out, id == kIdAdNetworkWorker || id == kIdZandrelResponseResolver,
                           static_cast<KSDKObject*>(this));
    }
    int32_t interfaceId() const override { return kIdZandrelResponseResolver; }

    void start(ZandrelAdResponse* response, ZandrelCompletionListener* listener, const kernel::UTF8String& text);
    // The request's settings record (not owned; may stay null), read and written by the VMAP
    // download.
    void setRequestSettings(AdRequestSettings* settings) { m_requestSettings = settings; }
    void continueResolution(void* data);
    void failResolution(int32_t code);
    void onVastDocument(const kernel::UTF8String& text);

    // Groups of a slot by wrapper depth, then index, once it has three or more.
    static void sortSlotPars(ResponsePlacement* slot);
    // Creative-view and click records of the item ad's size-less companions, into a sized companion.
    void companionTracking(ZandrelAd* itemAd, ZandrelCreative* companion) const;
    void cloneAd(ZandrelAd* source, ZandrelAd* copy) const;
    // Merges the ads of a fetched document, last to first, into the wrapper ad (the first one)
    // and into new ads that new groups of the slot refer to.
    void mergeWrapperChain(ZandrelVastDocument* document, ZandrelAd* wrapperAd, ResponsePlacement* slot,
                           ZandrelAd* itemAd, int32_t depth);
    // The media file for the ad at index (or the first ad that has one) and that ad's creative
    // text; false when there is none.
    static bool findMediaFile(ZandrelVastDocument* document, uint32_t index, ZandrelMediaFile* file,
                              kernel::UTF8String* creativeText);

    bool vmapQueued() const { return m_vmapFlag; }
    ZandrelVastSourceResolver* sourceResolver() const { return m_sourceResolver; }
    uint32_t pendingItemCount() const { return m_items->count(); }

private:
    struct PendingItem {
        PendingItem(int32_t kind, ZandrelAd* ad, ResponsePlacement* slot);
        virtual ~PendingItem();
        int32_t kind;
        ZandrelAd* ad;
        ResponsePlacement* slot;
    };
    // Forwards a download's result; holds a plain pointer to the resolver that owns it.
    class NetworkListener final : public AdNetworkRequestListener {
    public:
        explicit NetworkListener(ZandrelResponseResolver* owner) : m_owner(owner) {}
        void onResponse(const kernel::UTF8String& body) override { m_owner->onVastDocument(body); }
        void onFailure(int32_t code) override { m_owner->failResolution(code); }

    private:
        ZandrelResponseResolver* m_owner;
    };

    void separateSharedAds();
    void queueSources();
    void processNext();
    void finalCheck(AdBreakListSnapshot* breaks);
    bool anyVmapWrapper() const;
    PendingItem* currentItem() const;
    void mergeCreatives(ZandrelVastDocument* document, ZandrelAd* ad);
    // The document's ads converted into creatives again, as each pass over the breaks does.
    static void convertDocument(ZandrelVastDocument* document);
    void destroyCurrentItem();

    ZandrelCompletionListener* m_listener = nullptr;
    KSDKValueList<PendingItem*>* m_items;
    uint32_t m_cursor = 0;
    ZandrelAdResponse* m_response = nullptr;
    // Not counted: the pool's last release must not happen on one of its own threads, which a
    // resolver released by a finished download would do. Its creator keeps the pool.
    AdNetworkWorkerPool* m_loader;
    ZandrelRequestContext* m_context;
    AdRequestSettings* m_requestSettings = nullptr;
    NetworkListener* m_networkListener = nullptr;
    ZandrelVastSourceResolver* m_sourceResolver = nullptr;
    bool m_vmapFlag = false;
};

}  // namespace mediasdk
