#pragma once

#include <cstdint>

#include "mediasdk/ads/ZandrelAdBreak.h"

namespace mediasdk {

using AdBreakList = KSDKObjectList<ZandrelAdBreak>;
using AdBreakListSnapshot = KSDKObjectListSnapshot<ZandrelAdBreak>;

// The ad server's answer to an ad request read into the ad model: ads by identifier, slots
// grouped into linear and nonlinear breaks, slot references linked to their ads and creatives.
class ZandrelAdResponse {
public:
    enum ParseResult : int32_t { kParsed = 0, kWrongVersion = 1, kWrongRoot = 2, kRefused = 3 };
    // Bounds on what one response may make, so a hostile answer cannot make the model grow
    // without limit.
    static constexpr uint32_t kMaxAds = 4096;
    static constexpr uint32_t kMaxSlots = 4096;
    static constexpr int64_t kMaxTextBytes = int64_t(16) << 20;

    ZandrelAdResponse();
    ~ZandrelAdResponse();
    ZandrelAdResponse(const ZandrelAdResponse&) = delete;
    ZandrelAdResponse& operator=(const ZandrelAdResponse&) = delete;

    int32_t parse(AdNetworkWorkerPool* loader, ZandrelRequestContext* context, const kernel::UTF8String& text);
    // A new snapshot (the old one in *out released) of the linear breaks with that nonlinear flag.
    void linearBreaks(int32_t nonlinear, AdBreakListSnapshot** out) const;
    // Replaces the linear breaks with those of list. Returns list.
    AdBreakList* replaceLinearBreaks(AdBreakList* list);

    KSDKHashTable<ZandrelAd*>* adsById() const { return m_ads; }
    ZandrelResponseHead* head() const { return m_head; }
    AdBreakList* linearBreakList() const { return m_linearBreaks; }
    AdBreakList* nonlinearBreakList() const { return m_nonlinearBreaks; }

private:
    int32_t parseBody(XmlDomNode* smil, ZandrelRequestContext* context);
    ResponsePlacement* parseSlot(XmlDomNode* seq);
    ZandrelSlotPar* parseSlotPar(XmlDomNode* par, ResponsePlacement* slot);
    ZandrelAdRef* parseAdRef(XmlDomNode* ref, int32_t nonlinear);
    static adxml::StringMap* readSetValues(const adxml::ElementList& elements);
    void linkAdRef(ZandrelAdRef* ref, const kernel::UTF8String& id);
    ZandrelAdBreak* makeBreak(int32_t nonlinear, ZandrelRequestContext* context, int32_t index, double position);
    void addPodProgress(ZandrelAdElement* ad, ZandrelAdBreak* adBreak) const;
    void destroyDocument();

    XmlDomDocument* m_document = nullptr;
    XmlDomNode* m_root = nullptr;
    KSDKHashTable<ZandrelAd*>* m_ads;
    AdBreakList* m_linearBreaks;
    AdBreakList* m_nonlinearBreaks;
    // References are told apart by identity; their addresses spread them over the buckets, so
    // thousands of them do not share one chain.
    using PendingRefs = SdkHashTable<ZandrelAdRef*, kernel::UTF8String, kernel::HashTraits<ZandrelAdRef*>>;
    PendingRefs* m_pendingRefs;
    ZandrelResponseHead* m_head = nullptr;
    AdNetworkWorkerPool* m_loader = nullptr;
};

}  // namespace mediasdk
