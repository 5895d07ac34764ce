#pragma once

#include <cstdint>

#include "mediasdk/ads/CreativeRepackagingRequest.h"
#include "mediasdk/ads/VastModel.h"

namespace mediasdk {

// What a repackaging pass needs of the request settings.
struct RepackagingOptions {
    static RepackagingOptions fromSettings(const AdRequestSettings& settings);
    bool enabled = false;
    // The MIME type the player requires.
    kernel::UTF8String format;
    kernel::UTF8String domain;
    kernel::UTF8String repackagingDomain;
    kernel::UTF8String zoneId;
};

// Told once per pass that an ad's creatives are ready (or could not be repackaged).
class RepackagingReplySink {
public:
    virtual void onAdRepackaged(VastAd* ad, VastLinear* linear) = 0;

protected:
    virtual ~RepackagingReplySink() = default;
};

// For every InLine of the ad whose chosen media file is not of the required format, asks for its
// repackaged copy (a TranscodedAssetRequest). The sink hears once: at once when nothing was
// asked (the result is then false), else after the last reply. The pool must outlive the pass.
bool startVastRepackaging(VastAd* ad, ZandretNetWorkerPool* pool, const RepackagingOptions& options,
                          RepackagingReplySink* sink);

// One creative's repackaged copy: when it exists the chosen media file plays it and the ad
// server's report URL joins the creative's creativeView tracking; the ad counts the reply.
class TranscodedAssetRequest final : public VastObject, private RepackagingListener {
public:
    TranscodedAssetRequest(ZandretNetWorkerPool* pool, VastAd* owner, VastLinear* linear,
                           const kernel::UTF8String& adId, const kernel::UTF8String& outermostAdId,
                           const RepackagingOptions& options, const VastMediaFile* mediaFile);
    bool answersId(int32_t id) const override { return id == 1044; }
    int32_t interfaceId() const override { return 1044; }
    void start();

private:
    void onReady(const kernel::UTF8String& assetUrl, ZandretNetWorkerPool* pool,
                 const kernel::UTF8String& errorReportUrl) override;
    void onFailed(const kernel::UTF8String& message) override;
    void reply(bool ready);

    ZandretNetWorkerPool* m_pool;
    SdkRef<VastAd> m_owner;
    SdkRef<VastLinear> m_linear;
    kernel::UTF8String m_adId;
    kernel::UTF8String m_outermostAdId;
    RepackagingOptions m_options;
    bool m_hasMediaFile;
    VastMediaFile m_mediaFile;
    SdkRef<CreativeRepackagingRequest> m_request;
};

}  // namespace mediasdk
