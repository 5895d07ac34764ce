#pragma once

#include <cstdint>

#include "mediasdk/ads/ZandrelRequestContext.h"
#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/sdk/Metadata.h"

// The bracketed placeholders of ad-server URLs, filled just before a URL is requested, and the
// player-error report. Values that come from outside (custom parameters, report fields) are
// percent-encoded before they enter a URL.
namespace mediasdk {

// Every "[ERRORCODE]", then every "%5BERRORCODE%5D", by the decimal code.
void replaceErrorCodeMacro(kernel::UTF8String* url, int32_t errorCode);
// A copy with the error code and a ping cache-busting number filled, queued on the tracking worker.
void fireTrackingUrl(const kernel::UTF8String& url, int32_t errorCode);
// Random number, cache-busting number, timestamp and the custom parameters, in that order.
void expandRequestMacros(kernel::UTF8String* url, MetadataInterface* customParameters);
// The player-error report of the ad server, queued on the tracking worker; nothing without a
// player-error URL or a `u` value.
void reportAdError(const ZandrelRequestContext* context, int32_t errorId);
// The report URL reportAdError sends (empty when nothing would be sent).
kernel::UTF8String adErrorReportUrl(const ZandrelRequestContext* context, int32_t errorId);
// RFC 3986 percent-encoding: unreserved characters stay, every other byte becomes %XX.
kernel::UTF8String percentEncode(const kernel::UTF8String& value);

}  // namespace mediasdk
