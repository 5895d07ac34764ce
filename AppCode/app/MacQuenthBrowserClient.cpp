#include "app/MacQuenthBrowserClient.h"

#include "app/Logger.h"
#include "app/StringUtils.h"
#include "mac/NSProcessInfo.h"
#include "mac/NSWorkspace.h"

#include "include/cef_browser.h"
#include "include/cef_request.h"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>

MacQuenthBrowserClient::MacQuenthBrowserClient(CQuenthApp* app, TProcessType type, bool visible, bool primary)
    : CQuenthBrowserClient(app, type, visible, primary) {
  CLogger::logString(kLogInfo, fmt::format("MacOS: {}", NSProcessInfo::processInfo().operatingSystemVersionString()));
}

bool MacQuenthBrowserClient::isOpenableExternally(const std::string& url) {
  size_t colon = url.find(':');
  if (colon == std::string::npos) return false;
  std::string scheme = url.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if (scheme == "mailto") return colon + 1 < url.size();
  return (scheme == "http" || scheme == "https") && url.compare(colon, 3, "://") == 0 && url.size() > colon + 3;
}

bool MacQuenthBrowserClient::openExternally(const std::string& url) {
  if (!isOpenableExternally(url)) {
    CLogger::logString(kLogWarning, fmt::format("Not opening a link of this kind outside the application: {}",
                                                url.substr(0, std::min<size_t>(url.find(':'), 16))));
    return false;
  }
  return NSWorkspace::sharedWorkspace().openURL(url);
}

void MacQuenthBrowserClient::openLinkInDefaultBrowser(const CefString& url) {
  if (url.empty()) return;
  openExternally(url.ToString());
}

bool MacQuenthBrowserClient::OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& targetUrl,
                                           const CefString&, cef_window_open_disposition_t, bool, CefWindowInfo&,
                                           CefRefPtr<CefClient>&, CefBrowserSettings&, bool*) {
  CLogger::logString(kLogInfo, "OnBeforePopup....");
  if (targetUrl.empty()) return false;
  std::string url = targetUrl.ToString();
  // A pop-up of another kind is cancelled rather than opened inside the application.
  if (!isOpenableExternally(url)) return true;
  return openExternally(url);
}

bool MacQuenthBrowserClient::OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                            CefRefPtr<CefRequest> request, bool userGesture, bool isRedirect) {
  auto host = browser ? browser->GetHost() : nullptr;
  CefWindowHandle handle = host ? host->GetWindowHandle() : nullptr;
  if (mainView_ == nullptr) {
    mainView_ = handle;
    auto message = CefProcessMessage::Create("mainHwndValueMsgId");
    auto mainFrame = browser ? browser->GetMainFrame() : nullptr;
    if (message && mainFrame) {
      message->GetArgumentList()->SetString(0, fmt::format("{}", static_cast<int64_t>(reinterpret_cast<intptr_t>(handle))));
      mainFrame->SendProcessMessage(PID_RENDERER, message);
    }
    executeJs(L"window.onUpdateCancel = function(){ quenthApp.Window.cancelUpdate(); }");
  }
  std::string url = request ? request->GetURL().ToString() : std::string();
  if (url.find("pbMode=offline") != std::string::npos) offlineRecording_ = true;
  if (url.rfind("mailto:", 0) == 0) {
    openExternally(url);
    return true;
  }
  return CQuenthBrowserClient::OnBeforeBrowse(browser, frame, request, userGesture, isRedirect);
}

void MacQuenthBrowserClient::OnFullscreenModeChange(CefRefPtr<CefBrowser>, bool fullscreen) {
  // There is no window to resize here; the page's request only changes the recorded state.
  if (offlineRecording_ || fullscreen == isFullScreen()) return;
  makeWindowFullScreen(fullscreen);
}

bool MacQuenthBrowserClient::DoClose(CefRefPtr<CefBrowser> browser) {
  OnBeforeClose(browser);
  return false;
}
