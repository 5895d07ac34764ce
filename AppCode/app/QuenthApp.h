// The engine's application object. Browser process: tunes the engine's command lines, creates the
// browser client and the main browser when the engine context is ready, and takes the legacy
// application's "installService" call. Renderer: creates the extension handlers when WebKit starts,
// registers the extensions and receives the browser process's messages.
#pragma once

#include "app_base/MessageArguments.h"
#include "app_base/ProcessType.h"
#include "app_services/LocalConnection.h"
#include "extensions/ExtensionHost.h"
#include "extensions/UiExtensionHost.h"

#include "include/cef_app.h"
#include "include/cef_cookie.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CQuenthBrowserClient;
// The extension handlers; whoever calls into one includes its header.
class CAudioPlayerJsExtHandler;
class CCameraMgrJsExtHandler;
class CDemoMeetingJsExtHandler;
class CGatewayMgrJsExtHandler;
class CJsExtHandler;
class CLoginPageJsExtHandler;
class CMeetingConnJsExtHandler;
class CMeetingPageJsExtHandler;
class CMicrophoneMgrJsExtHandler;
class COfflineRecorderJsExtHandler;
class CPalettePanelJsExtHandler;
class CScreenCameraManagerJsExtHandler;
class CToastManagerJsExtHandler;
class CWindowJsExtHandler;

class CQuenthApp : public CefApp,
                   public CefBrowserProcessHandler,
                   public CefRenderProcessHandler,
                   public ILocalConnectionConsumer,
                   public IExtensionHost,
                   public IUiExtensionHost {
 public:
  static constexpr size_t kAudioBufferSamples = 2048;
  // The renderer's switch with the loopback page server's port.
  static constexpr const char* kBasePortSwitch = "base_port";

  // A new platform application object, not yet referenced.
  static CQuenthApp* createQuenthApp(TProcessType type);

  // CefApp
  void OnBeforeCommandLineProcessing(const CefString& processType, CefRefPtr<CefCommandLine> commandLine) override;
  void OnRegisterCustomSchemes(CefRawPtr<CefSchemeRegistrar>) override {}
  CefRefPtr<CefResourceBundleHandler> GetResourceBundleHandler() override { return nullptr; }
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
  // Browser process start, before the engine is initialised.
  virtual void BeforeInitializingCef(CefSettings& settings, TProcessType type, const CefMainArgs& args,
                                     CefRefPtr<CefCommandLine> commandLine);
  // CefBrowserProcessHandler
  bool OnAlreadyRunningAppRelaunch(CefRefPtr<CefCommandLine> commandLine, const CefString& currentDirectory) override;
  void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> commandLine) override;
  void OnContextInitialized() override;
  // CefRenderProcessHandler
  void OnWebKitInitialized() override;
  // ILocalConnectionConsumer
  bool handleLocalConnectionFunctionCall(TMsgHeader&& header, std::vector<Json::Value>&& arguments) override;

  TProcessType processType() const { return processType_; }
  // A page to open and its window (the engine's defaults for what is not given).
  struct TStartPage {
    std::wstring url;
    CefWindowInfo window;
  };
  // The pages the browsers open when the engine is ready, one browser each; the start page when
  // none are set.
  void setStartPages(std::vector<TStartPage> pages) { startPages_ = std::move(pages); }
  // Opens one more page in a browser of the browser client; on the UI thread, once the context
  // is initialized.
  void openPage(const std::wstring& url, CefWindowInfo windowInfo = {});
  CefRefPtr<CQuenthBrowserClient> browserClient() const;

  CefRefPtr<CScreenCameraManagerJsExtHandler> getScreenCameraManagerHandler() const;
  CefRefPtr<COfflineRecorderJsExtHandler> getOfflineRecorderHandler() const;
  CefRefPtr<CWindowJsExtHandler> getWindowHandler() const;
  CefRefPtr<CPalettePanelJsExtHandler> getPalettePanel() const;
  CefRefPtr<CMeetingConnJsExtHandler> getMeetingConnHandler() const;
  CefRefPtr<CGatewayMgrJsExtHandler> getGatewayManagerHandler() const;
  CefRefPtr<CCameraMgrJsExtHandler> getCameraMgrHandler() const;
  CefRefPtr<CToastManagerJsExtHandler> getToastManagerHandler() const;
  // The handler that serves an extension of the registration table; null for another name or
  // before registration.
  CefRefPtr<CJsExtHandler> extensionHandler(std::string_view extensionName) const;

  bool inPaletteMode() const;
  void getBrowserProcessParams(int& first, int& second) const override;
  void resetBrowserProcessParams() override;
  void defaultSpeakerChanged();
  void stopLocalMedia() override;
  void stopLocalConnection();
  void setLocalConnection(std::shared_ptr<ILocalConnectionListener> listener, std::shared_ptr<void> connection);
  void removeBrowserClient(CQuenthBrowserClient* client);
  bool offlineRecording() const { return offlineRecording_; }
  // The last mix of the page's two audio channels that went to the offline recorder.
  const std::array<float, kAudioBufferSamples>& mixedAudioBuffer() const { return mixedBuffer_; }
  bool browserRequested() const { return browserRequested_; }
  int startState() const { return startState_; }

  // The process-wide cookie manager, set when the engine context is ready.
  static CefRefPtr<CefCookieManager> CookieManager;

 protected:
  // Handlers of the renderer's messages from the browser process (app_base/RendererMessages.h);
  // the platform application dispatches to them. The arguments fit the message's row.
  bool onBasePort(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onCurrentUrl(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onBrowserAudioBuffer(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onBrowserAudioParams(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onStopBrowserAudio(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);
  bool onStopOfflineRecording(CefRefPtr<CefBrowser> browser, const CMessageArguments& args);

  explicit CQuenthApp(TProcessType type);
  ~CQuenthApp() override;

 private:
  TProcessType processType_;
  CefRefPtr<CQuenthBrowserClient> browserClient_;
  CefRefPtr<CLoginPageJsExtHandler> loginPageHandler_;
  CefRefPtr<CMeetingPageJsExtHandler> meetingPageHandler_;
  CefRefPtr<CCameraMgrJsExtHandler> cameraMgrHandler_;
  CefRefPtr<CScreenCameraManagerJsExtHandler> screenCameraMgrHandler_;
  CefRefPtr<CWindowJsExtHandler> windowHandler_;
  CefRefPtr<CToastManagerJsExtHandler> toastMgrHandler_;
  CefRefPtr<CPalettePanelJsExtHandler> palettePanelHandler_;
  CefRefPtr<CAudioPlayerJsExtHandler> audioPlayerHandler_;
  CefRefPtr<CMicrophoneMgrJsExtHandler> microphoneMgrHandler_;
  CefRefPtr<CMeetingConnJsExtHandler> meetingConnHandler_;
  CefRefPtr<COfflineRecorderJsExtHandler> offlineRecorderHandler_;
  CefRefPtr<CGatewayMgrJsExtHandler> gatewayMgrHandler_;
  CefRefPtr<CDemoMeetingJsExtHandler> demoMeetingHandler_;
  std::vector<TStartPage> startPages_;
  std::vector<CefRefPtr<CQuenthBrowserClient>> browserClients_;
  std::shared_ptr<ILocalConnectionListener> localConnectionListener_;
  std::shared_ptr<void> localConnection_;
  std::atomic<int> browserProcessParam1_{0};
  std::atomic<int> browserProcessParam2_{0};
  bool visible_ = true;
  std::atomic<bool> browserRequested_{false};
  std::atomic<int> startState_{0};
  std::array<float, kAudioBufferSamples> mixedBuffer_{};
  std::array<float, kAudioBufferSamples> leftBuffer_{};
  std::array<float, kAudioBufferSamples> rightBuffer_{};
  bool offlineRecording_ = false;

  IMPLEMENT_REFCOUNTING(CQuenthApp);
};
