// Walks the engine's cookies of a meeting server and saves the server's session cookie to the
// credential store under the URL last given.
#pragma once

#include "include/cef_cookie.h"

#include <string>

class CCookieVisitor : public CefCookieVisitor {
 public:
  static constexpr const wchar_t* kSessionCookieName = L"VAZEDAVIROZIRO";

  void SetCurUrl(std::wstring url) { curUrl = std::move(url); }
  const std::wstring& curUrlForTesting() const { return curUrl; }

  // Always true, so the engine goes on; never asks for deletion.
  bool Visit(const CefCookie& cookie, int count, int total, bool& deleteCookie) override;

 private:
  std::wstring curUrl;
  IMPLEMENT_REFCOUNTING(CCookieVisitor);
};
