#pragma once

#include <cstdint>

#include "mediasdk/sdk/ContentFactory.h"
#include "mediasdk/sdk/PlayerNotification.h"

namespace mediasdk {

// The failure a resolver reports: a WARNING with "KSDK_ERROR_CODE", "KSDK_ERROR" and, when the
// description is not empty, "DESCRIPTION". One reference for the caller; null when no metadata
// could be made.
Notification* makeResolverFailure(int32_t code, const char* description);
// The ad server's failure: code 202 with the server's code under "ZANDREL_ERROR_CODE".
Notification* makeAdServerFailure(int32_t serverCode);

}  // namespace mediasdk
