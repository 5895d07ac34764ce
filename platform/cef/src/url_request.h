// The layer's own side of CefURLRequest: starting one with or without the browser's cookies, and
// how many are still under way (the in-process engine waits for them when it runs until idle).
#pragma once

#include <chrono>

#include "include/cef_urlrequest.h"

namespace cef_internal {

// nullptr for a missing request or client, or a URL that is not http or https.
CefRefPtr<CefURLRequest> StartURLRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefURLRequestClient> client,
                                         bool with_cookies);
// Requests started on a thread with a task queue whose completion has not yet run there (or been
// dropped because the queue had closed). Requests of other threads call their client on their
// own worker and are not counted.
int ActiveURLRequestCount();
// Waits until ActiveURLRequestCount is 0; false when the time ran out first.
bool WaitForURLRequestsToEnd(std::chrono::milliseconds timeout);

}  // namespace cef_internal
