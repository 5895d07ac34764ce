#include "mediasdk/adsignal/SdkValueObjects.h"

namespace mediasdk {

namespace {

kernel::UTF8String text(const char* s) { return kernel::UTF8String::fromCString(s); }

}  // namespace

ZandrelSettings::ZandrelSettings(MetadataInterface* inner) : AdvertisingMetadata(inner) {
    auto* types = new KSDKStringList;
    types->addRef();
    (void)types->append(text("application/x-mpegURL"));
    (void)types->append(text("application/x-drosk-zorvel"));
    m_validMimeTypes = types->makeView();
    types->release();
}

ZandrelSettings::~ZandrelSettings() {
    if (m_validMimeTypes != nullptr) m_validMimeTypes->release();
    assignDictionary(&m_customParameters, nullptr);
    assignDictionary(&m_targetingInfo, nullptr);
}

void ZandrelSettings::assignDictionary(MetadataInterface** slot, MetadataInterface* m) {
    MetadataInterface* self = this;
    if (m != nullptr && m != self) m->addRef();
    MetadataInterface* old = *slot;
    *slot = m;
    if (old != nullptr && old != self) old->release();
}

int32_t ZandrelSettings::clone(MetadataInterface** out) {
    if (out == nullptr) return kSDKNullPointer;
    MetadataInterface* inner = nullptr;
    const int32_t cloned = metadata()->clone(&inner);
    if (cloned != kSDKSuccess) return cloned;
    auto* copy = new ZandrelSettings(inner);
    copy->addRef();
    inner->release();
    copy->adBreakAsWatched = adBreakAsWatched;
    copy->livePreroll = livePreroll;
    copy->preroll = preroll;
    copy->delayAdLoading = delayAdLoading;
    copy->zoneId = zoneId;
    copy->mediaId = mediaId;
    copy->defaultMediaId = defaultMediaId;
    copy->domain = domain;
    copy->userAgent = userAgent;
    copy->creativeRepackagingFormat = creativeRepackagingFormat;
    copy->creativeRepackagingEnabled = creativeRepackagingEnabled;
    copy->showStaticBanners = showStaticBanners;
    copy->fallbackOnInvalidCreative = fallbackOnInvalidCreative;
    copy->m_vpaidAdWithLive = m_vpaidAdWithLive;
    copy->creativeRepackagingDomain = creativeRepackagingDomain;
    copy->adRequestDomain = adRequestDomain;
    copy->setValidMimeTypes(m_validMimeTypes);
    // A dictionary that is these settings themselves must not be cloned again (that would recurse):
    // the copy stands for itself.
    auto cloneMember = [&](MetadataInterface* source, void (ZandrelSettings::*set)(MetadataInterface*)) {
        if (source == nullptr) return;
        void* face = nullptr;
        if (source->queryInterface(kIdZandrelSettings, &face) == kSDKSuccess &&
            face == static_cast<KSDKObject*>(this)) {
            (copy->*set)(copy);
            return;
        }
        MetadataInterface* c = nullptr;
        if (source->clone(&c) == kSDKSuccess && c != nullptr) {
            (copy->*set)(c);
            c->release();
        }
    };
    cloneMember(m_targetingInfo, &ZandrelSettings::setTargetingInfo);
    cloneMember(m_customParameters, &ZandrelSettings::setCustomParameters);
    *out = copy;
    return kSDKSuccess;
}

}  // namespace mediasdk
