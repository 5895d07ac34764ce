#include "app/MacQuenthBrowserClient.h"

#include "app_base/Logger.h"
#include "app_base/RendererMessages.h"
#include "app_base/StringUtils.h"
#include "app_services/TaskExecutor.h"
#include "mac/NSProcessInfo.h"
#include "mac/NSWindow.h"
#include "mac/NSWorkspace.h"

#include "include/cef_browser.h"
#include "include/cef_request.h"
#include "include/cef_task.h"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>

// The base's factory lives beside the platform client it makes, so the base never names it.
CQuenthBrowserClient* CQuenthBrowserClient::createQuenthBrowserClient(CQuenthApp* app, TProcessType type, bool visible,
                                                                      bool primary) {
  return new MacQuenthBrowserClient(app, type, visible, primary);
}

MacQuenthBrowserClient::MacQuenthBrowserClient(CQuenthApp* app, TProcessType type, bool visible, bool primary)
    : CQuenthBrowserClient(app, type, visible, primary) {
  CLogger::logString(kLogInfo, fmt::format("MacOS: {}", NSProcessInfo::processInfo().operatingSystemVersionString()));
}

MacQuenthBrowserClient::~MacQuenthBrowserClient() {
  // The last reference may go on the install thread itself (a script it posted was dropped).
  if (installThread_.joinable()) {
    if (installThread_.get_id() == std::this_thread::get_id()) installThread_.detach();
    else installThread_.join();
  }
  screenShareManager_.reset();
  toastManager_.reset();
}

void MacQuenthBrowserClient::joinInstallThreadForTesting() {
  if (installThread_.joinable()) installThread_.join();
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

void MacQuenthBrowserClient::storeMainView(CefRefPtr<CefBrowser> browser, CefWindowHandle handle) {
  mainView_ = NSView::registerWindowForHandle(handle);
  if (NSWindow* window = mainWindow()) {
    // A size the participant gives the window reaches the page as the model's own sizes do. The
    // model outlives this client: it looks for the browser when it is told.
    const int browserId = browser ? browser->GetIdentifier() : 0;
    window->didResize = [browserId](NSWindow&) {
      auto* client = dynamic_cast<MacQuenthBrowserClient*>(CQuenthBrowserClient::GetInstance());
      if (client == nullptr) return;
      for (const CefRefPtr<CefBrowser>& open : client->getBrowserList()) {
        if (open && open->GetIdentifier() == browserId) client->announceWindowSize(open);
      }
    };
  }
  auto message = makeRendererMessage(TRendererMessage::mainHwndValueMsgId);
  auto mainFrame = browser ? browser->GetMainFrame() : nullptr;
  if (message && mainFrame) {
    message->GetArgumentList()->SetString(0, fmt::format("{}", static_cast<int64_t>(reinterpret_cast<intptr_t>(handle))));
    mainFrame->SendProcessMessage(PID_RENDERER, message);
  }
  announceWindowSize(browser);
  executeJs(L"window.onUpdateCancel = function(){ quenthApp.Window.cancelUpdate(); }");
}


bool MacQuenthBrowserClient::OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                            CefRefPtr<CefRequest> request, bool userGesture, bool isRedirect) {
  auto host = browser ? browser->GetHost() : nullptr;
  CefWindowHandle handle = host ? host->GetWindowHandle() : nullptr;
  if (mainView_ == nullptr) storeMainView(browser, handle);
  std::string url = request ? request->GetURL().ToString() : std::string();
  if (url.find("pbMode=offline") != std::string::npos) offlineRecording_ = true;
  if (url.rfind("mailto:", 0) == 0) {
    openExternally(url);
    return true;
  }
  return CQuenthBrowserClient::OnBeforeBrowse(browser, frame, request, userGesture, isRedirect);
}

bool MacQuenthBrowserClient::isFullScreen() {
  return NSApplication::sharedApplication().currentSystemPresentationOptions() == NSApplicationPresentationFullScreen;
}

void MacQuenthBrowserClient::OnFullscreenModeChange(CefRefPtr<CefBrowser>, bool fullscreen) {
  if (offlineRecording_ || fullscreen == isFullScreen()) return;
  NSWindow* window = mainWindow();
  if (window == nullptr) return;
  window->setCollectionBehavior(NSWindowCollectionBehaviorFullScreenPrimary);
  window->setFrame(NSScreen::mainScreenVisibleFrame().value_or(NSRect{}), true);
  window->toggleFullScreen();
}

bool MacQuenthBrowserClient::DoClose(CefRefPtr<CefBrowser> browser) {
  if (paletteWindowController) {
    if (NSWindow* palette = paletteWindowController->paletteWindow()) palette->close();
    if (NSWindow* own = paletteWindowController->window()) own->close();
    paletteWindowController.reset();
  }
  OnBeforeClose(browser);
  return false;
}

void MacQuenthBrowserClient::OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, cef_termination_status_t status,
                                                       int errorCode, const CefString& errorString) {
  if (paletteWindowController) {
    NSWindow* own = paletteWindowController->window();
    NSWindow* palette = paletteWindowController->paletteWindow();
    if (own != nullptr) {
      for (NSWindow* child : std::vector<NSWindow*>(own->childWindows())) {
        if (child == palette) own->removeChildWindow(child);
      }
    }
    if (palette != nullptr) {
      palette->orderBack();
      palette->setLevel(paletteWindowController->getOriginalWindowLevel());
    }
    if (own != nullptr) own->close();
    paletteWindowController.reset();
  }
  CQuenthBrowserClient::OnRenderProcessTerminated(browser, status, errorCode, errorString);
}

void MacQuenthBrowserClient::OnAudioStreamStarted(CefRefPtr<CefBrowser> browser, const CefAudioParameters& params,
                                                  int channels) {
  CLogger::logString(kLogDebug, fmt::format("OnAudioStreamStarted...............: {}", params.frames_per_buffer));
  audioChannels_ = channels;
  auto message = makeRendererMessage(TRendererMessage::setBrowserAudioParams);
  auto frame = browser ? browser->GetMainFrame() : nullptr;
  if (!message || !frame) return;
  message->GetArgumentList()->SetInt(0, params.sample_rate);
  message->GetArgumentList()->SetInt(1, channels);
  frame->SendProcessMessage(PID_RENDERER, message);
}

void MacQuenthBrowserClient::OnAudioStreamPacket(CefRefPtr<CefBrowser> browser, const float** data, int frames, int64_t) {
  auto frame = browser ? browser->GetMainFrame() : nullptr;
  if (!frame || data == nullptr || data[0] == nullptr || frames <= 0) return;
  auto message = makeRendererMessage(TRendererMessage::setBrowserAudioBuffer);
  if (!message) return;
  const size_t bytes = static_cast<size_t>(frames) * sizeof(float);
  // A one-channel stream has no second plane: its plane goes twice, so the mix is the plane itself.
  const float* second = audioChannels_.load() >= 2 && data[1] != nullptr ? data[1] : data[0];
  auto args = message->GetArgumentList();
  args->SetInt(0, frames);
  args->SetBinary(1, CefBinaryValue::Create(data[0], bytes));
  args->SetBinary(2, CefBinaryValue::Create(second, bytes));
  frame->SendProcessMessage(PID_RENDERER, message);
}

void MacQuenthBrowserClient::OnAudioStreamStopped(CefRefPtr<CefBrowser>) {
  CLogger::logString(kLogDebug, "OnAudioStreamStopped...............: ");
}

void MacQuenthBrowserClient::OnAudioStreamError(CefRefPtr<CefBrowser>, const CefString&) {
  CLogger::logString(kLogDebug, "OnAudioStreamError...............: ");
}

void MacQuenthBrowserClient::executeJs(const std::wstring& script) {
  if (!CefCurrentlyOn(TID_UI)) {
    CefRefPtr<MacQuenthBrowserClient> self(this);
    CefPostTask(TID_UI, new CTaskExecutor([self, script] { self->executeJs(script); }));
    return;
  }
  CQuenthBrowserClient::executeJs(script);
}
