#pragma once

#include <cstdint>

#include "mediasdk/ads/AdNetwork.h"
#include "mediasdk/ads/AdXml.h"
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
// The URL with the parameters it does not hold yet (a key counts as held after "&", ";" or "/")
// as key=value pairs; "," ":" ";" "&" "=" "?" of values are escaped. Null or empty: unchanged.
kernel::UTF8String appendTrackingParameters(const kernel::UTF8String& url, const adxml::StringMap* parameters);
// Queues a ping of the record's URL on the tracking worker: the parameters appended when the
// record asks for them, then the request macros expanded. Nobody waits for the answer.
void fireTrackingRecord(const TrackingUrlRecord& record, const adxml::StringMap* parameters, MetadataInterface* macros);
// RFC 3986 percent-encoding: unreserved characters stay, every other byte becomes %XX.
kernel::UTF8String percentEncode(const kernel::UTF8String& value);

}  // namespace mediasdk
