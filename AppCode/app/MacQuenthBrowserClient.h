// The platform browser client: the main view from the first navigation, mail links, external links
// and pop-ups in the user's default browser, and closing.
#pragma once

#include "app/QuenthBrowserClient.h"

class MacQuenthBrowserClient : public CQuenthBrowserClient {
 public:
  MacQuenthBrowserClient(CQuenthApp* app, TProcessType type, bool visible, bool primary);

  bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                      bool userGesture, bool isRedirect) override;
  bool DoClose(CefRefPtr<CefBrowser> browser) override;
  void OnFullscreenModeChange(CefRefPtr<CefBrowser> browser, bool fullscreen) override;
  bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& targetUrl,
                     const CefString& targetFrameName, cef_window_open_disposition_t disposition, bool userGesture,
                     CefWindowInfo& windowInfo, CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                     bool* noJavascriptAccess) override;
  void openLinkInDefaultBrowser(const CefString& url) override;

  // Only web and mail links leave the application; anything else could start a local handler.
  static bool isOpenableExternally(const std::string& url);

 protected:
  ~MacQuenthBrowserClient() override = default;

 private:
  bool openExternally(const std::string& url);

  CefWindowHandle mainView_ = nullptr;
  bool offlineRecording_ = false;
};
