#pragma once

#include <cstdint>
#include <memory>

#include "mediasdk/ads/CreativeRepackagingRequest.h"
#include "mediasdk/ads/ZandrelAd.h"
#include "mediasdk/ads/ZandrelCreative.h"

namespace mediasdk {

// Creates the repackaging tasks of its ads and hears once per started task how it ended, on the
// caller's thread or on a network thread.
class RepackagingTaskOwner {
public:
    virtual void done(bool success) = 0;

protected:
    virtual ~RepackagingTaskOwner() = default;
};

// Asks the ad server for the repackaged copy of one ad's media file; when it is ready, the
// creative (or the ad) plays it and the creative's creativeView tracking reports the copy's
// error URL. The task keeps itself alive until its owner is told; it does not count the pool,
// which its creator keeps.
class CreativeRepackagingTask final : public KSDKCounted<KSDKCountedIdentityObject>, private RepackagingListener {
public:
    // media null: the task fails at once when started.
    CreativeRepackagingTask(ZandretNetWorkerPool* pool, ZandrelCreative* creative, ZandrelAd* ad,
                            const kernel::UTF8String& repackagingFormat, const kernel::UTF8String& domain,
                            const kernel::UTF8String& repackagingDomain, const kernel::UTF8String& zoneId,
                            RepackagingTaskOwner* owner, const ZandrelMediaFile* media);
    ~CreativeRepackagingTask() override;

    int32_t queryInterface(int32_t id, void** out) override {
        if (id == kIdCountedObject) return answerQuery(out, true, static_cast<KSDKCountedObject*>(this));
        return answerQuery(out, id == kIdZandrelRepackagingRequest, static_cast<KSDKObject*>(this));
    }
    int32_t interfaceId() const override { return kIdZandrelRepackagingRequest; }

    // Once. A remembered copy answers before this returns.
    void start();
    // The id the ad server is asked for: the creative's VAST ad id, else the media's id, else "0".
    kernel::UTF8String externalAdId() const;
    const ZandrelMediaFile* media() const { return m_media.get(); }

    ZandrelCreative* creative;
    ZandrelAd* ad;
    kernel::UTF8String repackagingFormat;
    kernel::UTF8String zoneId;
    kernel::UTF8String domain;
    kernel::UTF8String repackagingDomain;

private:
    void onReady(const kernel::UTF8String& assetUrl, ZandretNetWorkerPool* pool,
                 const kernel::UTF8String& errorReportUrl) override;
    void onFailed(const kernel::UTF8String& message) override;
    void finish(bool success);

    RepackagingTaskOwner* m_owner;
    SdkRef<CreativeRepackagingRequest> m_request;
    ZandretNetWorkerPool* m_pool;
    std::unique_ptr<ZandrelMediaFile> m_media;
};

}  // namespace mediasdk
