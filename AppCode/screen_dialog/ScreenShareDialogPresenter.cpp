#include "screen_dialog/ScreenShareDialogPresenter.h"

#include "appkit/NSMainQueue.h"
#include "app_base/PlatformConfig.h"
#include "mac/NSLocalizedString.h"
#include "mac/NSWorkspace.h"

namespace {
constexpr const wchar_t* kSection = L"ScreenShare";
constexpr const wchar_t* kUseCefSS = L"useCEFSS";
constexpr const wchar_t* kOptionsOnly = L"useCEFSSoptionsOnly";
constexpr const wchar_t* kTrue = L"true";

// The open dialog with its own copies of the manager's lists, so that it never reads a list the
// manager has rebuilt or freed.
struct TOpenDialog {
  DesktopWindowList windows;
  ApplicationList applications;
  std::unique_ptr<ScreenShareDialogController> controller;
};

std::unique_ptr<TOpenDialog> g_open;
std::optional<TPermissionAlert> g_alert;
ScreenShareDialogPresenter::TConfig g_config;
ScreenShareDialogPresenter::TFirstBrowser g_firstBrowser;

bool configTrue(const wchar_t* key) {
  const std::wstring value = g_config ? g_config(kSection, key) : CPlatformConfig::getValuesFromCfg(kSection, key);
  return value == kTrue;
}

void leaveFullScreen(CefRefPtr<CefBrowser> browser) {
  if (NSApplication::sharedApplication().currentSystemPresentationOptions() != NSApplicationPresentationFullScreen) {
    return;
  }
  if (g_firstBrowser) browser = g_firstBrowser();
  CefRefPtr<CefBrowserHost> host = browser ? browser->GetHost() : nullptr;
  NSView* view = NSView::viewForHandle(host ? host->GetWindowHandle() : nullptr);
  NSWindow* window = view != nullptr ? view->window() : nullptr;
  if (window != nullptr && (window->styleMask() & NSWindowStyleMaskFullScreen) != 0) window->toggleFullScreen();
}

void showPermissionAlert(CefRefPtr<CefBrowser> browser) {
  TPermissionAlert alert;
  alert.messageText = NSLocalizedString("Permissions Required for Screen Capture");
  alert.informativeText = NSLocalizedString(
      "You need to give screen recording permission for 'Velnor Quenth' by clicking the Enable button.");
  alert.buttons = {NSLocalizedString("Enable"), NSLocalizedString("Cancel")};
  alert.completion = [](size_t button) {
    if (button == ScreenShareDialogPresenter::kEnableButton) {
      NSWorkspace::sharedWorkspace().openURL(ScreenShareDialogController::kScreenRecordingSettingsUrl);
    }
  };
  g_alert = std::move(alert);
  // The page hears at once, without waiting for the sheet.
  TCaptureTypeResult::noPermission().send(browser);
}

void presentDialog(MacScreenCameraManager& manager, CefRefPtr<CefBrowser> browser) {
  manager.RefreshWindowAndAppLists();
  long displays = 0;
  manager.GetTopmostWindowList(&displays);
  ScreenShareDialogPresenter::closeAll();
  auto open = std::make_unique<TOpenDialog>();
  open->windows = manager.windowList;
  open->applications = manager.applicationList;
  open->controller = std::make_unique<ScreenShareDialogController>();
  TShareDialogModel model;
  model.windowList = &open->windows;
  model.applicationList = &open->applications;
  model.numMonitors = static_cast<int>(displays);
  model.disabledCaptureTypes = manager.disabledCaptureTypes;
  model.hasAllowOrDenyList = !manager.allowList.empty() || !manager.denyList.empty();
  model.systemAudioAvailable = manager.systemAudioFlag;
  model.videoOptions = manager.optionFlag;
  model.pageCapture = manager.useEngineCapture;
  model.fullScreen = manager.fullScreen;
  model.useCefSS = configTrue(kUseCefSS);
  model.useCefSSOptionsOnly = configTrue(kOptionsOnly);
  // The browser client keeps this manager until the next request, which closes this dialog first.
  model.applyChoice = [&manager](int type, const std::vector<int>& windows, const std::vector<int>& apps, int display) {
    manager.SetScreenShareSource(type, windows, apps, display, true);
  };
  ScreenShareDialogController* controller = open->controller.get();
  // A closed dialog goes once its own call has returned, unless another has replaced it.
  controller->onClose = [controller] {
    NSMainQueue::main().async([controller] {
      if (g_open && g_open->controller.get() == controller) g_open.reset();
    });
  };
  g_open = std::move(open);
  controller->browser = browser;
  controller->doDialog(std::move(model), ScreenShareDialogController::kDesktop);
}
}  // namespace

void ScreenShareDialogPresenter::install() { MacScreenCameraManager::setDialogPresenter(&ScreenShareDialogPresenter::show); }

void ScreenShareDialogPresenter::show(MacScreenCameraManager& manager, CefRefPtr<CefBrowser> browser) {
  leaveFullScreen(browser);
  closeAll();
  if (!desktop::IDesktop::system()->screenCaptureAllowed()) {
    showPermissionAlert(browser);
    return;
  }
  manager.systemAudioFlag = true;
  if (manager.camera) {
    manager.camera->ClearDesiredWindowInfoList();
    manager.camera->ClearDesiredApplicationInfoList();
  }
  if (configTrue(kUseCefSS) && manager.useEngineCapture) {
    // The browser engine's capture: the lists are read when the content is known, then the
    // dialog opens from the main queue.
    NSMainQueue::main().async([&manager, browser] { presentDialog(manager, browser); });
    return;
  }
  presentDialog(manager, browser);
}

ScreenShareDialogController* ScreenShareDialogPresenter::openDialog() {
  return g_open ? g_open->controller.get() : nullptr;
}

std::optional<TPermissionAlert> ScreenShareDialogPresenter::permissionAlert() { return g_alert; }

void ScreenShareDialogPresenter::endPermissionAlert(size_t button) {
  std::optional<TPermissionAlert> alert = std::exchange(g_alert, std::nullopt);
  if (alert && alert->completion) alert->completion(button);
}

void ScreenShareDialogPresenter::closeAll() {
  g_alert.reset();
  if (!g_open) return;
  std::unique_ptr<TOpenDialog> open = std::move(g_open);
  open->controller->onClose = nullptr;
}

void ScreenShareDialogPresenter::closeForExit() {
  closeAll();
  NSApplication::sharedApplication().endAllModalSessions();
}

void ScreenShareDialogPresenter::setConfigForTesting(TConfig config) { g_config = std::move(config); }

void ScreenShareDialogPresenter::setFirstBrowser(TFirstBrowser firstBrowser) {
  g_firstBrowser = std::move(firstBrowser);
}
