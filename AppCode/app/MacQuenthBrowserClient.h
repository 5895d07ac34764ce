// The platform browser client: the main view from the first navigation, full screen, mail links,
// external links and pop-ups in the user's default browser, closing, the platform's process
// messages (window, update, screen share, toasts, palette), the page's audio relay, the file-open
// sheet and the update check.
#pragma once

#include "app/QuenthBrowserClient.h"
#include "audio_base/Buffer.h"
#include "app_update/DownloadProgress.h"
#include "media_screen/MacScreenCameraManager.h"
#include "ui/UiServices.h"

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <thread>

class NSWindow;

// One release of the update description.
struct TReleaseInfo {
  std::wstring version;
  bool mandatory = false;
  int year = 0;
  int month = 0;
  int day = 0;
  std::wstring downloadPath;
  std::map<std::wstring, std::wstring> descriptions;
};

class MacQuenthBrowserClient : public CQuenthBrowserClient, public IDownloadProgress {
 public:
  MacQuenthBrowserClient(CQuenthApp* app, TProcessType type, bool visible, bool primary);

  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                cef_process_id_t source_process, CefRefPtr<CefProcessMessage> message) override;
  bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                      bool userGesture, bool isRedirect) override;
  bool DoClose(CefRefPtr<CefBrowser> browser) override;
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, cef_termination_status_t status, int errorCode,
                                 const CefString& errorString) override;
  void OnFullscreenModeChange(CefRefPtr<CefBrowser> browser, bool fullscreen) override;
  bool OnFileDialog(CefRefPtr<CefBrowser> browser, cef_file_dialog_mode_t mode, const CefString& title,
                    const CefString& defaultFilePath, const std::vector<CefString>& acceptFilters,
                    const std::vector<CefString>& acceptExtensions, const std::vector<CefString>& acceptDescriptions,
                    CefRefPtr<CefFileDialogCallback> callback) override;
  bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& targetUrl,
                     const CefString& targetFrameName, cef_window_open_disposition_t disposition, bool userGesture,
                     CefWindowInfo& windowInfo, CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                     bool* noJavascriptAccess) override;
  void openLinkInDefaultBrowser(const CefString& url) override;
  bool isFullScreen() override;
  // Any thread: off the UI thread the script is posted there.
  void executeJs(const std::wstring& script) override;

  // CefAudioHandler: every call becomes one message to the page's renderer.
  void OnAudioStreamStarted(CefRefPtr<CefBrowser> browser, const CefAudioParameters& params, int channels) override;
  void OnAudioStreamPacket(CefRefPtr<CefBrowser> browser, const float** data, int frames, int64_t pts) override;
  void OnAudioStreamStopped(CefRefPtr<CefBrowser> browser) override;
  void OnAudioStreamError(CefRefPtr<CefBrowser> browser, const CefString& message) override;

  // The update check (UI thread) and the installation (install thread).
  void checkForUpdates(std::wstring url, bool showNoUpdate, bool forceMandatory);
  void updateApplication(std::wstring url);
  // IDownloadProgress
  void setDownloadSize(uint64_t) override {}
  void setProgress(double fraction, std::wstring_view text, double rate, long long milliseconds) override;
  void Complete(std::wstring_view text) override;
  bool needCancellation() const override { return updateCancellation_.load(); }
  void setNeedCancellation() override { updateCancellation_.exchange(false); }

  // Only web and mail links leave the application; anything else could start a local handler.
  static bool isOpenableExternally(const std::string& url);
  // The releases of the platform element that applies, in document order; empty when none.
  static std::vector<TReleaseInfo> readReleases(const std::string& description, bool intelMac);
  // A newer than B, part by part; a part that is no number makes the comparison fail (none).
  static std::optional<bool> isNewerVersion(const std::wstring& a, const std::wstring& b);
  static std::wstring runningVersion();
  // The process-wide download address of the offered release.
  static std::wstring pendingDownloadUrl();

  NSView* mainView() const { return mainView_; }
  MacScreenCameraManager* screenShareManager() const { return screenShareManager_.get(); }
  MacToastManager* toastManager() const { return toastManager_.get(); }
  int paletteMode() const { return paletteMode_; }
  bool installThreadStarted() const { return installThread_.joinable(); }
  bool installRunning() const { return installRunning_.load(); }
  void joinInstallThreadForTesting();

 protected:
  ~MacQuenthBrowserClient() override;

 private:
  bool openExternally(const std::string& url);
  NSWindow* mainWindow() const { return mainView_ != nullptr ? mainView_->window() : nullptr; }
  // Handlers of the platform's messages among the renderer's (app_base/BrowserMessages.h). The
  // arguments fit the message's row; the answer is the dispatch's.
  bool onCheckForUpdates(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onUpdateClickedResponse(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onCancelUpdates(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onSetupScreenShareMenu(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onShowShareDialog(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onInitToastManager(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onCreateToast(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onRemoveToast(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onMinimize(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onMaximize(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onMaximizeWindowFrame(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onSetWindowText(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onSetWindowDimension(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onSetWindowFrame(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onSetWindowResizing(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onShowPalette(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onSetPaletteMode(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onClosePalette(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onSetButtonNotification(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onSetRaiseHandNotification(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onOpenPalettePreview(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onClosePalettePreview(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onSetMicMode(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onEnableButton(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  // Runs `change` on the meeting window when there is one (the message is taken either way), then
  // with `announce` tells the renderer the window's size.
  bool withMainWindow(CefRefPtr<CefBrowser> browser, bool announce, const std::function<void(NSWindow&)>& change);
  // Tells the browser's renderer the meeting window's frame size ("mainWindowSizeMsgId").
  void announceWindowSize(CefRefPtr<CefBrowser> browser);
  void startInstallThread(std::wstring url);
  void onUpdateDescription(const CBuffer<std::byte>& body, bool showNoUpdate, bool forceMandatory);
  void showNoUpdateWindow();

  void storeMainView(CefRefPtr<CefBrowser> browser, CefWindowHandle handle);
  NSView* mainView_ = nullptr;
  std::thread installThread_;
  std::atomic<bool> installRunning_{false};
  std::unique_ptr<MacScreenCameraManager> screenShareManager_;
  std::atomic<bool> updateCancellation_{false};
  std::unique_ptr<MacToastManager> toastManager_;
  int paletteMode_ = 0;
  bool offlineRecording_ = false;
  // Planes of the current page-audio stream, so a one-channel packet is never read past its plane.
  std::atomic<int> audioChannels_{2};
};
