// The platform's process messages: update, screen share, toasts and the meeting window; every
// other name goes to the base dispatcher.
#include "app/MacQuenthBrowserClient.h"
#include "app_base/CMacUtils.h"
#include "app_base/Logger.h"
#include "app_base/StringUtils.h"
#include "app_services/TaskExecutor.h"
#include "mac/NSBundle.h"
#include "mac/NSWindow.h"

#include "include/cef_task.h"

#include <algorithm>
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

// Without a translation table the keys are the texts.
std::wstring localized(const wchar_t* key) { return key; }

void showDot(const std::shared_ptr<PaletteWindowController>& palette, size_t index, bool hidden) {
  if (!palette) return;
  auto dots = palette->getCircleNotifArray();
  if (index >= dots.size() || dots[index] == nullptr) return;
  dots[index]->setHidden(hidden);
  dots[index]->display();
}
}  // namespace

bool MacQuenthBrowserClient::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                      cef_process_id_t source, CefRefPtr<CefProcessMessage> message) {
  if (!message) return false;
  const std::string name = message->GetName().ToString();
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  bool result = true;
  if (handleUpdateMessage(name, browser, args) || handleScreenShareMessage(name, browser, args) ||
      handlePaletteMessage(name, browser, args, result) || handleToastMessage(name, browser, args, result) ||
      handleWindowMessage(name, browser, args)) {
    return result;
  }
  return CQuenthBrowserClient::OnProcessMessageReceived(browser, frame, source, message);
}

bool MacQuenthBrowserClient::handleUpdateMessage(const std::string& name, CefRefPtr<CefBrowser>,
                                                 CefRefPtr<CefListValue> args) {
  if (name == "checkForUpdatesMsg") {
    CefRefPtr<MacQuenthBrowserClient> self(this);
    std::wstring url = args->GetString(0).ToWString();
    bool showNoUpdate = args->GetBool(1);
    bool forceMandatory = args->GetBool(2);
    CefPostTask(TID_UI, new CTaskExecutor([self, url, showNoUpdate, forceMandatory] {
                  self->checkForUpdates(url, showNoUpdate, forceMandatory);
                }));
    return true;
  }
  if (name == "updateclickedresponse") {
    if (windowDialog) windowDialog->close();
    if (expandWindowDialog) expandWindowDialog->close();
    // Without an offered release there is nothing to install.
    if (std::wstring url = pendingDownloadUrl(); !url.empty()) startInstallThread(url);
    return true;
  }
  if (name == "cancelUpdatesMsg") {
    updateCancellation_.store(true);
    executeJs(L"showProgressBar(false, 0);");
    return true;
  }
  return false;
}

bool MacQuenthBrowserClient::handleScreenShareMessage(const std::string& name, CefRefPtr<CefBrowser> browser,
                                                      CefRefPtr<CefListValue> args) {
  if (name == "setupScreenShareMenu") return true;
  if (name != "showShareDialog") return false;
  std::vector<std::string> deny = stringList(args->GetList(0));
  std::vector<std::string> allow = stringList(args->GetList(1));
  screenShareManager_.reset();
  screenShareManager_ = std::make_unique<MacScreenCameraManager>();
  screenShareManager_->camera = std::make_unique<CScreenCamera>(nullptr, false, false);
  screenShareManager_->optionFlag = args->GetBool(3);
  screenShareManager_->useEngineCapture = args->GetBool(4);
  screenShareManager_->ClearApplicationBlacklist();
  screenShareManager_->denyList = std::move(deny);
  screenShareManager_->ClearApplicationWhitelist();
  screenShareManager_->allowList = std::move(allow);
  screenShareManager_->AddDisabledCaptureTypes(args->GetInt(2));
  screenShareManager_->camera->browser = browser;
  screenShareManager_->ShowScreenSharingDialog(browser);
  return true;
}

bool MacQuenthBrowserClient::handleToastMessage(const std::string& name, CefRefPtr<CefBrowser> browser,
                                                CefRefPtr<CefListValue> args, bool& result) {
  if (name == "inittoastmanager") {
    if (!toastManager_) {
      toastManager_ = MacToastManager::create();
      if (toastManager_) toastManager_->browser = browser;
    }
    result = true;
    return true;
  }
  if (name == "createToast") {
    result = toastManager_ != nullptr;
    if (!toastManager_) return true;
    std::wstring title = args->GetString(0).ToWString();
    toastManager_->ShowToast(std::make_unique<CToastWindow>(title, args->GetString(1).ToWString(), args->GetBool(2),
                                                            args->GetString(3).ToWString(),
                                                            args->GetString(4).ToWString(), args->GetInt(5),
                                                            args->GetInt(6)));
    if (paletteWindowController) {
      if (title == localized(L"Chat message")) showDot(paletteWindowController, 0, false);
      for (const wchar_t* key : {L"Guest entry", L"Status request", L"Screen share request",
                                 L"Screen share request declined", L"Screen control request"}) {
        if (title == localized(key)) showDot(paletteWindowController, 2, false);
      }
    }
    return true;
  }
  if (name == "removeToast") {
    result = toastManager_ != nullptr;
    if (!toastManager_) return true;
    toastManager_->KillToastWithId(args->GetInt(0));
    if (toastManager_->getToastCount() < 1) showDot(paletteWindowController, 2, true);
    return true;
  }
  return false;
}

bool MacQuenthBrowserClient::handleWindowMessage(const std::string& name, CefRefPtr<CefBrowser> browser,
                                                 CefRefPtr<CefListValue> args) {
  static const char* const kNames[] = {"minimize",      "maximize",           "maximizewindowframe", "setWindowText",
                                       "setwindowdimension", "setwindowframe", "setwindowresizing"};
  if (std::find_if(std::begin(kNames), std::end(kNames), [&](const char* n) { return name == n; }) == std::end(kNames)) {
    return false;
  }
  NSWindow* window = mainWindow();
  if (window == nullptr) return true;
  const NSRect screen = NSScreen::mainScreenVisibleFrame().value_or(NSRect{});
  const std::string bundlePath = NSBundle::mainBundle().bundlePath();
  auto clearBits = [window](unsigned long bits) { window->setStyleMask(window->styleMask() & ~bits); };
  if (name == "minimize") {
    window->miniaturize();
  } else if (name == "maximize" || name == "maximizewindowframe") {
    window->setFrame(screen, true);
    window->setTitleWithRepresentedFilename(bundlePath);
    if (name == "maximizewindowframe") {
      clearBits(NSWindowStyleMaskResizable);
      clearBits(NSWindowStyleMaskMiniaturizable);
    }
  } else if (name == "setwindowdimension") {
    window->setFrame(window->frameRectForContentRect(NSRect{0, 0, double(args->GetInt(0)), double(args->GetInt(1))}), true);
    window->setTitleWithRepresentedFilename(bundlePath);
    window->center();
  } else if (name == "setwindowframe") {
    window->setFrame(
        window->frameRectForContentRect(NSRect{screen.x, screen.y, double(args->GetInt(0)), double(args->GetInt(1))}),
        true);
    clearBits(NSWindowStyleMaskResizable);
    clearBits(NSWindowStyleMaskMiniaturizable);
  } else if (name == "setwindowresizing") {
    if (args->GetBool(0)) window->setStyleMask(window->styleMask() | NSWindowStyleMaskResizable);
    else clearBits(NSWindowStyleMaskResizable);
  } else if (name == "setWindowText") {
    if (args && args->GetSize() >= 1) window->setTitle(args->GetString(0).ToString());
  }
  if (name != "setWindowText" && name != "setwindowresizing") announceWindowSize(browser);
  return true;
}

void MacQuenthBrowserClient::announceWindowSize(CefRefPtr<CefBrowser> browser) {
  NSWindow* window = mainWindow();
  auto frame = browser ? browser->GetMainFrame() : nullptr;
  auto message = CefProcessMessage::Create("mainWindowSizeMsgId");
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
