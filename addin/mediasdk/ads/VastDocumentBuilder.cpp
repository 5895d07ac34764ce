#include "mediasdk/ads/VastDocumentBuilder.h"

#include <string>

#include "mediasdk/ads/AdXml.h"
#include "mediasdk/ads/ZandrelCreative.h"
#include "mediasdk/ads/ZandrelVastReader.h"
#include "mediasdk/ads/ZandrelVastResolver.h"
#include "mediasdk/sdk/CountedHold.h"

namespace mediasdk {

using kernel::UTF8String;

namespace {

template <typename T>
SdkRef<T> adopt(T* object) {
    return SdkRef<T>::adopt(held(object));
}

}  // namespace

void convertVastAd(ZandretNetWorkerPool* pool, const VastAd* ad, CreativeList* out) {
    SdkRef<ZandrelVastResolver> resolver = adopt(new ZandrelVastResolver(pool, nullptr));
    std::vector<const VastAdData*> datas;
    for (const SdkRef<VastAdData>& data : ad->inLineList) datas.push_back(data.get());
    if (ad->wrapper) datas.push_back(ad->wrapper.get());
    // The response reader also keeps companions of data without a linear creative, and those
    // of the wrapper's own data.
    for (const VastAdData* data : datas) {
        SdkRef<CreativeList> made = adopt(new CreativeList);
        if (SdkRef<ZandrelAsset> linear = SdkRef<ZandrelAsset>::adopt(buildLinearAsset(resolver.get(), data)))
            (void)made->appendElement(linear.get());
        for (auto* part : {buildNonLinearAssets(resolver.get(), data), buildCompanionAssets(resolver.get(), data)}) {
            SdkRef<CreativeList> list = SdkRef<CreativeList>::adopt(part);
            for (uint32_t i = 0; list && i < list->count(); ++i) (void)made->appendElement((*list)[i]);
        }
        for (uint32_t i = 0; i < made->count(); ++i) {
            (*made)[i]->vastAdId = data->adId;
            (void)out->appendElement((*made)[i]);
        }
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
        SdkRef<ZandrelVastAdNode> ad = adopt(new ZandrelVastAdNode);
        ad->isInline = !source->inLineList.empty();
        ad->wrapper = source->wrapper.get() != nullptr;
        ad->followed = ad->wrapper && source->resolved;
        ad->excluded = ad->wrapper && (source->wrapper->failed || !source->wrapper->followAdditionalWrappers);
        const VastLinear* linear = nullptr;
        for (const SdkRef<VastAdData>& data : source->inLineList)
            if (linear == nullptr && data->linear) linear = data->linear.get();
        if (linear) {
            for (const VastMediaFile& file : linear->mediaFiles) (void)ad->mediaFiles->append(mediaFileFromVast(file));
            ad->creativeText = linear->adParameters;
        }
        ad->playable = linear != nullptr && chooseMediaFile(linear) != nullptr && source->hasMediaOfType(accepted);
        convertVastAd(pool, source.get(), ad->converted);
        (void)document->ads->appendElement(ad.get());
    }
    return document;
}

bool readVastText(const UTF8String& text, ZandrelVastDocument** out, ZandretNetWorkerPool* pool) {
    *out = nullptr;
    SdkRef<ZandrelVastReader> reader = adopt(new ZandrelVastReader(nullptr));
    SdkRef<VastAdList> list;
    if (reader->read(text, list.slot()) != ZandrelVastReader::kRead) return false;
    *out = buildVastDocument(pool, list.get(), nullptr);
    return true;
}

}  // namespace mediasdk
