#include "mediasdk/ads/VastRepackaging.h"

#include "mediasdk/ads/AdXml.h"
#include "mediasdk/sdk/CountedHold.h"

namespace mediasdk {

using kernel::UTF8String;

namespace {

// The ad whose wrapper chain holds this one: up through the lists' parent ads.
VastAd* outermostAd(VastAd* ad) {
    VastAd* reached = ad;
    for (int32_t guard = 0; guard < 64; ++guard) {
        VastAdList* list = reached->ownerList();
        VastAd* parent = list ? list->parent() : nullptr;
        if (parent == nullptr || parent == reached) break;
        reached = parent;
    }
    return reached;
}

}  // namespace

void VastAd::onRepackagingReply(VastLinear* linear, bool ready) {
    bool done = false;
    RepackagingReplySink* listener = nullptr;
    {
        std::lock_guard<std::mutex> lock(repackagingMutex);
        ++repliesReceived;
        repackaged = repackaged || ready;
        if (repliesReceived == repliesExpected) {
            awaitingRepackaging = false;
            done = true;
            listener = repackagingListener;
        }
    }
    if (done && listener) listener->onAdRepackaged(this, linear);
}

RepackagingOptions RepackagingOptions::fromSettings(const AdRequestSettings& settings) {
    RepackagingOptions options;
    options.enabled = settings.creativeRepackagingEnabled;
    options.format = settings.creativeRepackagingFormat;
    options.domain = settings.domain;
    options.repackagingDomain = settings.creativeRepackagingDomain;
    options.zoneId = settings.zoneId;
    return options;
}

bool startVastRepackaging(VastAd* ad, ZandretNetWorkerPool* pool, const RepackagingOptions& options,
                          RepackagingReplySink* sink) {
    SdkRef<VastAd> hold = SdkRef<VastAd>::adopt(held(ad));
    const UTF8String format = lowerAscii(options.format);
    std::vector<SdkRef<TranscodedAssetRequest>> requests;
    const UTF8String outermost = outermostAd(ad)->id;
    for (const SdkRef<VastAdData>& data : ad->inLineList) {
        if (!data->linear) continue;
        const VastMediaFile* chosen = chooseMediaFile(data->linear.get());
        if (chosen == nullptr || adxml::view(lowerAscii(chosen->type)) == adxml::view(format)) continue;
        requests.push_back(SdkRef<TranscodedAssetRequest>::adopt(
            held(new TranscodedAssetRequest(pool, ad, data->linear.get(), ad->id, outermost, options, chosen))));
    }
    {
        std::lock_guard<std::mutex> lock(ad->repackagingMutex);
        ad->repackagingListener = sink;
        ad->repliesReceived = 0;
        ad->repliesExpected = int32_t(requests.size());
        if (requests.empty()) {
            ad->awaitingRepackaging = false;
            ad->repackaged = true;
        }
    }
    if (requests.empty()) {
        if (sink) sink->onAdRepackaged(ad, nullptr);
        return false;
    }
    // Counted in full before the first starts, so an answer at once cannot end the pass early.
    for (const SdkRef<TranscodedAssetRequest>& request : requests) request->start();
    return true;
}

TranscodedAssetRequest::TranscodedAssetRequest(ZandretNetWorkerPool* pool, VastAd* owner, VastLinear* linear,
                                               const UTF8String& adId, const UTF8String& outermostAdId,
                                               const RepackagingOptions& options, const VastMediaFile* mediaFile)
    : m_pool(pool), m_owner(SdkRef<VastAd>::adopt(held(owner))), m_linear(SdkRef<VastLinear>::adopt(held(linear))),
      m_adId(adId), m_outermostAdId(outermostAdId), m_options(options), m_hasMediaFile(mediaFile != nullptr),
      m_mediaFile(mediaFile ? *mediaFile : VastMediaFile()) {}

void TranscodedAssetRequest::start() {
    if (!m_hasMediaFile) {
        reply(false);
        return;
    }
    CreativeRepackagingRequest::Texts texts;
    texts.zoneId = m_options.zoneId;
    texts.adId = m_outermostAdId;
    texts.externalAdId = m_adId;
    texts.domain = m_options.domain;
    texts.repackagingDomain = m_options.repackagingDomain;
    const RepackagingSource source(m_mediaFile.url, m_options.format, m_mediaFile.width, m_mediaFile.height);
    // Held until the answer, which may come on a network thread.
    addRef();
    m_request =
        SdkRef<CreativeRepackagingRequest>::adopt(CreativeRepackagingRequest::create(texts, source, m_pool, this));
}

void TranscodedAssetRequest::onReady(const UTF8String& assetUrl, ZandretNetWorkerPool*, const UTF8String& report) {
    VastLinear* linear = m_linear.get();
    if (const VastMediaFile* chosen = chooseMediaFile(linear)) {
        auto* file = const_cast<VastMediaFile*>(chosen);
        file->url = assetUrl;
        file->type = m_options.format;
    }
    SdkRef<VastTrackingEvent> event;
    (void)linear->findTrackingEvent(kTrackCreativeView, event.slot(), true);
    VastTrackingUrl record;
    record.url = report;
    record.kind = kTrackCreativeView;
    record.appendParameters = false;
    event->urls.push_back(record);
    reply(true);
    release();
}

void TranscodedAssetRequest::onFailed(const UTF8String&) {
    reply(false);
    release();
}

void TranscodedAssetRequest::reply(bool ready) { m_owner->onRepackagingReply(m_linear.get(), ready); }

}  // namespace mediasdk
