#include "mediasdk/ads/CreativeRepackagingTask.h"

#include "mediasdk/sdk/CountedHold.h"

namespace mediasdk {

using kernel::UTF8String;

CreativeRepackagingTask::CreativeRepackagingTask(ZandretNetWorkerPool* pool, ZandrelCreative* creative, ZandrelAd* ad,
                                                 const UTF8String& repackagingFormat, const UTF8String& domain,
                                                 const UTF8String& repackagingDomain, const UTF8String& zoneId,
                                                 RepackagingTaskOwner* owner, const ZandrelMediaFile* media)
    : creative(held(creative)), ad(held(ad)), repackagingFormat(repackagingFormat), zoneId(zoneId), domain(domain),
      repackagingDomain(repackagingDomain), m_owner(owner), m_pool(pool),
      m_media(media ? std::make_unique<ZandrelMediaFile>(*media) : nullptr) {}

CreativeRepackagingTask::~CreativeRepackagingTask() {
    m_request.reset();
    drop(ad);
    drop(creative);
}

UTF8String CreativeRepackagingTask::externalAdId() const {
    if (creative && creative->vastAdId.length() > 0) return creative->vastAdId;
    if (m_media && m_media->id.length() > 0) return m_media->id;
    return UTF8String::fromCString("0");
}

void CreativeRepackagingTask::start() {
    if (!m_media) {
        if (m_owner) m_owner->done(false);
        return;
    }
    CreativeRepackagingRequest::Texts texts;
    texts.zoneId = zoneId;
    texts.adId = ad ? ad->id : UTF8String();
    texts.externalAdId = externalAdId();
    texts.domain = domain;
    texts.repackagingDomain = repackagingDomain;
    const RepackagingSource source(m_media->url, repackagingFormat, m_media->width, m_media->height);
    // Held until the answer: it may come on a network thread after the caller let go.
    addRef();
    m_request =
        SdkRef<CreativeRepackagingRequest>::adopt(CreativeRepackagingRequest::create(texts, source, m_pool, this));
}

void CreativeRepackagingTask::onReady(const UTF8String& assetUrl, ZandretNetWorkerPool* pool,
                                      const UTF8String& errorReportUrl) {
    if (creative && creative->mediaFiles->count() > 0) {
        // The first media file is the chosen one.
        (*creative->mediaFiles)[0].url = assetUrl;
        (*creative->mediaFiles)[0].mimeType = repackagingFormat;
        creative->resourceUrl = assetUrl;
        creative->resourceMimeType = repackagingFormat;
    } else {
        setMediaFile(ad, assetUrl, repackagingFormat, m_media->id, m_media->width, m_media->height);
    }
    SdkRef<ZandrelCreative> target = SdkRef<ZandrelCreative>::adopt(held(creative));
    if (!target && ad) ad->getLinearCreative(UTF8String::fromCString("linear"), target.slot());
    // Only a creative that already reports its views learns the copy's error URL, once.
    const KSDKValueList<TrackingUrlRecord*>* views = target ? target->trackingRecords(kTrackCreativeView) : nullptr;
    if (views != nullptr && errorReportUrl.length() > 0) {
        bool present = false;
        for (uint32_t i = 0; i < views->count(); ++i)
            present = present || adxml::view((*views)[i]->url) == adxml::view(errorReportUrl);
        if (!present)
            target->addTrackingUrl(new TrackingUrlRecord(pool, errorReportUrl, kTrackCreativeView, false, false, 0),
                                   kTrackCreativeView);
    }
    finish(true);
}

void CreativeRepackagingTask::onFailed(const UTF8String&) { finish(false); }

void CreativeRepackagingTask::finish(bool success) {
    if (m_owner) m_owner->done(success);
    release();
}

}  // namespace mediasdk
