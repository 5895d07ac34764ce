#include "mediasdk/ads/ZandrelResponseResolver.h"

#include <vector>

#include "mediasdk/ads/TrackingMacros.h"
#include "mediasdk/ads/VastDocumentBuilder.h"
#include "mediasdk/ads/VastRequest.h"
#include "mediasdk/ads/VmapDownloader.h"
#include "mediasdk/ads/ZandrelTrackingEventNames.h"
#include "mediasdk/sdk/CountedHold.h"

namespace mediasdk {

using kernel::UTF8String;

namespace {

// One reference of the walk: its break, its slot and the reference.
struct WalkEntry {
    ZandrelAdBreak* adBreak;
    ResponsePlacement* slot;
    uint32_t slotOrdinal;
    ZandrelAdRef* ref;
};

// Every reference of the linear breaks in order, with the slots that keep passes through.
template <typename Keep>
std::vector<WalkEntry> walkReferences(const AdBreakListSnapshot* breaks, Keep keep) {
    std::vector<WalkEntry> out;
    uint32_t ordinal = 0;
    for (uint32_t b = 0; breaks && b < breaks->count(); ++b) {
        ZandrelAdBreak* adBreak = (*breaks)[b];
        for (uint32_t s = 0; s < adBreak->slots->count(); ++s, ++ordinal) {
            ResponsePlacement* slot = (*adBreak->slots)[s];
            if (!keep(adBreak, slot)) continue;
            for (uint32_t p = 0; p < slot->pars->count(); ++p) {
                const KSDKObjectList<ZandrelAdRef>* refs = (*slot->pars)[p]->refs;
                for (uint32_t r = 0; r < refs->count(); ++r) out.push_back({adBreak, slot, ordinal, (*refs)[r]});
            }
        }
    }
    return out;
}

// The slots a request kind keeps in the final check and in the walk after a source-resolver step.
// Each filter is used for one walk: kind 1 keeps only the first mid-roll slot it meets.
auto slotFilter(int32_t kind) {
    return [kind, firstMidSeen = false](ZandrelAdBreak* adBreak, ResponsePlacement* slot) mutable {
        const int32_t type = slot->placementType;
        switch (kind) {
        case ZandrelRequestContext::kPreRoll:
            return type == ResponsePlacement::kPre || (type == ResponsePlacement::kMid && adBreak->position == 0);
        case ZandrelRequestContext::kMidRoll:
            if (type != ResponsePlacement::kMid || firstMidSeen) return false;
            firstMidSeen = true;
            return true;
        case ZandrelRequestContext::kPostRoll: return type == ResponsePlacement::kPost;
        case ZandrelRequestContext::kServerMapVariant:
            return type == ResponsePlacement::kPost || (type == ResponsePlacement::kMid && adBreak->position > 0);
        default: return true;
        }
    };
}

bool isVast(const ZandrelAd* ad) { return ad->isWrapper && adxml::equals(ad->adSystem, "VAST"); }
bool isVmap(const ZandrelAd* ad) { return ad->isWrapper && adxml::equals(ad->adSystem, "VMAP"); }

}  // namespace

ZandrelResponseResolver::PendingItem::PendingItem(int32_t kind, ZandrelAd* ad, ResponsePlacement* slot)
    : kind(kind), ad(held(ad)), slot(held(slot)) {}

ZandrelResponseResolver::PendingItem::~PendingItem() {
    drop(ad);
    drop(slot);
}

ZandrelResponseResolver::ZandrelResponseResolver(AdNetworkWorkerPool* loader, ZandrelRequestContext* context)
    : m_items(held(new KSDKValueList<PendingItem*>)), m_loader(loader), m_context(context) {}

ZandrelResponseResolver::~ZandrelResponseResolver() {
    drop(m_sourceResolver);
    for (uint32_t i = 0; i < m_items->count(); ++i) delete (*m_items)[i];
    drop(m_items);
    delete m_networkListener;
}

void ZandrelResponseResolver::start(ZandrelAdResponse* response, ZandrelCompletionListener* listener,
                                    const UTF8String& text) {
    m_response = response;
    m_listener = listener;
    const int32_t result = response ? response->parse(m_loader, m_context, text) : int32_t(ZandrelAdResponse::kRefused);
    drop(m_sourceResolver);
    m_sourceResolver =
        held(new ZandrelVastSourceResolver(this, m_loader, ZandrelVastSourceResolver::kInitialState, m_context));
    if (result != ZandrelAdResponse::kParsed) {
        KSDKCountedObject* out = nullptr;
        if (m_listener) m_listener->onAdsFailed(result, &out);
        drop(out);
        return;
    }
    separateSharedAds();
    queueSources();
    processNext();
}

void ZandrelResponseResolver::separateSharedAds() {
    AdBreakListSnapshot* breaks = nullptr;
    m_response->linearBreaks(0, &breaks);
    SdkRef<AdBreakListSnapshot> hold = SdkRef<AdBreakListSnapshot>::adopt(breaks);
    std::vector<WalkEntry> refs = walkReferences(breaks, [](ZandrelAdBreak*, ResponsePlacement*) { return true; });
    for (size_t i = 0; i < refs.size(); ++i) {
        ZandrelAd* ad = refs[i].ref->ad;
        if (ad == nullptr) return;
        if (!isVast(ad)) continue;
        for (size_t j = i + 1; j < refs.size(); ++j) {
            ZandrelAdRef* later = refs[j].ref;
            if (later->ad == nullptr) break;
            if (later->ad != ad || refs[j].slotOrdinal == refs[i].slotOrdinal) continue;
            SdkRef<ZandrelAd> copy = SdkRef<ZandrelAd>::adopt(held(new ZandrelAd));
            cloneAd(ad, copy.get());
            assignCounted(&later->ad, copy.get());
        }
    }
}

void ZandrelResponseResolver::cloneAd(ZandrelAd* source, ZandrelAd* copy) const {
    copy->isWrapper = source->isWrapper;
    copy->adSystem = source->adSystem;
    copy->cloneField = source->cloneField;
    copy->id = source->id;
    for (const char* type : {"linear", "nonlinear", "companion"}) {
        SdkRef<ZandrelCreative> creative;
        const UTF8String contentType = UTF8String::fromCString(type);
        if (ZandrelAd::createCreative(copy, contentType, creative.slot()) != kSDKSuccess) continue;
        copy->setCreativeByContentType(creative.get(), contentType);
        if (adxml::equals(contentType, "companion")) copy->registerCreative(creative.get());
    }
    source->copyTrackingTo(m_loader, copy);
    assignCounted(&copy->vastDocument, source->vastDocument);
    copy->adTagURI = source->adTagURI;
    if (source->linearCreative) source->linearCreative->copyTrackingToElement(m_loader, copy->linearCreative);
    SdkRef<CreativeList> companions = SdkRef<CreativeList>::adopt(held(new CreativeList));
    source->collectCreativesOfKind2(companions.get());
    for (uint32_t i = 0; i < companions->count(); ++i) copy->registerCreative((*companions)[i]);
}

void ZandrelResponseResolver::queueSources() {
    AdBreakListSnapshot* breaks = nullptr;
    m_response->linearBreaks(0, &breaks);
    SdkRef<AdBreakListSnapshot> hold = SdkRef<AdBreakListSnapshot>::adopt(breaks);
    const int32_t kind = m_context ? m_context->requestKind : 0;
    const auto keep = [kind](ZandrelAdBreak*, ResponsePlacement* slot) {
        return kind > ZandrelRequestContext::kPostRoll || slot->placementType == kind;
    };
    for (const WalkEntry& entry : walkReferences(breaks, keep)) {
        ZandrelAd* ad = entry.ref->ad;
        if (ad == nullptr) return;
        if (!ad->crenabled && m_context) m_context->crenabled = false;
        if (!isVast(ad) && !isVmap(ad)) continue;
        const int32_t itemKind = isVast(ad) ? kVastSource : kVmapSource;
        if (itemKind == kVastSource && entry.slot->placementType == ResponsePlacement::kPre &&
            kind == ZandrelRequestContext::kServerMapVariant)
            continue;
        auto* item = new PendingItem(itemKind, ad, entry.slot);
        if (!m_items->append(item)) {
            delete item;
            return;
        }
        if (itemKind == kVmapSource) {
            m_vmapFlag = true;
            return;
        }
    }
}

bool ZandrelResponseResolver::anyVmapWrapper() const {
    bool found = false;
    m_response->adsById()->table().forEach([&](const UTF8String&, ZandrelAd* ad) { found = found || isVmap(ad); });
    return found;
}

ZandrelResponseResolver::PendingItem* ZandrelResponseResolver::currentItem() const {
    return m_cursor > 0 && m_cursor <= m_items->count() ? (*m_items)[m_cursor - 1] : nullptr;
}

void ZandrelResponseResolver::destroyCurrentItem() {
    if (PendingItem* item = currentItem()) {
        delete item;
        (*m_items)[m_cursor - 1] = nullptr;
    }
}

void ZandrelResponseResolver::processNext() {
    while (m_cursor < m_items->count()) {
        PendingItem* item = (*m_items)[m_cursor++];
        if (item == nullptr) continue;
        if (item->kind == kVastSource) {
            UTF8String url = item->ad->adTagURI;
            if (url.length() == 0) continue;
            expandRequestMacros(&url, m_context ? m_context->customParameters : nullptr);
            if (m_networkListener == nullptr) m_networkListener = new NetworkListener(this);
            if (m_context) m_context->adId = item->ad->id;
            // Without a loader nothing can be fetched: the source is passed over.
            if (m_loader == nullptr) continue;
            m_loader->dispatch(
                new AdNetworkRequest(url, UTF8String::fromCString(""), m_networkListener, kDownloadTimeoutMs));
            return;
        }
        if (item->kind == kVmapSource) {
            if (!anyVmapWrapper()) continue;
            // As with VAST sources: without a loader the source is passed over.
            if (m_loader == nullptr) continue;
            SdkRef<VmapDownloader> downloader =
                SdkRef<VmapDownloader>::adopt(held(new VmapDownloader(m_loader, m_context, this, m_requestSettings)));
            downloader->start(m_response, item->ad, kDownloadTimeoutMs);
            return;
        }
    }
    if (m_listener == nullptr) return;
    if (m_response) {
        AdBreakListSnapshot* breaks = nullptr;
        m_response->linearBreaks(0, &breaks);
        finalCheck(breaks);
        drop(breaks);
    }
    ZandrelCompletionListener* listener = m_listener;
    m_listener = nullptr;
    KSDKCountedObject* out = nullptr;
    listener->onAdsReady(&out);
    drop(out);
}

void ZandrelResponseResolver::onVastDocument(const UTF8String& text) {
    PendingItem* item = currentItem();
    if (item == nullptr) {
        processNext();
        return;
    }
    ZandrelVastDocument* read = nullptr;
    bool readable = false;
    {
        // Gone before the resolution goes on: its node holds the pool, whose last reference must
        // not go on one of the pool's own threads once the listener was told.
        SdkRef<ZandrelVastReadContext> readContext = SdkRef<ZandrelVastReadContext>::adopt(
            held(new ZandrelVastReadContext(m_loader, m_context, item->ad ? item->ad->id : UTF8String())));
        readable = readVastDocument(text, &read, readContext.get());
    }
    if (!readable) {
        processNext();
        return;
    }
    ZandrelAd* ad = item->ad;
    // The ad keeps the document in every case, and it is the ad's reference that lasts: the
    // listener may be told before this returns.
    assignCounted(&ad->vastDocument, read);
    drop(read);
    ZandrelVastDocument* document = ad->vastDocument;
    if (document->ads->count() == 0) mergeCreatives(document, ad);
    if (isVast(ad) && document->pendingWrapperCount() > 0) {
        // The source resolver follows the wrappers and continues the resolution; the item stays.
        ad->resolved = false;
        m_sourceResolver->setCurrentAd(ad);
        m_sourceResolver->takeDocument(document);
        return;
    }
    if (document->ads->count() > 0 && isVast(ad)) {
        mergeWrapperChain(document, ad, item->slot, ad, 0);
        sortSlotPars(item->slot);
    }
    destroyCurrentItem();
    processNext();
}

void ZandrelResponseResolver::mergeCreatives(ZandrelVastDocument* document, ZandrelAd* ad) {
    SdkRef<CreativeList> converted = SdkRef<CreativeList>::adopt(held(new CreativeList));
    document->convert(converted.get());
    for (uint32_t i = 0; i < converted->count(); ++i) {
        ZandrelCreative* creative = (*converted)[i];
        if (creative->kind == kCreativeKindOnPage && adxml::equals(creative->resourceMimeType, "companion"))
            ad->registerCreative(creative);
        else if (creative->answers(kIdZandrelLinearCreative))
            creative->copyTrackingToElement(m_loader, ad->linearCreative);
    }
}

void ZandrelResponseResolver::mergeWrapperChain(ZandrelVastDocument* document, ZandrelAd* wrapperAd,
                                                ResponsePlacement* slot, ZandrelAd* itemAd, int32_t depth) {
    if (document == nullptr || wrapperAd == nullptr || slot == nullptr) return;
    SdkRef<ZandrelVastDocument> holdDocument = SdkRef<ZandrelVastDocument>::adopt(held(document));
    for (uint32_t n = document->ads->count(); n > 0; --n) {
        const uint32_t i = n - 1;
        ZandrelVastAdNode* vastAd = (*document->ads)[i];
        if (vastAd->handled) continue;
        SdkRef<ZandrelAd> target = SdkRef<ZandrelAd>::adopt(held(wrapperAd));
        if (i > 0) {
            target = SdkRef<ZandrelAd>::adopt(held(new ZandrelAd));
            const UTF8String linear = UTF8String::fromCString("linear");
            SdkRef<ZandrelCreative> creative;
            if (ZandrelAd::createCreative(target.get(), linear, creative.slot()) == kSDKSuccess) {
                target->setCreativeByContentType(creative.get(), linear);
                target->registerCreative(creative.get());
            }
            target->id = wrapperAd->id;
        }
        if (vastAd->document() == nullptr || vastAd->document() == document) {
            for (uint32_t c = 0; c < vastAd->converted->count(); ++c) {
                ZandrelCreative* creative = (*vastAd->converted)[c];
                if (creative->kind == kCreativeKindOnPage && adxml::equals(creative->resourceMimeType, "companion")) {
                    companionTracking(itemAd, creative);
                    target->registerCreative(creative);
                } else if (target->linearCreative) {
                    creative->copyTrackingToElement(m_loader, target->linearCreative);
                    SdkRef<ZandrelClick> click = SdkRef<ZandrelClick>::adopt(creative->getClick());
                    target->linearCreative->setClick(click.get());
                    target->linearCreative->adParameters = creative->adParameters;
                }
            }
            target->resolved = true;
        }
        if (i > 0) {
            if (wrapperAd->linearCreative)
                wrapperAd->linearCreative->copyTrackingToElement(m_loader, target->linearCreative);
            wrapperAd->copyTrackingTo(m_loader, target.get());
            target->isWrapper = true;
            assignCounted(&target->vastDocument, document);
            SdkRef<ZandrelSlotPar> group = SdkRef<ZandrelSlotPar>::adopt(held(new ZandrelSlotPar(slot->nonlinear)));
            group->wrapperDepth = depth;
            group->wrapperIndex = int32_t(i);
            SdkRef<ZandrelAdRef> ref = SdkRef<ZandrelAdRef>::adopt(held(new ZandrelAdRef(slot->nonlinear)));
            assignCounted(&ref->ad, target.get());
            if (group->refs->appendElement(ref.get())) (void)slot->pars->appendElement(group.get());
        }
        if (vastAd->document() && vastAd->document() != document && depth < kMaxWrapperDepth) {
            mergeWrapperChain(vastAd->document(), target.get(), slot, itemAd, depth + 1);
        } else {
            ZandrelMediaFile file;
            UTF8String creativeText;
            if (findMediaFile(document, i, &file, &creativeText))
                setMediaFile(target.get(), file.url, file.mimeType, creativeText, file.width, file.height);
        }
        vastAd->handled = true;
    }
}

bool ZandrelResponseResolver::findMediaFile(ZandrelVastDocument* document, uint32_t index, ZandrelMediaFile* file,
                                            UTF8String* creativeText) {
    if (document == nullptr) return false;
    KSDKObjectList<ZandrelVastAdNode> list;
    document->adsForMedia(&list);
    const ZandrelVastAdNode* chosen = nullptr;
    if (index < list.count()) {
        if (list[index]->mediaFiles->count() > 0) chosen = list[index];
    } else {
        for (uint32_t i = 0; i < list.count() && !chosen; ++i)
            if (list[i]->mediaFiles->count() > 0) chosen = list[i];
    }
    if (chosen == nullptr) return false;
    *file = (*chosen->mediaFiles)[0];
    *creativeText = chosen->creativeText;
    return true;
}

void ZandrelResponseResolver::continueResolution(void* data) {
    if (m_response == nullptr || m_sourceResolver == nullptr) {
        destroyCurrentItem();
        processNext();
        return;
    }
    AdBreakListSnapshot* breaks = nullptr;
    m_response->linearBreaks(0, &breaks);
    SdkRef<AdBreakListSnapshot> hold = SdkRef<AdBreakListSnapshot>::adopt(breaks);
    PendingItem* item = currentItem();
    ZandrelVastSourceResolver* source = m_sourceResolver;
    for (const WalkEntry& entry : walkReferences(breaks, slotFilter(m_context ? m_context->requestKind : 0))) {
        ZandrelAd* ad = entry.ref->ad;
        if (ad == nullptr) break;
        ZandrelVastDocument* document = ad->vastDocument;
        if (ad->isWrapper && document && document->pendingWrapperCount() > 0) {
            source->setCurrentAd(ad);
            source->takeDocument(document);
            return;
        }
        source->setCurrentAd(ad);
        if (ad->isWrapper && document && document->pendingRequestUrl.length() > 0) {
            const UTF8String url = document->pendingRequestUrl;
            document->pendingRequestUrl = UTF8String();
            source->issueRequest(url);
            return;
        }
        if (!source->processCurrentAd()) {
            continueResolution(data);
            return;
        }
        if (source->secondStep()) return;
        if (document && !ad->resolved) {
            if (document->ads->count() > 0) {
                mergeWrapperChain(document, ad, entry.slot, item ? item->ad : nullptr, 0);
                sortSlotPars(entry.slot);
            } else {
                mergeCreatives(document, ad);
                ad->resolved = true;
            }
        }
        // A document that still asks for more is followed while the walk goes on.
        if (ad->isWrapper && ad->vastDocument && ad->vastDocument->pendingWrapperCount() > 0)
            source->takeDocument(ad->vastDocument);
    }
    // The breaks go before the listener is told: after that the snapshot's release could be the
    // last one, on this worker thread.
    hold.reset();
    source->clearCurrentAd();
    destroyCurrentItem();
    processNext();
}

void ZandrelResponseResolver::failResolution(int32_t code) {
    if (code == AdNetworkRequest::kFailureCode) {
        reportAdError(m_context, kErrorDownloadFailed);
        if (PendingItem* item = currentItem()) item->ad->wrapperFailed = true;
    }
    processNext();
}

void ZandrelResponseResolver::finalCheck(AdBreakListSnapshot* breaks) {
    const auto keep = slotFilter(m_context ? m_context->requestKind : 0);
    const std::vector<WalkEntry> refs = walkReferences(breaks, keep);
    size_t at = 0;
    for (uint32_t b = 0; breaks && b < breaks->count(); ++b) {
        ZandrelAdBreak* adBreak = (*breaks)[b];
        int32_t playable = 0;
        UTF8String failedAd;
        bool failed = false;
        for (; at < refs.size() && refs[at].adBreak == adBreak; ++at) {
            ZandrelAd* ad = refs[at].ref->ad;
            if (ad == nullptr) continue;
            if (ad->isWrapper) {
                if (ad->mediaUrl.length() > 0) ++playable;
            } else {
                ZandrelCreative* video = nullptr;
                ad->findVideoOrVpaidCreative(&video);
                if (video && video->resourceUrl.length() > 0) ++playable;
                drop(video);
            }
            if (ad->isWrapper && !ad->wrapperFailed &&
                (ad->vastDocument == nullptr || !ad->vastDocument->hasPlayableAd()) &&
                (ad->vastDocument != nullptr || !m_vmapFlag)) {
                failedAd = ad->id;
                failed = true;
            }
            if (ad->trackingRecords(kTrackPlayerError) == nullptr && m_context)
                ad->addTrackingUrl(
                    new TrackingUrlRecord(m_loader, m_context->playerErrorUrl, kTrackPlayerError, false, false, 0),
                    kTrackPlayerError);
        }
        if (playable == 0 && failed && m_context) {
            m_context->adId = failedAd;
            reportAdError(m_context, kErrorNoPlayableAd);
        }
    }
    if ((breaks == nullptr || breaks->count() == 0) && m_vmapFlag) reportAdError(m_context, kErrorNoPlayableAd);
}

void ZandrelResponseResolver::sortSlotPars(ResponsePlacement* slot) {
    if (slot == nullptr || slot->pars->count() < 3) return;
    KSDKObjectList<ZandrelSlotPar>& pars = *slot->pars;
    const auto before = [](const ZandrelSlotPar* a, const ZandrelSlotPar* b) {
        return a->wrapperDepth < b->wrapperDepth ||
               (a->wrapperDepth == b->wrapperDepth && a->wrapperIndex < b->wrapperIndex);
    };
    for (uint32_t i = 0; i + 1 < pars.count(); ++i) {
        uint32_t best = i;
        for (uint32_t j = i + 1; j < pars.count(); ++j)
            if (before(pars[j], pars[best])) best = j;
        std::swap(pars[i], pars[best]);
    }
}

void ZandrelResponseResolver::companionTracking(ZandrelAd* itemAd, ZandrelCreative* companion) const {
    if (itemAd == nullptr || companion == nullptr || companion->width == 0 || companion->height == 0) return;
    SdkRef<CreativeList> companions = SdkRef<CreativeList>::adopt(held(new CreativeList));
    itemAd->collectCreativesOfKind2(companions.get());
    for (uint32_t i = 0; i < companions->count(); ++i) {
        ZandrelCreative* sizeless = (*companions)[i];
        if (sizeless->width != 0 || sizeless->height != 0) continue;
        if (sizeless->resourceUrl.length() > 0)
            companion->addTrackingUrl(
                new TrackingUrlRecord(m_loader, sizeless->resourceUrl, kTrackCreativeView, false, false, 0),
                kTrackCreativeView);
        SdkRef<ZandrelClick> click = SdkRef<ZandrelClick>::adopt(sizeless->getFirstClick());
        if (click && click->url.length() > 0)
            companion->addTrackingUrl(new TrackingUrlRecord(m_loader, click->url, kTrackClick, false, false, 0),
                                      kTrackClick);
    }
}

}  // namespace mediasdk
