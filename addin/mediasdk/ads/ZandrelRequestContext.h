#pragma once

#include <cstdint>

#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/sdk/Metadata.h"

namespace mediasdk {

// The context of one ad request, as far as the client-side ad model reads and writes it. It is
// built by the ad signalling code for each request; until that code provides it, this record
// carries the fields with their plain defaults. It does not own the custom parameters' holder's
// lifetime beyond its own: one reference is kept.
struct ZandrelRequestContext {
    // The placement type of the opportunity being resolved.
    enum RequestKind : int32_t { kPreRoll = 0, kMidRoll = 1, kPostRoll = 2, kServerMap = 3, kServerMapVariant = 4 };

    ZandrelRequestContext() = default;
    ~ZandrelRequestContext() { setCustomParameters(nullptr); }
    ZandrelRequestContext(const ZandrelRequestContext&) = delete;
    ZandrelRequestContext& operator=(const ZandrelRequestContext&) = delete;

    void setCustomParameters(MetadataInterface* parameters) {
        if (parameters) parameters->addRef();
        if (customParameters) customParameters->release();
        customParameters = parameters;
    }

    int32_t requestKind = kPreRoll;
    kernel::UTF8String playerErrorUrl;
    kernel::UTF8String u;
    kernel::UTF8String zone;
    kernel::UTF8String cid;
    kernel::UTF8String uid;
    kernel::UTF8String t;
    kernel::UTF8String s;
    kernel::UTF8String l;
    kernel::UTF8String pageUrl;
    kernel::UTF8String adId;
    bool crenabled = true;
    MetadataInterface* customParameters = nullptr;
    kernel::UTF8String repackagingDomain;
    kernel::UTF8String repackagingText;
};

}  // namespace mediasdk
