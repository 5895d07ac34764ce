// The cookie store of this process (kept in memory).
#pragma once

#include "include/cef_base.h"

class CefCompletionCallback : public virtual CefBaseRefCounted {
 public:
  virtual void OnComplete() = 0;
};

class CefSetCookieCallback : public virtual CefBaseRefCounted {
 public:
  virtual void OnComplete(bool success) = 0;
};

class CefDeleteCookiesCallback : public virtual CefBaseRefCounted {
 public:
  virtual void OnComplete(int num_deleted) = 0;
};

class CefCookieVisitor : public virtual CefBaseRefCounted {
 public:
  // count is 0-based, total the number of cookies visited. Return false to stop; set
  // deleteCookie to remove the cookie just visited.
  virtual bool Visit(const CefCookie& cookie, int count, int total, bool& deleteCookie) = 0;
};

// Callbacks and visits run before the calling operation returns.
class CefCookieManager : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefCookieManager> GetGlobalManager(CefRefPtr<CefCompletionCallback> callback);

  virtual bool VisitAllCookies(CefRefPtr<CefCookieVisitor> visitor) = 0;
  // Cookies whose domain and path match the URL (secure ones only for https URLs).
  virtual bool VisitUrlCookies(const CefString& url, bool includeHttpOnly, CefRefPtr<CefCookieVisitor> visitor) = 0;
  // The cookie's domain defaults to the URL's host and its path to "/". False for a URL without
  // a host, an empty name, or a domain that does not match the URL's host.
  virtual bool SetCookie(const CefString& url, const CefCookie& cookie, CefRefPtr<CefSetCookieCallback> callback) = 0;
  // Empty URL: every cookie (the name is then ignored). Otherwise the cookies that match the URL,
  // of that name when the name is not empty.
  virtual bool DeleteCookies(const CefString& url, const CefString& cookie_name,
                             CefRefPtr<CefDeleteCookiesCallback> callback) = 0;
  virtual bool FlushStore(CefRefPtr<CefCompletionCallback> callback) = 0;
};
