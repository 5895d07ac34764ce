#include "app/MacQuenthApp.h"

#include "app_base/BrowserMessages.h"
#include "app_base/Logger.h"
#include "app_base/RendererMessages.h"
#include "app_services/TaskExecutor.h"
#include "extensions/PalettePanelJsExtHandler.h"
#include "extensions/ScreenCameraManagerJsExtHandler.h"
#include "extensions/ToastManagerJsExtHandler.h"

#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "include/cef_task.h"

#include <charconv>
#include <chrono>
#include <iterator>
#include <string>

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
  using THandler = bool (MacQuenthApp::*)(CefRefPtr<CefBrowser>, const CMessageArguments&);
  static constexpr THandler kHandlers[] = {
#define QUENTH_RENDERER_MESSAGE_HANDLER(name, handler, ...) &MacQuenthApp::handler,
      QUENTH_RENDERER_MESSAGES(QUENTH_RENDERER_MESSAGE_HANDLER)
#undef QUENTH_RENDERER_MESSAGE_HANDLER
  };
  static_assert(std::size(kHandlers) == kRendererMessageCount);
  const auto answer = dispatchMessage(*this, kRendererMessages, kHandlers, browser, message,
                                      [](const std::string& line) { CLogger::logString(kLogWarning, line); });
  return answer ? *answer : CefRenderProcessHandler::OnProcessMessageReceived(browser, frame, source, message);
}

bool MacQuenthApp::onMainWindowHandle(CefRefPtr<CefBrowser>, const CMessageArguments& args) {
  const std::string text = args.string(0);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) mainHWnd_ = value;
  return true;
}

bool MacQuenthApp::onMainWindowSize(CefRefPtr<CefBrowser>, const CMessageArguments& args) {
  if (args.has(0) && args.has(1) && args.integer(0) >= 0 && args.integer(1) >= 0) {
    mainWindowWidth_.store(args.integer(0));
    mainWindowHeight_.store(args.integer(1));
  }
  return true;
}

bool MacQuenthApp::onSetRender(CefRefPtr<CefBrowser>, const CMessageArguments& args) {
  TPaletteIcons icon = paletteIconStrToIcon(args.wstring(0));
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

bool MacQuenthApp::onSetActiveIcon(CefRefPtr<CefBrowser>, const CMessageArguments& args) {
  if (auto palette = getPalettePanel()) palette->setActivePaletteIcon(paletteIconStrToIcon(args.wstring(0)));
  return true;
}

bool MacQuenthApp::onSetSpeakerVolume(CefRefPtr<CefBrowser>, const CMessageArguments& args) {
  if (auto palette = getPalettePanel()) {
    palette->setActivePaletteIcon(paletteIconStrToIcon(L"speaker"));
    palette->dispatchVolumeChanged(static_cast<unsigned>(args.integer(0)));
  }
  return true;
}

bool MacQuenthApp::onUpdateClicked(CefRefPtr<CefBrowser> browser, const CMessageArguments&) {
  auto reply = makeBrowserMessage(TBrowserMessage::updateclickedresponse);
  auto mainFrame = browser ? browser->GetMainFrame() : nullptr;
  if (reply && mainFrame) mainFrame->SendProcessMessage(PID_BROWSER, reply);
  return true;
}

bool MacQuenthApp::onCaptureType(CefRefPtr<CefBrowser>, const CMessageArguments& args) {
  auto selection = std::make_unique<TShareDialogSelection>();
  selection->captureType = args.integer(0);
  selection->applications = selectionFlags(args.list(1));
  selection->windows = selectionFlags(args.list(2));
  selection->fullScreen = args.boolean(3);
  selection->windowSharingDisplay = args.integer(4);
  selection->shareSystemAudio = args.boolean(5);
  selection->optimizeForVideo = args.boolean(6);
  selection->engineScreenShare = args.boolean(7);
  int type = selection->captureType;
  shareDialogSelection_ = std::move(selection);
  auto mapped = type >= 0 && type <= 2 ? static_cast<NsQuenth::CaptureType>(type) : NsQuenth::kNone;
  if (auto manager = getScreenCameraManagerHandler()) {
    manager->execShareDialogCallback(mapped, args.boolean(3), args.boolean(5), args.boolean(6), args.boolean(7));
  }
  return true;
}

// The screen camera's and the toasts' messages are answered as not taken, as they always were, so
// the engine's default still sees them.
bool MacQuenthApp::onStopScreenCamera(CefRefPtr<CefBrowser>, const CMessageArguments& args) {
  if (auto manager = getScreenCameraManagerHandler()) manager->stopScreenCamera(args.integer(0));
  return false;
}

bool MacQuenthApp::onPauseScreenCamera(CefRefPtr<CefBrowser>, const CMessageArguments& args) {
  if (auto manager = getScreenCameraManagerHandler()) manager->pauseScreenCamera(args.integer(0), true);
  return false;
}

bool MacQuenthApp::onToastClicked(CefRefPtr<CefBrowser>, const CMessageArguments& args) {
  int button = args.integer(1);
  auto source = button >= 1 && button <= 3 ? static_cast<TClickSource>(button - 1) : kClickCloseButton;
  if (auto toasts = getToastManagerHandler()) toasts->toastClicked(static_cast<unsigned>(args.integer(0)), source);
  return false;
}
