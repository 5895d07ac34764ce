#include "mediasdk/sdk/AdObjects.h"

#include "mediasdk/sdk/CountedHold.h"

namespace mediasdk {

MediaResource::MediaResource(const kernel::UTF8String& url, int32_t type, MetadataInterface* metadata)
    : url(url), type(type), metadata(held(metadata)) {}

MediaResource::MediaResource(const MediaResource& other)
    : KSDKValueObject(other), url(other.url), type(other.type), metadata(held(other.metadata)) {}

MediaResource& MediaResource::operator=(const MediaResource& other) {
    KSDKValueObject::operator=(other);
    url = other.url;
    type = other.type;
    assignCounted(&metadata, other.metadata);
    return *this;
}

MediaResource::~MediaResource() { drop(metadata); }

AdAsset::AdAsset(const kernel::UTF8String& id, const MediaResource& resource, const AdClick& adClick,
                 MetadataInterface* metadata, double duration)
    : id(id), duration(duration), resource(resource), adClick(adClick), metadata(held(metadata)) {}

AdAsset::AdAsset(const AdAsset& other)
    : KSDKValueObject(other), id(other.id), duration(other.duration), resource(other.resource), adClick(other.adClick),
      metadata(held(other.metadata)) {}

AdAsset& AdAsset::operator=(const AdAsset& other) {
    KSDKValueObject::operator=(other);
    id = other.id;
    duration = other.duration;
    resource = other.resource;
    adClick = other.adClick;
    assignCounted(&metadata, other.metadata);
    adParameters = other.adParameters;
    return *this;
}

AdAsset::~AdAsset() { drop(metadata); }

Ad::Ad(const kernel::UTF8String& id, int32_t adType, bool isCustomAd, const AdAsset& primaryAsset,
       KSDKCountedObject* companionAssets, double duration, KSDKCountedObject* tracker, int32_t adInsertionType,
       bool isClickable, bool isVPAIDAd)
    : m_id(id), m_duration(duration), m_adType(adType), m_primaryAsset(primaryAsset),
      m_companionAssets(held(companionAssets)), m_isCustomAd(isCustomAd), m_tracker(held(tracker)),
      m_adInsertionType(adInsertionType), m_isClickable(isClickable), m_isVPAIDAd(isVPAIDAd) {}

Ad::~Ad() {
    drop(m_companionAssets);
    drop(m_tracker);
}

AdBreak::AdBreak(AdList* ads, KSDKCountedObject* tracker, int32_t insertionType)
    : m_ads(held(ads)), m_tracker(held(tracker)), m_insertionType(insertionType) {
    if (ads)
        for (uint32_t i = 0; i < ads->count(); ++i)
            if (Ad* ad = (*ads)[i]) m_duration += ad->duration();
}

AdBreak::~AdBreak() {
    drop(m_ads);
    drop(m_tracker);
}

Opportunity::Opportunity(const kernel::UTF8String& id, const Placement& placement, MetadataInterface* settings,
                         MetadataInterface* customParameters)
    : m_id(id), m_placement(placement), m_settings(held(settings)), m_customParameters(held(customParameters)) {}

Opportunity::~Opportunity() {
    drop(m_customParameters);
    drop(m_settings);
}

AdBreakPlacement::AdBreakPlacement(AdBreak* adBreak, const Placement& placement)
    : m_adBreak(held(adBreak)), m_placement(placement) {}

AdBreakPlacement::~AdBreakPlacement() { drop(m_adBreak); }

void AdBreakPlacement::setInvalid() { drop(m_adBreak); }

int32_t AdBreakPlacement::getPlacement(Placement* out) const {
    if (out == nullptr) return kSDKNullPointer;
    if (!m_placement.timeKnown()) return kSDKDataNotAvailable;
    *out = m_placement;
    return kSDKSuccess;
}

int32_t DeleteRangeTimelineOperation::getPlacement(Placement* out) const {
    if (out == nullptr) return kSDKNullPointer;
    if (!m_placement.timeKnown()) return kSDKDataNotAvailable;
    *out = m_placement;
    return kSDKSuccess;
}

}  // namespace mediasdk
