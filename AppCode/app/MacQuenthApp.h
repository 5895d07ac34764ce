// The platform application object: the main view handle, the screen-share dialog's selection and
// the renderer messages of the native user interface.
#pragma once

#include "app/QuenthApp.h"
#include "extensions/ExtensionTypes.h"
#include "extensions/ScreenShareHost.h"
#include "extensions/PaletteTypes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The last selection made in the screen-share dialog; the screen camera manager takes it over.
using TShareDialogSelection = TScreenShareDialogResult;

class MacQuenthApp : public CQuenthApp, public IScreenShareHost {
 public:
  explicit MacQuenthApp(TProcessType type) : CQuenthApp(type) {}

  // Gives the screen-camera handler its host once the handlers exist.
  void OnWebKitInitialized() override;
  // IScreenShareHost: the dialog selection for the screen camera, and the palette's WebRTC mode.
  std::optional<TScreenShareDialogResult> dialogResult() const override;
  void discardDialogResult() override { shareDialogSelection_.reset(); }
  void setWebRtcMode(bool webRtc) override { webRtcMode_ = webRtc; }

  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, cef_process_id_t source,
                                CefRefPtr<CefProcessMessage> message) override;

  // IUiExtensionHost
  bool webRtcMode() const override { return webRtcMode_; }
  CSize mainWindowSize() const override;

  int64_t getMainHWnd() const { return mainHWnd_; }
  TShareDialogSelection* shareDialogSelection() const { return shareDialogSelection_.get(); }
  // The screen camera manager takes the selection over; the application's pointer is left empty.
  std::unique_ptr<TShareDialogSelection> takeShareDialogSelection() { return std::move(shareDialogSelection_); }

 protected:
  ~MacQuenthApp() override = default;

 private:
  // Handlers of the platform's messages among the renderer's (app_base/RendererMessages.h).
  bool onMainWindowHandle(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onMainWindowSize(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onSetRender(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onSetActiveIcon(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onSetSpeakerVolume(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onUpdateClicked(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onCaptureType(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onStopScreenCamera(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onPauseScreenCamera(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onToastClicked(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);

  int64_t mainHWnd_ = 0;
  // The meeting window's frame size as the browser process announces it; read by the Window handler.
  std::atomic<long> mainWindowWidth_{0};
  std::atomic<long> mainWindowHeight_{0};
  // Set by the page's thread, read by screen capture's.
  std::atomic<bool> webRtcMode_{false};
  std::unique_ptr<TShareDialogSelection> shareDialogSelection_;
};
