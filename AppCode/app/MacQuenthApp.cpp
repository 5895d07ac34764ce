#include "app/MacQuenthApp.h"

#include "app_base/BrowserMessages.h"
#include "app_services/TaskExecutor.h"
#include "extensions/PalettePanelJsExtHandler.h"
#include "extensions/ScreenCameraManagerJsExtHandler.h"
#include "extensions/ToastManagerJsExtHandler.h"

#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "include/cef_task.h"

#include <charconv>
#include <chrono>

// The base's factory lives beside the platform class it makes, so the base never names it.
CQuenthApp* CQuenthApp::createQuenthApp(TProcessType type) { return new MacQuenthApp(type); }

namespace {
// The annotate palette opens before its click reaches the page.
constexpr auto kAnnotateClickDelay = std::chrono::milliseconds(500);

std::vector<int> selectionFlags(const CefRefPtr<CefListValue>& list) {
  std::vector<int> flags;
  if (!list) return flags;
  for (size_t i = 0; i < list->GetSize(); ++i) flags.push_back(list->GetInt(i) != 0 ? 1 : 0);
  return flags;
}
}  // namespace

void MacQuenthApp::OnWebKitInitialized() {
  CQuenthApp::OnWebKitInitialized();
  if (auto screen = getScreenCameraManagerHandler()) screen->setScreenShareHost(this);
}

std::optional<TScreenShareDialogResult> MacQuenthApp::dialogResult() const {
  if (!shareDialogSelection_) return std::nullopt;
  return *shareDialogSelection_;
}
CSize MacQuenthApp::mainWindowSize() const { return CSize(mainWindowWidth_.load(), mainWindowHeight_.load()); }

bool MacQuenthApp::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                            cef_process_id_t source, CefRefPtr<CefProcessMessage> message) {
  if (!message) return false;
  const std::string name = message->GetName().ToString();
  auto args = message->GetArgumentList();
  const size_t argc = args ? args->GetSize() : 0;
  auto has = [&](size_t i, CefValueType type) { return i < argc && args->GetType(i) == type; };
  auto intArg = [&](size_t i) { return has(i, VTYPE_INT) ? args->GetInt(i) : 0; };
  auto boolArg = [&](size_t i) { return has(i, VTYPE_BOOL) && args->GetBool(i); };
  auto stringArg = [&](size_t i) { return has(i, VTYPE_STRING) ? args->GetString(i).ToWString() : std::wstring(); };

  if (name == "mainHwndValueMsgId") {
    std::string text = has(0, VTYPE_STRING) ? args->GetString(0).ToString() : std::string();
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) mainHWnd_ = value;
    return true;
  }
  if (name == "mainWindowSizeMsgId") {
    if (has(0, VTYPE_INT) && has(1, VTYPE_INT) && args->GetInt(0) >= 0 && args->GetInt(1) >= 0) {
      mainWindowWidth_.store(args->GetInt(0));
      mainWindowHeight_.store(args->GetInt(1));
    }
    return true;
  }
  if (name == "setRender") {
    TPaletteIcons icon = paletteIconStrToIcon(stringArg(0));
    if (auto palette = getPalettePanel()) {
      palette->setActivePaletteIcon(icon);
      if (icon == kPaletteAnnotate) {
        // A task of this thread rather than a thread of its own, which could outlive the renderer.
        CefPostDelayedTask(TID_RENDERER, new CTaskExecutor([palette, icon] { palette->dispatchBtnClicked(icon); }),
                           kAnnotateClickDelay.count());
      } else {
        palette->dispatchBtnClicked(icon);
      }
    }
    return true;
  }
  if (name == "setActiveIcon") {
    if (auto palette = getPalettePanel()) palette->setActivePaletteIcon(paletteIconStrToIcon(stringArg(0)));
    return true;
  }
  if (name == "setSpeakerVolume") {
    if (auto palette = getPalettePanel()) {
      palette->setActivePaletteIcon(paletteIconStrToIcon(L"speaker"));
      palette->dispatchVolumeChanged(static_cast<unsigned>(intArg(0)));
    }
    return true;
  }
  if (name == "updateclicked") {
    auto reply = CefProcessMessage::Create(std::string(browserMessage(TBrowserMessage::updateclickedresponse).name));
    auto mainFrame = browser ? browser->GetMainFrame() : nullptr;
    if (reply && mainFrame) mainFrame->SendProcessMessage(PID_BROWSER, reply);
    return true;
  }
  if (name == "captureType") {
    auto selection = std::make_unique<TShareDialogSelection>();
    selection->captureType = intArg(0);
    selection->applications = selectionFlags(has(1, VTYPE_LIST) ? args->GetList(1) : nullptr);
    selection->windows = selectionFlags(has(2, VTYPE_LIST) ? args->GetList(2) : nullptr);
    selection->fullScreen = boolArg(3);
    selection->windowSharingDisplay = intArg(4);
    selection->shareSystemAudio = boolArg(5);
    selection->optimizeForVideo = boolArg(6);
    selection->engineScreenShare = boolArg(7);
    int type = selection->captureType;
    shareDialogSelection_ = std::move(selection);
    auto mapped = type >= 0 && type <= 2 ? static_cast<NsQuenth::CaptureType>(type) : NsQuenth::kNone;
    if (auto manager = getScreenCameraManagerHandler()) {
      manager->execShareDialogCallback(mapped, boolArg(3), boolArg(5), boolArg(6), boolArg(7));
    }
    return true;
  }
  if (name == "stopCamera") {
    if (auto manager = getScreenCameraManagerHandler()) manager->stopScreenCamera(intArg(0));
  } else if (name == "pauseCamera") {
    if (auto manager = getScreenCameraManagerHandler()) manager->pauseScreenCamera(intArg(0), true);
  } else if (name == "toastclicked") {
    int button = intArg(1);
    auto source = button >= 1 && button <= 3 ? static_cast<TClickSource>(button - 1) : kClickCloseButton;
    if (auto toasts = getToastManagerHandler()) toasts->toastClicked(static_cast<unsigned>(intArg(0)), source);
  }
  return CQuenthApp::OnProcessMessageReceived(browser, frame, source, message);
}
