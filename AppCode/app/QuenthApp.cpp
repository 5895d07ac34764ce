#include "app/QuenthApp.h"

#include "app/DemoMeeting.h"
#include "app/ExtensionTable.h"
#include "app/QuenthBrowserClient.h"
#include "app_base/Logger.h"
#include "app_base/StringUtils.h"
#include "app_base/TrustedOrigins.h"
#include "app_services/CefHelper.h"
#include "app_services/MacPlatformUtils.h"
#include "app_services/QuenthHelper.h"
#include "audiodevices/AudioDeviceSystem.h"
#include "audiodevices/MicrophoneFallbackDevices.h"
#include "audiodevices/SyntheticAudioDevices.h"

#include "extensions/AudioPlayerJsExtHandler.h"
#include "extensions/CameraMgrJsExtHandler.h"
#include "extensions/DemoMeetingJsExtHandler.h"
#include "extensions/GatewayMgrJsExtHandler.h"
#include "extensions/HandlerCaptureRoutes.h"
#include "extensions/HandlerScreenCameraApp.h"
#include "extensions/MacScreenShareSession.h"
#include "extensions/LoginPageJsExtHandler.h"
#include "extensions/MeetingConnJsExtHandler.h"
#include "extensions/MeetingPageJsExtHandler.h"
#include "extensions/MicrophoneMgrJsExtHandler.h"
#include "extensions/OfflineRecorderJsExtHandler.h"
#include "extensions/PalettePanelJsExtHandler.h"
#include "extensions/ScreenCameraManagerJsExtHandler.h"
#include "extensions/ToastManagerJsExtHandler.h"
#include "extensions/ViewSnapshotSource.h"
#include "extensions/WindowJsExtHandler.h"

#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_request_context.h"
#include "include/cef_v8.h"
#include "include/wrapper/cef_extension_origins.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <unistd.h>

CefRefPtr<CefCookieManager> CQuenthApp::CookieManager;

CQuenthApp::CQuenthApp(TProcessType type) : processType_(type) { CefHelper::getProcessTime(); }

CQuenthApp::~CQuenthApp() {
  localConnection_.reset();
  localConnectionListener_.reset();
  browserClients_.clear();
  demoMeetingHandler_ = nullptr;
  gatewayMgrHandler_ = nullptr;
  offlineRecorderHandler_ = nullptr;
  meetingConnHandler_ = nullptr;
  microphoneMgrHandler_ = nullptr;
  audioPlayerHandler_ = nullptr;
  palettePanelHandler_ = nullptr;
  toastMgrHandler_ = nullptr;
  windowHandler_ = nullptr;
  screenCameraMgrHandler_ = nullptr;
  cameraMgrHandler_ = nullptr;
  meetingPageHandler_ = nullptr;
  loginPageHandler_ = nullptr;
  browserClient_ = nullptr;
}

void CQuenthApp::OnBeforeCommandLineProcessing(const CefString& /*processType*/, CefRefPtr<CefCommandLine> commandLine) {
  CLogger::logString(kLogDebug, "OnBeforeCommandLineProcessing... ");
  if (!commandLine) return;
  for (const char* name : {"disable-plugins", "enable-speech-input", "disable-text-area-resize",
                           "enable-experimental-web-platform-features"}) {
    commandLine->AppendSwitch(name);
  }
  commandLine->AppendSwitchWithValue("autoplay-policy", "no-user-gesture-required");
  commandLine->AppendSwitch("persist-session-cookies");
  std::string text = commandLine->GetCommandLineString().ToString();
  commandLine->AppendSwitch("enable-media-stream");
  bool gpuOff = CPlatformUtils::getValuesFromCfg(L"Offline", L"EnableGpu") == L"false" ||
                text.find("pbMode=offline") != std::string::npos || text.find("pbMode%3Doffline") != std::string::npos;
  if (gpuOff) {
    commandLine->AppendSwitch("disable-gpu");
    commandLine->AppendSwitch("disable-gpu-compositing");
    CLogger::logString(kLogInfo, "GPU is disabled.");
  }
  commandLine->AppendSwitch("use-mock-keychain");
}

void CQuenthApp::BeforeInitializingCef(CefSettings&, TProcessType, const CefMainArgs&, CefRefPtr<CefCommandLine>) {}

bool CQuenthApp::OnAlreadyRunningAppRelaunch(CefRefPtr<CefCommandLine>, const CefString&) {
  CLogger::logString(kLogDebug, "OnAlreadyRunningAppRelaunch... ");
  return false;
}

void CQuenthApp::OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> commandLine) {
  CLogger::logString(kLogDebug, "OnBeforeChildProcessLaunch... ");
  if (!commandLine) return;
  commandLine->AppendSwitchWithValue("autoplay-policy", "no-user-gesture-required");
  commandLine->AppendSwitchWithValue("log_pid", std::to_string(getpid()));
  // The renderer trusts the page server's origin before any page or message comes.
  commandLine->AppendSwitchWithValue(kBasePortSwitch, std::to_string(CefHelper::getBaseHttpPort()));
  if (CDemoMeeting::active() != nullptr) commandLine->AppendSwitch(CDemoMeeting::kSwitch);
}

void CQuenthApp::OnContextInitialized() {
  CLogger::logString(kLogInfo, "OnContextInitialized... ");
  if (!browserClient_) browserClient_ = CQuenthBrowserClient::createQuenthBrowserClient(this, processType_, visible_, true);
  CookieManager = CefHelper::GetCookieManager();
  if (startPages_.empty()) openPage(CefHelper::getStartupUrl(true));
  for (const auto& page : startPages_) openPage(page.url, page.window);
  browserRequested_.exchange(true);
  startState_.exchange(2);
}

void CQuenthApp::openPage(const std::wstring& url, CefWindowInfo windowInfo) {
  windowInfo.runtime_style = CEF_RUNTIME_STYLE_ALLOY;
  CefBrowserSettings settings;
  CefBrowserHost::CreateBrowser(windowInfo, browserClient_.get(), CefString(url), settings, nullptr,
                                CefRequestContext::GetGlobalContext());
}

namespace {
// The demo meeting captures what there is, device by device: a machine without a sound server
// gets the synthetic microphone and speaker; a server with speakers and no microphone plays the
// far end on its speakers while the synthetic microphone sends.
void useSyntheticAudioWithoutServer() {
  const std::shared_ptr<IAudioDeviceSystem> server = IAudioDeviceSystem::get();
  std::vector<TAudioDeviceInfo> devices;
  const bool reachable = server->listDevices(devices) == kAudioOk && !devices.empty();
  bool microphone = false;
  for (const auto& device : devices) microphone = microphone || device.inputChannels.value_or(0) > 0;
  if (reachable && microphone) return;
  if (reachable) {
    CLogger::logString(kLogInfo, "The sound server has no microphone; the demo meeting uses the synthetic microphone "
                                 "and the server's speakers");
    IAudioDeviceSystem::install(std::make_shared<CMicrophoneFallbackDevices>(server));
    return;
  }
  CLogger::logString(kLogInfo, "No sound server reachable; the demo meeting uses the synthetic microphone and speaker");
  IAudioDeviceSystem::install(std::make_shared<CSyntheticAudioDevices>());
}

// The page server's port the browser process gave its renderers; nothing for another value.
void takeBasePort(const CefRefPtr<CefCommandLine>& commandLine) {
  const std::string text = commandLine ? commandLine->GetSwitchValue(CQuenthApp::kBasePortSwitch).ToString() : "";
  unsigned short port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec == std::errc() && end == text.data() + text.size() && port != 0) CefHelper::setBaseHttpPort(port);
}

// A text missing from the bundle leaves its extension out without a word; the handler stays.
void registerExtension(const TExtensionRow& row, CefRefPtr<CJsExtHandler> handler) {
  std::string code = CPlatformUtils::getResourceAsString(std::string(row.resource));
  if (code.empty() || !handler) return;
  CefRegisterExtension(std::string(row.name), CefString(code), handler.get());
}
}  // namespace

void CQuenthApp::OnWebKitInitialized() {
  CLogger::logString(kLogDebug, "OnWebKitInitialized... ");
  auto processCommandLine = CefCommandLine::GetGlobalCommandLine();
  const bool demoMeeting = processCommandLine && processCommandLine->HasSwitch(CDemoMeeting::kSwitch);
  if (demoMeeting) useSyntheticAudioWithoutServer();
  takeBasePort(processCommandLine);
  // Any page can have the detector start us with a link: pages of other origins get no extension.
  CefSetExtensionOriginFilter([](const std::string& origin) {
    return CTrustedOrigins::isExtensionOrigin(origin, CefHelper::getBaseHttpPort());
  });
  loginPageHandler_ = new CLoginPageJsExtHandler;
  meetingPageHandler_ = CMeetingPageJsExtHandler::getMeetingPageJsExtHandler();
  cameraMgrHandler_ = new CCameraMgrJsExtHandler(this);
  screenCameraMgrHandler_ = CScreenCameraManagerJsExtHandler::createScreenCameraManagerJsExtHandler(this);
  windowHandler_ = CWindowJsExtHandler::createWindowJsExtHandler(this);
  toastMgrHandler_ = CToastManagerJsExtHandler::createToastManagerJsExtHandler(this);
  palettePanelHandler_ = CPalettePanelJsExtHandler::createPalettePanelJsExtHandler(this);
  audioPlayerHandler_ = CAudioPlayerJsExtHandler::createAudioPlayerJsExtHandler(this);
  microphoneMgrHandler_ = CMicrophoneMgrJsExtHandler::createMicrophoneMgrJsExtHandler(this);
  meetingConnHandler_ = CMeetingConnJsExtHandler::createMeetingConnJsExtHandler(this);
  offlineRecorderHandler_ = COfflineRecorderJsExtHandler::createOfflineRecorderJsExtHandler(this);
  // The recorder films the view of the page that started it. The handler owns the source and
  // joins the recording before it goes, so the source may name it plainly.
  COfflineRecorderJsExtHandler* recorder = offlineRecorderHandler_.get();
  offlineRecorderHandler_->setWindowSource(
      std::make_shared<CViewSnapshotSource>([recorder] { return recorder->recordingBrowser(); }));
  gatewayMgrHandler_ = CGatewayMgrJsExtHandler::createGatewayMgrJsExtHandler(this);
  auto captureRoutes = std::make_shared<CHandlerCaptureRoutes>(meetingConnHandler_, gatewayMgrHandler_);
  cameraMgrHandler_->setCaptureRoutes(captureRoutes);
  screenCameraMgrHandler_->setCaptureRoutes(captureRoutes);
  screenCameraMgrHandler_->setScreenShareSessionFactory(CMacScreenShareSession::factory(
      std::make_shared<CHandlerScreenCameraApp>(meetingConnHandler_, palettePanelHandler_, windowHandler_)));
  audioPlayerHandler_->setSpeakerChangedListener([this] { defaultSpeakerChanged(); });
  microphoneMgrHandler_->setRoutes(microphoneRoutes(meetingConnHandler_, gatewayMgrHandler_));
  for (const TExtensionRow& row : kExtensionTable) registerExtension(row, extensionHandler(row.name));
  // The demo meeting's pages alone get its extension.
  if (demoMeeting) {
    demoMeetingHandler_ = new CDemoMeetingJsExtHandler(meetingConnHandler_);
    registerExtension(kDemoMeetingExtension, demoMeetingHandler_.get());
  }
}

CefRefPtr<CJsExtHandler> CQuenthApp::extensionHandler(std::string_view extensionName) const {
  if (extensionName == "loginPage") return loginPageHandler_.get();
  if (extensionName == "meetingPage") return meetingPageHandler_.get();
  if (extensionName == "cameraMgr" || extensionName == "cameraInternal") return cameraMgrHandler_.get();
  if (extensionName == "ScreenCameraManager" || extensionName == "ScreenCamera") return screenCameraMgrHandler_.get();
  if (extensionName == "Window") return windowHandler_.get();
  if (extensionName == "ToastManager" || extensionName == "ToastWindow") return toastMgrHandler_.get();
  if (extensionName == "PalettePanel") return palettePanelHandler_.get();
  if (extensionName == "AudioPlayer") return audioPlayerHandler_.get();
  if (extensionName == "MicrophoneMgr" || extensionName == "Microphone") return microphoneMgrHandler_.get();
  if (extensionName == "MeetingConnection") return meetingConnHandler_.get();
  if (extensionName == "OfflineRecorder") return offlineRecorderHandler_.get();
  if (extensionName == "gatewayMgr") return gatewayMgrHandler_.get();
  return nullptr;
}

bool CQuenthApp::onBasePort(CefRefPtr<CefBrowser>, const CMessageArguments& args) {
  if (args.has(0)) {
    const int port = args.integer(0);
    if (port >= 0 && port <= 65535) CefHelper::setBaseHttpPort(static_cast<unsigned short>(port));
  }
  return true;
}

bool CQuenthApp::onCurrentUrl(CefRefPtr<CefBrowser>, const CMessageArguments& args) {
  if (args.boolean(0)) {
    offlineRecording_ = true;
    if (meetingConnHandler_) meetingConnHandler_->setOfflineRecording(true);
  }
  return true;
}

bool CQuenthApp::onBrowserAudioBuffer(CefRefPtr<CefBrowser>, const CMessageArguments& args) {
  if (!args.has(0)) return true;
  // Never more samples than the buffers hold or the binary values carry.
  size_t frames = static_cast<size_t>(std::clamp(args.integer(0), 0, static_cast<int>(kAudioBufferSamples)));
  auto copyChannel = [&](size_t index, std::array<float, kAudioBufferSamples>& out) {
    auto binary = args.binary(index);
    size_t available = binary ? binary->GetSize() / sizeof(float) : 0;
    frames = std::min(frames, available);
    if (binary && frames != 0) binary->GetData(out.data(), frames * sizeof(float), 0);
  };
  copyChannel(1, leftBuffer_);
  copyChannel(2, rightBuffer_);
  for (size_t i = 0; i < frames; ++i) mixedBuffer_[i] = (leftBuffer_[i] + rightBuffer_[i]) * 0.5f;
  if (offlineRecorderHandler_) {
    offlineRecorderHandler_->consumeBrowserAudioAudio(mixedBuffer_.data(), static_cast<int>(frames));
  }
  return true;
}

bool CQuenthApp::onBrowserAudioParams(CefRefPtr<CefBrowser>, const CMessageArguments& args) {
  if (offlineRecorderHandler_ && args.has(0) && args.has(1)) {
    offlineRecorderHandler_->initializeBrowserAudioParams(static_cast<unsigned>(args.integer(0)),
                                                          static_cast<unsigned>(args.integer(1)));
  }
  return true;
}

bool CQuenthApp::onStopBrowserAudio(CefRefPtr<CefBrowser>, const CMessageArguments&) {
  if (offlineRecorderHandler_) offlineRecorderHandler_->stopBrowserAudio();
  return true;
}

bool CQuenthApp::onStopOfflineRecording(CefRefPtr<CefBrowser>, const CMessageArguments&) {
  if (offlineRecorderHandler_) offlineRecorderHandler_->stop(false);
  return true;
}

bool CQuenthApp::handleLocalConnectionFunctionCall(TMsgHeader&& header, std::vector<Json::Value>&& arguments) {
  if (header.methodName != "installService") return false;
  if (arguments.size() < 4) return true;
  for (size_t i = 0; i < 3; ++i) {
    if (!arguments[i].isString() || arguments[i].asString().empty()) return true;
  }
  // The caller's strings are shown escaped, so a caller cannot start a line of its own.
  CLogger::logString(kLogInfo, fmt::format("Opening the old Application from Local Connection command. Sender {} version {} at {}.",
                                           CStringUtils::OneLogLine(arguments[1].asString()),
                                           CStringUtils::OneLogLine(arguments[2].asString()),
                                           CStringUtils::OneLogLine(header.senderDomain)));
  if (!CQuenthHelper::launchInOlderApp(CStringUtils::WideFromString(arguments[0].asString()))) return true;
  CLogger::flushLog();
  CLogger::deInitLogging();
  if (!browserClient_) std::exit(0);
  if (browserClient_->getBrowserList().empty()) {
    // A call before the first browser exists: no close would ever come back, so the loop ends here.
    CefQuitMessageLoop();
    return true;
  }
  browserClient_->CloseAllBrowsers(true);
  return true;
}

CefRefPtr<CQuenthBrowserClient> CQuenthApp::browserClient() const { return browserClient_; }
CefRefPtr<CScreenCameraManagerJsExtHandler> CQuenthApp::getScreenCameraManagerHandler() const { return screenCameraMgrHandler_; }
CefRefPtr<COfflineRecorderJsExtHandler> CQuenthApp::getOfflineRecorderHandler() const { return offlineRecorderHandler_; }
CefRefPtr<CWindowJsExtHandler> CQuenthApp::getWindowHandler() const { return windowHandler_; }
CefRefPtr<CPalettePanelJsExtHandler> CQuenthApp::getPalettePanel() const { return palettePanelHandler_; }
CefRefPtr<CMeetingConnJsExtHandler> CQuenthApp::getMeetingConnHandler() const { return meetingConnHandler_; }
CefRefPtr<CGatewayMgrJsExtHandler> CQuenthApp::getGatewayManagerHandler() const { return gatewayMgrHandler_; }
CefRefPtr<CCameraMgrJsExtHandler> CQuenthApp::getCameraMgrHandler() const { return cameraMgrHandler_; }
CefRefPtr<CToastManagerJsExtHandler> CQuenthApp::getToastManagerHandler() const { return toastMgrHandler_; }

bool CQuenthApp::inPaletteMode() const { return windowHandler_ && windowHandler_->inPaletteMode(); }

void CQuenthApp::getBrowserProcessParams(int& first, int& second) const {
  first = browserProcessParam1_.load();
  second = browserProcessParam2_.load();
}

void CQuenthApp::resetBrowserProcessParams() {
  browserProcessParam1_.exchange(0);
  browserProcessParam2_.exchange(0);
}

void CQuenthApp::defaultSpeakerChanged() {
  if (meetingConnHandler_) meetingConnHandler_->defaultSpeakerChanged();
  if (microphoneMgrHandler_) microphoneMgrHandler_->defaultSpeakerChanged();
  if (offlineRecorderHandler_) offlineRecorderHandler_->defaultSpeakerChanged();
}

void CQuenthApp::stopLocalMedia() {
  if (cameraMgrHandler_) cameraMgrHandler_->clearPendingCamera();
}

void CQuenthApp::setLocalConnection(std::shared_ptr<ILocalConnectionListener> listener, std::shared_ptr<void> connection) {
  localConnectionListener_ = std::move(listener);
  localConnection_ = std::move(connection);
}

void CQuenthApp::stopLocalConnection() {
  localConnection_.reset();
  if (localConnectionListener_) {
    localConnectionListener_->stop();
    localConnectionListener_.reset();
  }
}

void CQuenthApp::removeBrowserClient(CQuenthBrowserClient* client) {
  std::erase_if(browserClients_, [client](const CefRefPtr<CQuenthBrowserClient>& c) { return c.get() == client; });
}
