#pragma once

#include <cstdint>

#include "mediasdk/engine/MediaTime.h"

namespace mediasdk {

// Engine result codes the manifests return and test.
enum ManifestStatus : int32_t {
    // No stream of the period can move on.
    kStatusEndOfPeriod = -1,
    kStatusSuccess = 0,
    kStatusFileNotFound = 5,
    kStatusGenericError = 6,
    kStatusNotImplemented = 10,
    kStatusParseError = 12,
    kStatusInvalidParameter = 18,
    kStatusRangeError = 24,
    kStatusPeriodNotLoaded = 36,
    kStatusOperationAborted = 40,
    kStatusCannotFailOver = 42,
    kStatusNoPlayableProfile = 45,
    kStatusCannotLoadPlaylist = 47,
    kStatusSwitchToAsymmetricProfile = 49,
    kStatusWindowBehind = 50,
    kStatusCurrentPeriodExpired = 51,
    kStatusLiveHold = 54,
    kStatusRenditionFailed = 64,
    kStatusCannotEraseTimeline = 72,
    kStatusCannotHandleMasterUpdate = 86,
    kStatusMasterUpdateToBeHandled = 90,
    kStatusRenditionWarning = 94,
    // The position fell behind a live window.
    kStatusBehindLiveWindow = 95,
};

}  // namespace mediasdk
