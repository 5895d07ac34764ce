#pragma once

#include <cstdint>

namespace mediasdk {

// The engine's result codes as the streaming source answers and reports them.
enum MediaResult : int32_t {
    kEndOfPeriod = -1,
    kSuccess = 0,
    kAsyncOperationInProgress = 1,
    kEndOfStream = 2,
    kFileNotFound = 5,
    kGenericError = 6,
    kIrrecoverableError = 7,
    kParseError = 12,
    kUnsupportedConfig = 15,
    kWaitingForInit = 17,
    kInvalidParameter = 18,
    kInvalidOperation = 19,
    kRangeError = 24,
    kInvalidSeekTime = 25,
    kComponentCreationFailure = 27,
    kNetworkUnavailable = 32,
    kNetworkError = 33,
    kVideoProfileNotSupported = 35,
    kPeriodNotLoaded = 36,
    kFragmentReadError = 39,
    kOperationAborted = 40,
    kHttpTimeOut = 43,
    kNetworkDown = 44,
    kCannotLoadPlayList = 47,
    kSwitchToAsymmetricProfile = 49,
    kLiveWindowMovedBackward = 50,
    kCurrentPeriodExpired = 51,
    kContentLengthMismatch = 52,
    kPeriodHold = 53,
    kLiveHold = 54,
    kInternalError = 61,
    kRenditionM3u8Error = 64,
    kNullOperation = 65,
    kSegmentSkippedOnFailure = 66,
    kProtocolNotSupported = 68,
    kManifestFileUnexpectedlyChanged = 70,
    kNoTimeline = 74,
    kTimelineTooShort = 83,
    kCannotHandleMainManifestUpdate = 86,
    kManifestUpdateToBeHandled = 90,
    kUnreportedTimeDiscontinuityFound = 91,
};

}  // namespace mediasdk
