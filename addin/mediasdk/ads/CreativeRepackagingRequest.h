#pragma once

#include <cstdint>

#include "mediasdk/ads/AdNetwork.h"
#include "mediasdk/ads/VastModel.h"

namespace mediasdk {

// The creative to repackage and the format it is wanted in: "m3u8" for HLS, "dash" for DASH,
// else the MIME type itself.
struct RepackagingSource {
    RepackagingSource(const kernel::UTF8String& creativeUrl, const kernel::UTF8String& mimeType, int32_t width,
                      int32_t height);
    kernel::UTF8String creativeUrl;
    kernel::UTF8String requiredFormat;
    int32_t width;
    int32_t height;
};

class RepackagingListener {
public:
    virtual void onReady(const kernel::UTF8String& assetUrl, ZandretNetWorkerPool* pool,
                         const kernel::UTF8String& errorReportUrl) = 0;
    virtual void onFailed(const kernel::UTF8String& message) = 0;

protected:
    virtual ~RepackagingListener() = default;
};

// Asks whether the repackaged asset of a creative exists (one GET of its derived URL) and tells
// the listener once: ready, or not (a missing asset is reported to the ad server with 1401).
// Ready assets are remembered process-wide, five at most. The pool and the listener must outlive
// the request's answer; the pool is not counted (its last release must not happen on its own
// thread).
class CreativeRepackagingRequest final : public VastObject {
public:
    struct Texts {
        kernel::UTF8String zoneId;
        kernel::UTF8String adId;
        kernel::UTF8String externalAdId;
        kernel::UTF8String domain;
        kernel::UTF8String repackagingDomain;
    };
    static constexpr int64_t kTimeoutMs = 10000;
    static constexpr uint32_t kCacheSize = 5;
    // Deployment values of the asset store and of the error reports.
    static constexpr const char* kDefaultAssetBase = "https://assets.ads.invalid/assets/3p/v";
    static constexpr const char* kDefaultErrorReport = "https://ad.ads.invalid/adserver/e?type=playererror";

    // A started request with one reference; a remembered asset answers before this returns.
    static CreativeRepackagingRequest* create(const Texts& texts, const RepackagingSource& source,
                                              ZandretNetWorkerPool* pool, RepackagingListener* listener);
    bool answersId(int32_t id) const override { return id == kIdAdNetworkWorker; }
    int32_t interfaceId() const override { return kIdAdNetworkWorker; }

    kernel::UTF8String errorReportUrl(uint32_t errorId) const;
    const kernel::UTF8String& assetUrl() const { return m_assetUrl; }

    // The answer of the check: the HTTP status, 0 without one.
    void onCheckAnswer(int32_t status);
    // Forgets every remembered asset (tests).
    static void clearCache();

private:
    CreativeRepackagingRequest(const Texts& texts, const RepackagingSource& source, ZandretNetWorkerPool* pool,
                               RepackagingListener* listener);
    void start();
    kernel::UTF8String computeAssetUrl() const;

    Texts m_texts;
    RepackagingSource m_source;
    kernel::UTF8String m_assetUrl;
    RepackagingListener* m_listener;
    ZandretNetWorkerPool* m_pool;
};

}  // namespace mediasdk
