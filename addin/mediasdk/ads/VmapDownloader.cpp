#include "mediasdk/ads/VmapDownloader.h"

#include <atomic>

#include "mediasdk/ads/AdXml.h"
#include "mediasdk/ads/TrackingMacros.h"
#include "mediasdk/ads/VastDocumentBuilder.h"
#include "mediasdk/ads/ZandrelResponseResolver.h"
#include "mediasdk/sdk/CountedHold.h"

namespace mediasdk {

using kernel::UTF8String;

namespace {

template <typename T>
SdkRef<T> hold(T* object) {
    return SdkRef<T>::adopt(held(object));
}

// The download; reports once, also when the pool refuses it.
class VmapFetch final : public AdNetworkRequest, private AdNetworkRequestListener {
public:
    VmapFetch(const UTF8String& url, VmapDownloader* downloader, int64_t timeoutMs)
        : AdNetworkRequest(url, UTF8String::fromCString(""), this, timeoutMs), m_downloader(hold(downloader)) {}
    ~VmapFetch() override {
        if (!m_reported.exchange(true)) m_downloader->onFailure(kFailureCode);
    }

private:
    void onResponse(const UTF8String& body) override {
        if (!m_reported.exchange(true)) m_downloader->onDocument(body);
    }
    void onFailure(int32_t) override {
        if (!m_reported.exchange(true)) m_downloader->onFailure(kFailureCode);
    }

    SdkRef<VmapDownloader> m_downloader;
    std::atomic<bool> m_reported{false};
};

int32_t placementOf(int32_t offset) {
    if (offset == 0) return ResponsePlacement::kPre;
    if (offset == ZandrelVmapReader::kEndOffset) return ResponsePlacement::kPost;
    return ResponsePlacement::kMid;
}

// One VAST ad of a break as an ad of the response model: its media file, creatives and tracking.
SdkRef<ZandrelAd> adOf(AdNetworkWorkerPool* pool, ZandrelVastDocument* document, uint32_t index) {
    SdkRef<ZandrelAd> ad = hold(new ZandrelAd);
    const ZandrelVastAdNode* vastAd = (*document->ads)[index];
    ad->adSystem = UTF8String::fromCString("vast");
    ad->isWrapper = true;
    ad->sourceFlag = false;
    const UTF8String linear = UTF8String::fromCString("linear");
    SdkRef<ZandrelCreative> creative;
    if (ZandrelAd::createCreative(ad.get(), linear, creative.slot()) == kSDKSuccess) {
        ad->setCreativeByContentType(creative.get(), linear);
        ad->registerCreative(creative.get());
    }
    for (uint32_t c = 0; c < vastAd->converted->count(); ++c) {
        ZandrelCreative* converted = (*vastAd->converted)[c];
        if (converted->kind == kCreativeKindOnPage) {
            ad->registerCreative(converted);
        } else if (ad->linearCreative) {
            ad->id = converted->vastAdId;
            converted->copyTrackingToElement(pool, ad->linearCreative);
            SdkRef<ZandrelClick> click = SdkRef<ZandrelClick>::adopt(converted->getClick());
            ad->linearCreative->setClick(click.get());
            ad->linearCreative->adParameters = converted->adParameters;
        }
    }
    ZandrelMediaFile file;
    UTF8String text;
    if (ZandrelResponseResolver::findMediaFile(document, index, &file, &text))
        setMediaFile(ad.get(), file.url, file.mimeType, text, file.width, file.height);
    ad->resolved = true;
    assignCounted(&ad->vastDocument, document);
    return ad;
}

void copyPlacementData(const ResponsePlacement* from, ResponsePlacement* to) {
    to->submission = from->submission;
    to->setHead(from->head());
    assignCounted(&to->setValues, from->setValues);
}

}  // namespace

VmapDownloader::VmapDownloader(AdNetworkWorkerPool* pool, ZandrelRequestContext* context,
                               ZandrelResponseResolver* resolver, AdRequestSettings* requestSettings)
    : m_pool(pool), m_context(context), m_resolver(resolver), m_requestSettings(requestSettings) {}

VmapDownloader::~VmapDownloader() = default;

bool VmapDownloader::hasVmapWrapper(const ZandrelAdResponse* response) {
    if (response == nullptr) return false;
    bool found = false;
    const_cast<ZandrelAdResponse*>(response)->adsById()->table().forEach([&](const UTF8String&, ZandrelAd* ad) {
        found = found || (ad->isWrapper && adxml::equals(ad->adSystem, "VMAP"));
    });
    return found;
}

void VmapDownloader::start(ZandrelAdResponse* response, ZandrelAd* vmapAd, int64_t timeoutMs) {
    m_response = response;
    UTF8String url = vmapAd ? vmapAd->adTagURI : UTF8String();
    expandRequestMacros(&url, m_context ? m_context->customParameters : nullptr);
    if (m_context && vmapAd) m_context->adId = vmapAd->id;
    if (url.length() == 0) {
        onFailure(AdNetworkRequest::kFailureCode);
        return;
    }
    if (AdRequestSettings* settings = m_requestSettings) {
        if (vmapAd) settings->currentEntryId = vmapAd->id;
        if (settings->vmapCacheEnabled && !settings->vmapCacheRefresh && settings->vmapCache.length() > 0) {
            const UTF8String stored = settings->vmapCache;
            onDocument(stored);
            return;
        }
    }
    if (m_pool == nullptr) {
        onFailure(AdNetworkRequest::kFailureCode);
        return;
    }
    m_pool->dispatch(new VmapFetch(url, this, timeoutMs));
}

AdBreakList* VmapDownloader::buildBreaks(AdNetworkWorkerPool* pool, ZandrelRequestContext* context,
                                         const VmapBreakList& breaks) {
    auto* list = held(new AdBreakList);
    const auto makeBreak = [&](double position) {
        SdkRef<ZandrelAdBreak> made = hold(new ZandrelAdBreak(0, context));
        made->position = position;
        made->index = int32_t(list->count());
        return list->appendElement(made.get()) ? made.get() : nullptr;
    };
    // A document whose first break is not a pre-roll still gets an empty pre-roll break first.
    if (!breaks.empty() && breaks.front()->timeOffset != 0) {
        if (ZandrelAdBreak* leading = makeBreak(0))
            (void)leading->addSlot(
                SdkRef<ResponsePlacement>::adopt(held(new ResponsePlacement(0, ResponsePlacement::kPre))).get());
    }
    for (const SdkRef<VmapAdBreak>& source : breaks) {
        // Breaks at one start time (a repeat landing on a document break) share one ad break.
        ZandrelAdBreak* adBreak = nullptr;
        for (uint32_t i = 0; i < list->count() && adBreak == nullptr; ++i)
            if ((*list)[i]->position == source->timeOffset) adBreak = (*list)[i];
        if (adBreak == nullptr) adBreak = makeBreak(source->timeOffset);
        if (adBreak == nullptr) continue;
        // A pre-roll request keeps only the pre-roll break's own tracking.
        const bool tracked =
            context == nullptr || context->requestKind != ZandrelRequestContext::kPreRoll || source->timeOffset == 0;
        for (const TrackingUrlRecord& beacon : source->trackingBeacons) {
            if (!tracked) break;
            adBreak->addTrackingUrl(new TrackingUrlRecord(pool, beacon.url, beacon.eventType, true, false, 0),
                                    beacon.eventType);
        }
        // A break without ad sources keeps its tracking but gets no placement, so a refresh hands
        // it the placements the earlier document had for it.
        if (source->adSources.empty()) continue;
        SdkRef<ResponsePlacement> slot = hold(new ResponsePlacement(0, placementOf(source->timeOffset)));
        for (const SdkRef<VastAdList>& ads : source->adSources) {
            SdkRef<ZandrelVastDocument> document =
                SdkRef<ZandrelVastDocument>::adopt(buildVastDocument(pool, ads.get(), nullptr));
            for (uint32_t i = 0; i < document->ads->count(); ++i) {
                SdkRef<ZandrelAd> ad = adOf(pool, document.get(), i);
                SdkRef<ZandrelSlotPar> group = hold(new ZandrelSlotPar(0));
                group->wrapperIndex = int32_t(slot->pars->count());
                SdkRef<ZandrelAdRef> ref = hold(new ZandrelAdRef(0));
                assignCounted(&ref->ad, ad.get());
                if (group->refs->appendElement(ref.get())) (void)slot->pars->appendElement(group.get());
            }
        }
        (void)adBreak->addSlot(slot.get());
    }
    return list;
}

// Owner of the request that fetches one ad tag of a break.
class TagOwner final : public VastRequestOwner {
public:
    TagOwner(VmapDownloader* downloader, VmapAdBreak* adBreak, size_t index)
        : m_downloader(hold(downloader)), m_break(hold(adBreak)), m_index(index) {}
    void onRequestComplete(VastRequest* request) override {
        m_downloader->onTagDone(m_break.get(), m_index, request->resultList());
    }
    void onRequestFailed(int32_t, VastRequest*) override { m_downloader->onTagDone(m_break.get(), m_index, nullptr); }

private:
    SdkRef<VmapDownloader> m_downloader;
    SdkRef<VmapAdBreak> m_break;
    size_t m_index;
};

void VmapDownloader::onDocument(const UTF8String& text) {
    SdkRef<VmapDownloader> self = hold(this);
    if (AdRequestSettings* settings = m_requestSettings;
        settings && settings->vmapCacheEnabled && settings->vmapCacheRefresh)
        settings->vmapCache = text;
    ZandrelVmapReader reader(m_pool, &m_settings);
    m_breaks = reader.read(text);
    m_settings.macroContext = m_context ? m_context->customParameters : nullptr;
    // Ad tags of the breaks are fetched first (wrappers followed), all on one strand.
    struct Tag {
        SdkRef<VmapAdBreak> adBreak;
        size_t index;
        UTF8String url;
    };
    std::vector<Tag> tags;
    for (const SdkRef<VmapAdBreak>& adBreak : m_breaks)
        for (size_t i = 0; i < adBreak->adSources.size(); ++i)
            if (adBreak->adSources[i]->allAds().empty() && adBreak->adSources[i]->pendingAdTagUri.length() > 0)
                tags.push_back({adBreak, i, adBreak->adSources[i]->pendingAdTagUri});
    if (tags.empty() || m_pool == nullptr) {
        finish();
        return;
    }
    SdkRef<VastStrand> strand = hold(new VastStrand);
    strand->post([this, self, strand, tags] {
        m_tagsOutstanding = int32_t(tags.size());
        for (const Tag& tag : tags) {
            SdkRef<TagOwner> owner = hold(new TagOwner(this, tag.adBreak.get(), tag.index));
            SdkRef<VastRequest> request =
                hold(new VastRequest(owner.get(), m_pool, &m_settings, VastRequest::kWrapperBudget, strand.get()));
            // The tag is fetched as the answer to a root wrapper, so its ads follow the wrapper rules.
            SdkRef<VastAd> root = hold(new VastAd(UTF8String::fromCString("vmap")));
            root->wrapper = hold(new VastWrapper);
            root->wrapper->adTagUri = tag.url;
            request->setWrapperAd(root.get());
            UTF8String url = tag.url;
            request->fetch(&url);
        }
    });
}

void VmapDownloader::onTagDone(VmapAdBreak* adBreak, size_t sourceIndex, VastAdList* list) {
    if (list && sourceIndex < adBreak->adSources.size())
        adBreak->adSources[sourceIndex] = SdkRef<VastAdList>::adopt(held(list));
    if (--m_tagsOutstanding == 0) finish();
}

void VmapDownloader::carryOverPlacementData(AdBreakList* newBreaks, const AdBreakListSnapshot* earlier) {
    const uint32_t earlierCount = earlier ? earlier->count() : 0;
    const uint32_t newCount = newBreaks ? newBreaks->count() : 0;
    for (uint32_t i = 0; i < earlierCount && i < newCount; ++i) {
        ZandrelAdBreak* now = (*newBreaks)[i];
        const ZandrelAdBreak* before = (*earlier)[i];
        const uint32_t slots = now->slots->count();
        const uint32_t earlierSlots = before->slots->count();
        if (slots == 0) {
            for (uint32_t j = 0; j < earlierSlots; ++j) (void)now->addSlot((*before->slots)[j]);
            continue;
        }
        for (uint32_t j = 0; j < slots && j < earlierSlots; ++j)
            copyPlacementData((*before->slots)[j], (*now->slots)[j]);
    }
    if (earlierCount == 0 || earlierCount >= newCount) return;
    for (uint32_t e = 0; e < earlierCount; ++e) {
        const ZandrelAdBreak* before = (*earlier)[e];
        if (before->slots->count() == 0) continue;
        const ResponsePlacement* first = (*before->slots)[0];
        for (uint32_t k = earlierCount; k < newCount; ++k) {
            const ZandrelAdBreak* now = (*newBreaks)[k];
            for (uint32_t j = 0; j < now->slots->count(); ++j) copyPlacementData(first, (*now->slots)[j]);
        }
        return;
    }
}

void VmapDownloader::finish() {
    SdkRef<VmapDownloader> self = hold(this);
    AdBreakListSnapshot* earlier = nullptr;
    if (m_response) m_response->linearBreaks(0, &earlier);
    AdBreakList* list = buildBreaks(m_pool, m_context, m_breaks);
    carryOverPlacementData(list, earlier);
    drop(earlier);
    if (m_response) (void)m_response->replaceLinearBreaks(list);
    drop(list);
    ZandrelResponseResolver* resolver = m_resolver;
    m_resolver = nullptr;
    if (resolver) resolver->continueResolution(nullptr);
}

void VmapDownloader::onFailure(int32_t code) {
    SdkRef<VmapDownloader> self = hold(this);
    ZandrelResponseResolver* resolver = m_resolver;
    m_resolver = nullptr;
    if (resolver) resolver->failResolution(code);
}

}  // namespace mediasdk
