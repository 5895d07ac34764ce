// Requests made by the application itself (not by a page): HTTP and HTTPS through libcurl with the
// peer's certificate and host name verified, the whole exchange on a worker thread of its own and
// every client callback on the thread that created the request (on the worker when that thread
// has no task queue). Redirects are followed unless the request's flags hold
// UR_FLAG_STOP_ON_REDIRECT; no credentials are ever sent. CefFrame::CreateURLRequest starts one
// with the cookies of the frame's browser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "include/cef_base.h"
#include "include/cef_request.h"
#include "include/cef_request_context.h"
#include "include/cef_response.h"

typedef enum {
  UR_FLAG_NONE = 0,
  UR_FLAG_SKIP_CACHE = 1 << 0,
  UR_FLAG_ONLY_FROM_CACHE = 1 << 1,
  UR_FLAG_DISABLE_CACHE = 1 << 2,
  UR_FLAG_ALLOW_STORED_CREDENTIALS = 1 << 3,
  UR_FLAG_REPORT_UPLOAD_PROGRESS = 1 << 4,
  UR_FLAG_NO_DOWNLOAD_DATA = 1 << 5,
  UR_FLAG_NO_RETRY_ON_5XX = 1 << 6,
  UR_FLAG_STOP_ON_REDIRECT = 1 << 7,
} cef_urlrequest_flags_t;

typedef enum {
  UR_UNKNOWN = 0,
  UR_SUCCESS,
  UR_IO_PENDING,
  UR_CANCELED,
  UR_FAILED,
} cef_urlrequest_status_t;

class CefAuthCallback : public virtual CefBaseRefCounted {
 public:
  virtual void Continue(const CefString& username, const CefString& password) = 0;
  virtual void Cancel() = 0;
};

class CefURLRequest;

class CefURLRequestClient : public virtual CefBaseRefCounted {
 public:
  virtual void OnRequestComplete(CefRefPtr<CefURLRequest> request) = 0;
  virtual void OnUploadProgress(CefRefPtr<CefURLRequest> request, int64_t current, int64_t total) = 0;
  virtual void OnDownloadProgress(CefRefPtr<CefURLRequest> request, int64_t current, int64_t total) = 0;
  virtual void OnDownloadData(CefRefPtr<CefURLRequest> request, const void* data, std::size_t data_length) = 0;
  // Not called by this layer: it answers every challenge without credentials.
  virtual bool GetAuthCredentials(bool isProxy, const CefString& host, int port, const CefString& realm,
                                  const CefString& scheme, CefRefPtr<CefAuthCallback> callback) = 0;
};

class CefURLRequest : public virtual CefBaseRefCounted {
 public:
  // Starts the request in the global context; nullptr for a request or client that is missing, or
  // a URL that is not http or https.
  static CefRefPtr<CefURLRequest> Create(CefRefPtr<CefRequest> request, CefRefPtr<CefURLRequestClient> client,
                                         CefRefPtr<CefRequestContext> request_context);

  virtual CefRefPtr<CefRequest> GetRequest() = 0;
  virtual CefRefPtr<CefURLRequestClient> GetClient() = 0;
  virtual cef_urlrequest_status_t GetRequestStatus() = 0;
  virtual cef_errorcode_t GetRequestError() = 0;
  // The response's status, headers and final URL once they arrived; nullptr before.
  virtual CefRefPtr<CefResponse> GetResponse() = 0;
  virtual bool ResponseWasCached() = 0;
  // Any thread; the request completes as UR_CANCELED.
  virtual void Cancel() = 0;
};

namespace cef_internal {
// One header line of a response as libcurl hands it over ("Name: value\r\n"); false for a status
// line, the blank end of the head, or a line that is no header.
bool ParseResponseHeaderLine(std::string_view line, std::string& name, std::string& value);
// "HTTP/1.1 404 Not Found" -> 404 and "Not Found"; false when the line is no status line.
bool ParseResponseStatusLine(std::string_view line, int& status, std::string& text);
}  // namespace cef_internal
