#pragma once

#include <vector>

#include "include/cef_base.h"
#include "include/cef_request.h"
#include "include/cef_resource_request_handler.h"

class CefBrowser;
class CefFrame;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class CefCallback : public virtual CefBaseRefCounted {
 public:
  virtual void Continue() = 0;
  virtual void Cancel() = 0;
};

class CefSSLInfo : public virtual CefBaseRefCounted {
 public:
  virtual int GetCertStatus() = 0;
};

class CefX509Certificate : public virtual CefBaseRefCounted {
 public:
  virtual CefString GetSubjectName() = 0;
};

class CefSelectClientCertificateCallback : public virtual CefBaseRefCounted {
 public:
  virtual void Select(CefRefPtr<CefX509Certificate> cert) = 0;
};

class CefRequestHandler : public virtual CefBaseRefCounted {
 public:
  using X509CertificateList = std::vector<CefRefPtr<CefX509Certificate>>;

  // Return true to cancel the navigation.
  virtual bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                              bool user_gesture, bool is_redirect) {
    return false;
  }
  // Return true when the client took care of the URL.
  virtual bool OnOpenURLFromTab(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
                                cef_window_open_disposition_t target_disposition, bool user_gesture) {
    return false;
  }
  virtual CefRefPtr<CefResourceRequestHandler> GetResourceRequestHandler(
      CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request, bool is_navigation,
      bool is_download, const CefString& request_initiator, bool& disable_default_handling) {
    return nullptr;
  }
  // Return true to answer the callback; false refuses the request at once. This layer waits for
  // no later answer: only a Continue() made before returning lets the load go on.
  virtual bool OnCertificateError(CefRefPtr<CefBrowser> browser, cef_errorcode_t cert_error,
                                  const CefString& request_url, CefRefPtr<CefSSLInfo> ssl_info,
                                  CefRefPtr<CefCallback> callback) {
    return false;
  }
  // Not asked by this layer (it speaks no TLS).
  virtual bool OnSelectClientCertificate(CefRefPtr<CefBrowser> browser, bool isProxy, const CefString& host, int port,
                                         const X509CertificateList& certificates,
                                         CefRefPtr<CefSelectClientCertificateCallback> callback) {
    return false;
  }
  virtual void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, cef_termination_status_t status,
                                         int error_code, const CefString& error_string) {}
};

#pragma GCC diagnostic pop
