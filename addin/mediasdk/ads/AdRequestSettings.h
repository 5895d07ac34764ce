#pragma once

#include <cstdint>
#include <vector>

#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/sdk/Metadata.h"

namespace mediasdk {

// The settings of one ad request: written by the resolution worker before each request, read by
// the VAST and VMAP readers and the request builder. A plain record with one owner.
struct AdRequestSettings {
    enum RequestKind : int32_t { kPreRoll = 0, kMidRoll = 1, kPostRoll = 2, kServerMap = 3, kLazyRest = 4 };

    int32_t requestKind = kServerMap;
    kernel::UTF8String userAgent;
    kernel::UTF8String creativeRepackagingFormat;
    kernel::UTF8String creativeRepackagingDomain;
    bool creativeRepackagingEnabled = false;
    bool fallbackOnInvalidCreative = false;
    bool delayAdLoading = false;
    bool preRollOnly = false;
    // Accepted MIME types of media files; an empty list accepts any.
    std::vector<kernel::UTF8String> validMimeTypes;
    kernel::UTF8String sentMediaId;
    kernel::UTF8String domain;
    kernel::UTF8String zoneId;
    // The values of the ad tag macros; not owned.
    MetadataInterface* macroContext = nullptr;
    kernel::UTF8String responseCache;
    bool vmapCacheEnabled = false;
    bool vmapCacheRefresh = false;
    kernel::UTF8String vmapCache;
    kernel::UTF8String currentEntryId;
};

}  // namespace mediasdk
