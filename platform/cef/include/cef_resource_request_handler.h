#pragma once

#include "include/cef_base.h"
#include "include/cef_request.h"
#include "include/cef_response.h"

class CefBrowser;
class CefFrame;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class CefResourceRequestHandler : public virtual CefBaseRefCounted {
 public:
  // The answer is not used: this layer does not restart requests.
  virtual bool OnResourceResponse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefRequest> request, CefRefPtr<CefResponse> response) {
    return false;
  }
  // new_url may be changed to redirect elsewhere.
  virtual void OnResourceRedirect(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefRequest> request, CefRefPtr<CefResponse> response,
                                  CefString& new_url) {}
};

#pragma GCC diagnostic pop
