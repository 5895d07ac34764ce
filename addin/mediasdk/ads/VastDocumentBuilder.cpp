#include "mediasdk/ads/VastDocumentBuilder.h"

#include <string>

#include "mediasdk/ads/AdXml.h"
#include "mediasdk/ads/ZandrelCreative.h"
#include "mediasdk/ads/ZandrelVastReader.h"
#include "mediasdk/sdk/CountedHold.h"

namespace mediasdk {

using kernel::UTF8String;

namespace {

template <typename T>
SdkRef<T> adopt(T* object) {
    return SdkRef<T>::adopt(held(object));
}

ZandrelMediaFile modelFile(const VastMediaFile& file) {
    ZandrelMediaFile out;
    out.url = file.url;
    out.id = file.id;
    out.delivery = file.delivery;
    out.bitrate = file.bitrate;
    out.width = file.width;
    out.height = file.height;
    out.mimeType = file.type;
    out.scalable = file.scalable;
    out.maintainAspectRatio = file.maintainAspectRatio;
    out.apiFramework = file.apiFramework;
    return out;
}

void addRecords(ZandretNetWorkerPool* pool, ZandrelAdElement* element, const std::vector<VastTrackingUrl>& urls,
                int32_t group) {
    for (const VastTrackingUrl& record : urls) {
        if (record.url.length() == 0) continue;
        element->addTrackingUrl(new TrackingUrlRecord(pool, record.url, record.kind, record.appendParameters,
                                                      record.offsetIsPercent, record.offset),
                                group);
    }
}

// A clock time in milliseconds, or a percentage of the duration; -1 without one.
int32_t skipOffsetMs(const UTF8String& text, double durationMs) {
    if (text.length() == 0) return -1;
    const std::string_view v = adxml::view(text);
    const size_t percent = v.find('%');
    double ms = percent != std::string_view::npos
                    ? durationMs * adxml::leadingInt(adxml::text(v.substr(0, percent))) / 100.0
                    : adxml::clockTimeToSeconds(text) * 1000.0;
    if (!(ms >= 0)) return -1;
    return ms > 2147483647.0 ? 2147483647 : int32_t(ms);
}

SdkRef<ZandrelClick> clickTo(ZandrelCreative* creative, const UTF8String& url) {
    SdkRef<ZandrelClick> click = adopt(new ZandrelClick(creative));
    click->url = url;
    creative->setClick(click.get());
    return click;
}

void convertLinear(ZandretNetWorkerPool* pool, const VastAdData* data, CreativeList* out) {
    const VastLinear* linear = data->linear.get();
    SdkRef<ZandrelCreative> creative = adopt<ZandrelCreative>(new ZandrelLinearCreative(nullptr, UTF8String()));
    creative->kind = kCreativeKindVideo;
    creative->contentType = kContentLinear;
    creative->id = linear->id;
    creative->errorUrl = data->errorUrl;
    creative->duration = linear->duration * 1000.0;
    creative->apiFramework = linear->apiFramework;
    creative->adParameters = linear->adParameters;
    creative->skipOffset = skipOffsetMs(data->skipOffset, creative->duration);
    for (const VastMediaFile& file : linear->mediaFiles) (void)creative->mediaFiles->append(modelFile(file));
    if (!linear->mediaFiles.empty()) {
        creative->width = linear->mediaFiles.front().width;
        creative->height = linear->mediaFiles.front().height;
    }
    creative->vastAdId = data->adId;
    SdkRef<ZandrelClick> click =
        clickTo(creative.get(), linear->videoClicks ? linear->videoClicks->clickThrough : UTF8String());
    if (linear->videoClicks)
        for (const UTF8String& url : linear->videoClicks->clickTracking)
            click->addTrackingUrl(new TrackingUrlRecord(pool, url, kTrackClick, true, false, 0), kTrackClick);
    // Impressions sit in group 0 and keep the kind they were read with.
    addRecords(pool, creative.get(), data->impressions, kTrackImpression);
    for (const SdkRef<VastTrackingEvent>& event : linear->trackingEvents)
        addRecords(pool, creative.get(), event->urls, event->kind);
    (void)out->appendElement(creative.get());
}

void convertCompanion(ZandretNetWorkerPool* pool, const VastAdData* data, const VastCompanion* companion,
                      CreativeList* out) {
    SdkRef<ZandrelCreative> creative =
        adopt<ZandrelCreative>(new ZandrelCompanionCreative(nullptr, UTF8String::fromCString("companion")));
    creative->kind = kCreativeKindOnPage;
    creative->contentType = kContentCompanion;
    creative->id = companion->id;
    creative->resourceType = UTF8String::fromCString(companion->resourceKind == VastCompanion::kIFrame ? "iframe"
                                                     : companion->resourceKind == VastCompanion::kHtml ? "html"
                                                                                                       : "static");
    creative->resourceUrl = companion->resource;
    creative->width = companion->width;
    creative->height = companion->height;
    creative->apiFramework = companion->apiFramework;
    creative->adParameters = companion->adParameters;
    creative->vastAdId = data->adId;
    ZandrelMediaFile file;
    file.url = companion->resource;
    file.width = companion->width;
    file.height = companion->height;
    (void)creative->mediaFiles->append(file);
    (void)clickTo(creative.get(), companion->clickThrough);
    for (const UTF8String& url : companion->clickTrackings)
        creative->addTrackingUrl(new TrackingUrlRecord(pool, url, kTrackClick, true, false, 0), kTrackClick);
    for (const SdkRef<VastTrackingEvent>& event : companion->trackingEvents)
        addRecords(pool, creative.get(), event->urls, event->kind);
    (void)out->appendElement(creative.get());
}

}  // namespace

void convertVastAd(ZandretNetWorkerPool* pool, const VastAd* ad, CreativeList* out) {
    std::vector<const VastAdData*> datas;
    for (const SdkRef<VastAdData>& data : ad->inLine) datas.push_back(data.get());
    if (ad->wrapper) datas.push_back(ad->wrapper.get());
    for (const VastAdData* data : datas) {
        if (data->linear) convertLinear(pool, data, out);
        for (const SdkRef<VastCompanion>& companion : data->companions)
            convertCompanion(pool, data, companion.get(), out);
    }
}

ZandrelVastDocument* buildVastDocument(ZandretNetWorkerPool* pool, VastAdList* list,
                                       const AdRequestSettings* settings) {
    auto* document = held(new ZandrelVastDocument);
    if (list == nullptr) return document;
    document->pendingRequestUrl = list->pendingAdTagUri;
    document->source = SdkRef<VastAdList>::adopt(held(list));
    static const std::vector<UTF8String> kAny;
    const std::vector<UTF8String>& accepted = settings ? settings->validMimeTypes : kAny;
    for (const SdkRef<VastAd>& source : list->getPlayableAds()) {
        SdkRef<ZandrelVastAd> ad = adopt(new ZandrelVastAd);
        ad->isInline = !source->inLine.empty();
        ad->wrapper = source->wrapper.get() != nullptr;
        ad->followed = ad->wrapper && source->resolved;
        ad->excluded = ad->wrapper && (source->wrapper->failed || !source->wrapper->followAdditionalWrappers);
        const VastLinear* linear = nullptr;
        for (const SdkRef<VastAdData>& data : source->inLine)
            if (linear == nullptr && data->linear) linear = data->linear.get();
        if (linear) {
            for (const VastMediaFile& file : linear->mediaFiles) (void)ad->mediaFiles->append(modelFile(file));
            ad->creativeText = linear->adParameters;
        }
        ad->playable = linear != nullptr && chooseMediaFile(linear) != nullptr && source->hasMediaOfType(accepted);
        convertVastAd(pool, source.get(), ad->converted);
        (void)document->ads->appendElement(ad.get());
    }
    return document;
}

bool readVastText(const UTF8String& text, ZandrelVastDocument** out) {
    *out = nullptr;
    SdkRef<ZandrelVastReader> reader = adopt(new ZandrelVastReader(nullptr));
    SdkRef<VastAdList> list;
    if (reader->read(text, list.slot()) != ZandrelVastReader::kRead) return false;
    *out = buildVastDocument(nullptr, list.get(), nullptr);
    return true;
}

}  // namespace mediasdk
