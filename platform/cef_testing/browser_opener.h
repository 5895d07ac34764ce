// The browser side of an in-process engine test: opens one browser on `url` once the context is
// up, with the given client or one that handles nothing.
#pragma once

#include <string>

#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"

namespace cef_testing {

class BrowserOpener : public CefApp, public CefBrowserProcessHandler {
 public:
  explicit BrowserOpener(std::string url, CefRefPtr<CefClient> client = nullptr)
      : url_(std::move(url)), client_(client ? client : new PlainClient) {}
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  void OnContextInitialized() override {
    CefBrowserHost::CreateBrowser(CefWindowInfo(), client_, url_, CefBrowserSettings(), nullptr, nullptr);
  }

 private:
  class PlainClient : public CefClient {
    IMPLEMENT_REFCOUNTING(PlainClient);
  };
  std::string url_;
  CefRefPtr<CefClient> client_;
  IMPLEMENT_REFCOUNTING(BrowserOpener);
};

}  // namespace cef_testing
