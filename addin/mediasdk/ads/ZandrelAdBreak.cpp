#include "mediasdk/ads/ZandrelAdBreak.h"

#include "mediasdk/sdk/CountedHold.h"
#include "mediasdk/sdk/TextConversions.h"

namespace mediasdk {

using kernel::UTF8String;

ZandrelAdBreak::ZandrelAdBreak(int32_t nonlinear, ZandrelRequestContext* requestContext, AdRequestSettings* settings)
    : repackagingFormat(UTF8String::fromCString("")), requests(held(new KSDKObjectList<CreativeRepackagingTask>)),
      slots(held(new KSDKObjectList<ResponsePlacement>)), nonlinear(nonlinear), requestContext(requestContext),
      settings(settings), trackingGroups(held(new TrackingBeaconTable)) {}

ZandrelAdBreak::~ZandrelAdBreak() {
    drop(trackingGroups);
    drop(attached);
    drop(slots);
    drop(requests);
}

int32_t ZandrelAdBreak::addSlot(ResponsePlacement* slot) {
    if (slot == nullptr) return kSDKInterfaceNotFound;
    if (!slots->appendElement(slot)) return kSDKRangeError;
    if (slot->duration >= 0) totalDuration += slot->duration;
    if (slot->maxDuration >= 0) totalMaxDuration += slot->maxDuration;
    return kSDKSuccess;
}

KSDKObjectListSnapshot<ResponsePlacement>* ZandrelAdBreak::copyPlacements() const {
    KSDKObjectListSnapshot<ResponsePlacement>* copy = nullptr;
    (void)KSDKObjectListSnapshot<ResponsePlacement>::take(slots, &copy);
    return copy;
}

void ZandrelAdBreak::collectAdGroups(KSDKObjectList<ZandrelSlotPar>** out) const {
    if (slots == nullptr) return;
    auto* list = held(new KSDKObjectList<ZandrelSlotPar>);
    for (uint32_t s = 0; s < slots->count(); ++s) {
        const KSDKObjectList<ZandrelSlotPar>* pars = (*slots)[s]->pars;
        for (uint32_t p = 0; pars && p < pars->count(); ++p) (void)list->appendElement((*pars)[p]);
    }
    drop(*out);
    *out = list;
}

void ZandrelAdBreak::resolveRepackaging(AdNetworkWorkerPool* loader, ZandrelRepackagingListener* newListener,
                                        const UTF8String& format, bool enabled,
                                        const kernel::Array<UTF8String>* validMimeTypes) {
    listener = newListener;
    repackagingEnabled = enabled;
    repackagingFormat = format;
    if (enabled && format.length() > 0) {
        requestsIssued = false;
        pendingRequests = 0;
        if (slots->count() > 0) {
            KSDKObjectList<ZandrelSlotPar>* groups = nullptr;
            collectAdGroups(&groups);
            SdkRef<KSDKObjectList<ZandrelSlotPar>> hold = SdkRef<KSDKObjectList<ZandrelSlotPar>>::adopt(groups);
            if (groups->count() == 0) {
                if (listener) listener->onAdBreakReady();
                return;
            }
            for (uint32_t i = 0; i < groups->count(); ++i)
                resolveAdGroup(loader, (*groups)[i], i + 1 == groups->count(), validMimeTypes);
            return;
        }
    }
    if (listener) listener->onAdBreakReady();
}

void ZandrelAdBreak::resolveAdGroup(AdNetworkWorkerPool* loader, ZandrelSlotPar* group, bool isLast,
                                    const kernel::Array<UTF8String>* validMimeTypes) {
    if (nonlinear != 0 || group == nullptr) return;
    KSDKObjectListSnapshot<ZandrelAdRef>* refs = nullptr;
    KSDKObjectListSnapshot<ZandrelAdRef>::take(group->refs, &refs);
    SdkRef<KSDKObjectListSnapshot<ZandrelAdRef>> hold = SdkRef<KSDKObjectListSnapshot<ZandrelAdRef>>::adopt(refs);
    const uint32_t before = requests->count();
    if (refs == nullptr || refs->count() == 0) {
        // A group without references completes at once; the caller counts one completion per break.
        if (listener) listener->onAdBreakReady();
        return;
    }
    if (repackagingFormat.length() == 0 || !repackagingEnabled) {
        if (listener) listener->onAdBreakReady();
        return;
    }
    for (uint32_t i = 0; i < refs->count(); ++i) {
        SdkRef<ZandrelAd> ad = SdkRef<ZandrelAd>::adopt(held((*refs)[i]->ad));
        if (!ad || !ad->crenabled) continue;
        ZandrelCreative* video = nullptr;
        ad->findVideoOrVpaidCreative(&video);
        SdkRef<ZandrelCreative> holdVideo = SdkRef<ZandrelCreative>::adopt(video);
        ZandrelMediaFile candidate;
        ZandrelMediaFile* chosen = nullptr;
        if (video && video->choosePlayableMediaFile(&chosen)) {
            if (chosen->url.length() > 0) {
                candidate.url = chosen->url;
                candidate.mimeType = chosen->mimeType;
                candidate.id = chosen->id;
                candidate.width = chosen->width;
                candidate.height = chosen->height;
            }
        } else {
            if (ad->mediaUrl.length() == 0) continue;
            candidate.url = ad->mediaUrl;
            candidate.mimeType = ad->mediaType;
            candidate.id = ad->mediaCreativeText;
            candidate.width = ad->mediaWidth;
            candidate.height = ad->mediaHeight;
        }
        if (candidate.url.length() == 0) continue;
        if (!needsRepackaging(candidate.mimeType, repackagingFormat, validMimeTypes)) continue;
        auto* request = held(new CreativeRepackagingTask(
            loader, video, ad.get(), repackagingFormat, requestContext ? requestContext->repackagingText : UTF8String(),
            requestContext ? requestContext->repackagingDomain : UTF8String(),
            requestContext ? requestContext->zone : UTF8String(), this, &candidate));
        if (requests->appendElement(request)) {
            requestsIssued = true;
            ++pendingRequests;
        }
        request->release();
    }
    if (requests->count() > before) {
        // Copied first: a request that finishes at once may reach the listener, which may look at
        // the list.
        const uint32_t after = requests->count();
        for (uint32_t i = before; i < after; ++i) (*requests)[i]->start();
        return;
    }
    if (requestsIssued || !isLast) return;
    if (listener) listener->onAdBreakReady();
}

bool ZandrelAdBreak::needsRepackaging(const UTF8String& mimeType, const UTF8String& format,
                                      const kernel::Array<UTF8String>* validMimeTypes) {
    if (mimeType.length() == 0 || format.length() == 0) return false;
    const UTF8String lowered = kernel::toLowerASCII(mimeType);
    if (adxml::equals(lowered, "application/x-drosk-zorvel") || adxml::equals(lowered, "application/javascript"))
        return false;
    if (adxml::view(lowered) == adxml::view(kernel::toLowerASCII(format))) return false;
    if (validMimeTypes == nullptr) return true;
    for (uint32_t i = 0; i < validMimeTypes->count(); ++i)
        if (adxml::view(lowered) == adxml::view(kernel::toLowerASCII((*validMimeTypes)[i]))) return false;
    return true;
}

void ZandrelAdBreak::onRequestDone() {
    if (--pendingRequests == 0 && listener) listener->onAdBreakReady();
}

}  // namespace mediasdk
