// The dispatch of the renderer's process messages through their table, and the platform's
// handlers of update, screen share, toasts and the meeting window.
#include "app/MacQuenthBrowserClient.h"

#include "app_base/BrowserMessages.h"
#include "app_base/CMacUtils.h"
#include "app_base/Logger.h"
#include "app_base/PageLogLimiter.h"
#include "app_base/RendererMessages.h"
#include "app_base/StringUtils.h"
#include "app_services/TaskExecutor.h"
#include "mac/NSBundle.h"
#include "mac/NSLocalizedString.h"
#include "mac/NSWindow.h"

#include "include/cef_task.h"
#include "include/wrapper/cef_browser_window.h"

#include <functional>
#include <iterator>
#include <fmt/format.h>
#include <string>
#include <system_error>
#include <vector>

namespace {
std::vector<std::string> stringList(CefRefPtr<CefListValue> list) {
  std::vector<std::string> out;
  if (!list) return out;
  for (size_t i = 0; i < list->GetSize(); ++i) out.push_back(list->GetString(i).ToString());
  return out;
}

// The toast titles the page sends are the localized texts.
std::wstring localized(const wchar_t* key) {
  return CStringUtils::WideFromString(NSLocalizedString(CStringUtils::StringFromWide(key)));
}

void showDot(const std::shared_ptr<PaletteWindowController>& palette, size_t index, bool hidden) {
  if (!palette) return;
  auto dots = palette->getCircleNotifArray();
  if (index >= dots.size() || dots[index] == nullptr) return;
  dots[index]->setHidden(hidden);
  dots[index]->display();
}
}  // namespace

bool MacQuenthBrowserClient::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>,
                                                      cef_process_id_t, CefRefPtr<CefProcessMessage> message) {
  if (!message) return false;
  using THandler = bool (MacQuenthBrowserClient::*)(CefRefPtr<CefBrowser>, const CMessageArguments&);
  static constexpr THandler kHandlers[] = {
#define QUENTH_BROWSER_MESSAGE_HANDLER(name, handler, ...) &MacQuenthBrowserClient::handler,
      QUENTH_BROWSER_MESSAGES(QUENTH_BROWSER_MESSAGE_HANDLER)
#undef QUENTH_BROWSER_MESSAGE_HANDLER
  };
  static_assert(std::size(kHandlers) == kBrowserMessageCount);
  // A refusal goes through the page's log budget, since a page could send these in a loop.
  return dispatchMessage(*this, kBrowserMessages, kHandlers, browser, message, [&](const std::string& line) {
           CPageLogLimiter::shared().log(browser ? browser->GetIdentifier() : 0, kLogWarning, line);
         }).value_or(false);
}

bool MacQuenthBrowserClient::onCheckForUpdates(CefRefPtr<CefBrowser>, const CMessageArguments& args) {
  CefRefPtr<MacQuenthBrowserClient> self(this);
  CefPostTask(TID_UI, new CTaskExecutor([self, url = args.wstring(0), showNoUpdate = args.boolean(1),
                                         forceMandatory = args.boolean(2)] {
                self->checkForUpdates(url, showNoUpdate, forceMandatory);
              }));
  return true;
}

bool MacQuenthBrowserClient::onUpdateClickedResponse(CefRefPtr<CefBrowser>, const CMessageArguments&) {
  if (windowDialog) windowDialog->close();
  if (expandWindowDialog) expandWindowDialog->close();
  // Without an offered release there is nothing to install.
  if (std::wstring url = pendingDownloadUrl(); !url.empty()) startInstallThread(url);
  return true;
}

bool MacQuenthBrowserClient::onCancelUpdates(CefRefPtr<CefBrowser>, const CMessageArguments&) {
  updateCancellation_.store(true);
  executeJs(L"showProgressBar(false, 0);");
  return true;
}

bool MacQuenthBrowserClient::onSetupScreenShareMenu(CefRefPtr<CefBrowser>, const CMessageArguments&) { return true; }

bool MacQuenthBrowserClient::onShowShareDialog(CefRefPtr<CefBrowser> browser, const CMessageArguments& args) {
  std::vector<std::string> deny = stringList(args.list(0));
  std::vector<std::string> allow = stringList(args.list(1));
  screenShareManager_.reset();
  screenShareManager_ = std::make_unique<MacScreenCameraManager>();
  screenShareManager_->camera = std::make_unique<CScreenCamera>(nullptr, false, false);
  screenShareManager_->optionFlag = args.boolean(3);
  screenShareManager_->useEngineCapture = args.boolean(4);
  screenShareManager_->ClearApplicationBlacklist();
  screenShareManager_->denyList = std::move(deny);
  screenShareManager_->ClearApplicationWhitelist();
  screenShareManager_->allowList = std::move(allow);
  screenShareManager_->AddDisabledCaptureTypes(args.integer(2));
  screenShareManager_->camera->browser = browser;
  screenShareManager_->ShowScreenSharingDialog(browser);
  return true;
}

bool MacQuenthBrowserClient::onInitToastManager(CefRefPtr<CefBrowser> browser, const CMessageArguments&) {
  if (!toastManager_) {
    toastManager_ = MacToastManager::create();
    if (toastManager_) toastManager_->browser = browser;
  }
  return true;
}

bool MacQuenthBrowserClient::onCreateToast(CefRefPtr<CefBrowser>, const CMessageArguments& args) {
  if (!toastManager_) return false;
  std::wstring title = args.wstring(0);
  toastManager_->ShowToast(std::make_unique<CToastWindow>(title, args.wstring(1), args.boolean(2), args.wstring(3),
                                                          args.wstring(4), args.integer(5), args.integer(6)));
  if (paletteWindowController) {
    if (title == localized(L"Chat message")) showDot(paletteWindowController, 0, false);
    for (const wchar_t* key : {L"Guest entry", L"Status request", L"Screen share request",
                               L"Screen share request declined", L"Screen control request"}) {
      if (title == localized(key)) showDot(paletteWindowController, 2, false);
    }
  }
  return true;
}

bool MacQuenthBrowserClient::onRemoveToast(CefRefPtr<CefBrowser>, const CMessageArguments& args) {
  if (!toastManager_) return false;
  toastManager_->KillToastWithId(args.integer(0));
  if (toastManager_->getToastCount() < 1) showDot(paletteWindowController, 2, true);
  return true;
}

bool MacQuenthBrowserClient::withMainWindow(CefRefPtr<CefBrowser> browser, bool announce,
                                            const std::function<void(NSWindow&)>& change) {
  NSWindow* window = mainWindow();
  if (window == nullptr) return true;
  change(*window);
  if (announce) announceWindowSize(browser);
  return true;
}

namespace {
NSRect visibleScreen() { return NSScreen::mainScreenVisibleFrame().value_or(NSRect{}); }
void clearStyleBits(NSWindow& window, unsigned long bits) { window.setStyleMask(window.styleMask() & ~bits); }
void fillScreen(NSWindow& window) {
  window.setFrame(visibleScreen(), true);
  window.setTitleWithRepresentedFilename(NSBundle::mainBundle().bundlePath());
}
}  // namespace

bool MacQuenthBrowserClient::onMinimize(CefRefPtr<CefBrowser> browser, const CMessageArguments&) {
  return withMainWindow(browser, true, [](NSWindow& window) { window.miniaturize(); });
}

bool MacQuenthBrowserClient::onMaximize(CefRefPtr<CefBrowser> browser, const CMessageArguments&) {
  return withMainWindow(browser, true, fillScreen);
}

bool MacQuenthBrowserClient::onMaximizeWindowFrame(CefRefPtr<CefBrowser> browser, const CMessageArguments&) {
  return withMainWindow(browser, true, [](NSWindow& window) {
    fillScreen(window);
    clearStyleBits(window, NSWindowStyleMaskResizable);
    clearStyleBits(window, NSWindowStyleMaskMiniaturizable);
  });
}

bool MacQuenthBrowserClient::onSetWindowText(CefRefPtr<CefBrowser> browser, const CMessageArguments& args) {
  // Without a text the title stays as it is.
  return withMainWindow(browser, false, [&](NSWindow& window) {
    if (!args.has(0)) return;
    window.setTitle(args.string(0));
    CefSetBrowserWindowTitle(browser, window.title());
  });
}

bool MacQuenthBrowserClient::onSetWindowDimension(CefRefPtr<CefBrowser> browser, const CMessageArguments& args) {
  return withMainWindow(browser, true, [&](NSWindow& window) {
    window.setFrame(window.frameRectForContentRect(NSRect{0, 0, double(args.integer(0)), double(args.integer(1))}),
                    true);
    window.setTitleWithRepresentedFilename(NSBundle::mainBundle().bundlePath());
    window.center();
    // The engine's own window shows the content at that size, under the model's title.
    CefSetBrowserWindowContentSize(browser, args.integer(0), args.integer(1));
    CefSetBrowserWindowTitle(browser, window.title());
  });
}

bool MacQuenthBrowserClient::onSetWindowFrame(CefRefPtr<CefBrowser> browser, const CMessageArguments& args) {
  return withMainWindow(browser, true, [&](NSWindow& window) {
    const NSRect screen = visibleScreen();
    window.setFrame(window.frameRectForContentRect(
                        NSRect{screen.x, screen.y, double(args.integer(0)), double(args.integer(1))}),
                    true);
    clearStyleBits(window, NSWindowStyleMaskResizable);
    clearStyleBits(window, NSWindowStyleMaskMiniaturizable);
  });
}

bool MacQuenthBrowserClient::onSetWindowResizing(CefRefPtr<CefBrowser> browser, const CMessageArguments& args) {
  return withMainWindow(browser, false, [&](NSWindow& window) {
    if (args.boolean(0)) window.setStyleMask(window.styleMask() | NSWindowStyleMaskResizable);
    else clearStyleBits(window, NSWindowStyleMaskResizable);
  });
}

void MacQuenthBrowserClient::announceWindowSize(CefRefPtr<CefBrowser> browser) {
  NSWindow* window = mainWindow();
  auto frame = browser ? browser->GetMainFrame() : nullptr;
  auto message = makeRendererMessage(TRendererMessage::mainWindowSizeMsgId);
  if (window == nullptr || !frame || !message) return;
  message->GetArgumentList()->SetInt(0, static_cast<int>(window->frame().width));
  message->GetArgumentList()->SetInt(1, static_cast<int>(window->frame().height));
  frame->SendProcessMessage(PID_RENDERER, message);
}

void MacQuenthBrowserClient::startInstallThread(std::wstring url) {
  // Waiting here for a running installation would hold the UI thread for the whole download.
  if (installRunning_.load()) {
    CLogger::logString(kLogWarning, "Update Workflow: an installation is already running");
    return;
  }
  if (installThread_.joinable()) installThread_.join();
  installRunning_ = true;
  // The thread keeps the client alive while it runs; when it holds the last reference, the
  // destructor runs here and lets the thread go instead of joining it from itself.
  CefRefPtr<MacQuenthBrowserClient> self(this);
  try {
    installThread_ = std::thread([self, url]() mutable {
      CMacUtils::setThreadName("install");
      self->updateApplication(url);
      self->installRunning_ = false;
      self = nullptr;
    });
  } catch (const std::system_error& e) {
    installRunning_ = false;
    CLogger::logString(kLogError, fmt::format("Update Workflow: could not start the install thread: {}", e.what()));
  }
}
