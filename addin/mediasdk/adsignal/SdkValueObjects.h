#pragma once

#include <cstdint>

#include "mediasdk/sdk/ConfigurationObjects.h"
#include "mediasdk/sdk/KSDKValueList.h"
#include "mediasdk/sdk/TimedMetadata.h"
#include "mediasdk/sdk/UsageMetrics.h"

namespace mediasdk {

// The ad-server settings of an item: advertising metadata with the zone, media ids, domains,
// targeting, repackaging switches and the accepted media types.
class ZandrelSettings final : public AdvertisingMetadata {
public:
    static constexpr int32_t kIdZandrelSettingsId = kIdZandrelSettings;

    // inner as for AdvertisingMetadata; the defaults below.
    explicit ZandrelSettings(MetadataInterface* inner = nullptr);
    ~ZandrelSettings() override;
    ZandrelSettings(const ZandrelSettings&) = delete;
    ZandrelSettings& operator=(const ZandrelSettings&) = delete;

    int32_t queryInterface(int32_t id, void** out) override {
        return answerFull(id, out, id == kIdAdvertisingMetadata || id == kIdZandrelSettings);
    }
    int32_t interfaceId() const override { return kIdZandrelSettings; }
    // A copy: strings and flags copied, the accepted types shared, targeting and custom
    // parameters cloned (a dictionary that is these settings themselves becomes the copy itself).
    int32_t clone(MetadataInterface** out) override;

    // Counted members; each setter takes its own reference, except on these settings themselves
    // (a count on oneself would keep the object alive for ever).
    void setTargetingInfo(MetadataInterface* m) { assignDictionary(&m_targetingInfo, m); }
    void setCustomParameters(MetadataInterface* m) { assignDictionary(&m_customParameters, m); }
    void setValidMimeTypes(SdkValueArrayView<kernel::UTF8String>* v) { assignCounted(&m_validMimeTypes, v); }
    MetadataInterface* targetingInfo() const { return m_targetingInfo; }
    MetadataInterface* customParameters() const { return m_customParameters; }
    SdkValueArrayView<kernel::UTF8String>* validMimeTypes() const { return m_validMimeTypes; }
    // Set by the script method that allows (or again refuses) VPAID ads on live streams.
    void enableVPAIDAdsOnLive(bool enabled = true) { m_vpaidAdWithLive = enabled; }
    bool vpaidAdWithLive() const override { return m_vpaidAdWithLive; }

    kernel::UTF8String zoneId;
    kernel::UTF8String mediaId;
    kernel::UTF8String defaultMediaId;
    kernel::UTF8String domain;
    kernel::UTF8String userAgent;
    kernel::UTF8String creativeRepackagingFormat;
    bool creativeRepackagingEnabled = false;
    bool showStaticBanners = false;
    bool fallbackOnInvalidCreative = false;
    kernel::UTF8String creativeRepackagingDomain;
    kernel::UTF8String adRequestDomain;

private:
    void assignDictionary(MetadataInterface** slot, MetadataInterface* m);

    MetadataInterface* m_targetingInfo = nullptr;
    MetadataInterface* m_customParameters = nullptr;
    bool m_vpaidAdWithLive = false;
    SdkValueArrayView<kernel::UTF8String>* m_validMimeTypes = nullptr;
};

}  // namespace mediasdk
