// The web process half of the handler page tests on WebKit: the Window, ToastManager/ToastWindow,
// PalettePanel, loginPage, meetingPage and gatewayMgr extensions registered from the shipped
// script texts with their handlers, a test host, cameras and audio devices the test plugs in and
// out, a gateway client that records (built with QUENTH_PROBE_GATEWAY_CLIENT: the application's
// gateway client on the scripted WebRTC layer), and a "probe" extension. Page scripts report through quenthApp.probe; the test
// reaches the handlers and the host, which live only in this process, by "probe.command" messages
// and hears the answer as "probe.answer".
#include "app_base/Logger.h"
#include "app_base/StringUtils.h"
#include "app_services/CefHelper.h"
#include "app_services/MacPlatformUtils.h"
#include "app_services/QuenthHelper.h"
#include "extensions/LoginPageJsExtHandler.h"
#include "extensions/MacMeetingPageJsExtHandler.h"
#include "MeetingDevices.h"
#include "RecordingGatewayManager.h"
#include "TestTask.h"
#include "extensions/MacGatewayMgrJsExtHandler.h"
#ifdef QUENTH_PROBE_GATEWAY_CLIENT
#include "bridge_gateway/MacGatewayManager.h"
#include "webrtc/testing/ScriptedWebRtc.h"
#endif
#include "mac/NSBundle.h"
#include "mac/NSURLCredentialStorage.h"
#include "extensions/ExtensionTypes.h"
#include "extensions/MacPalettePanelJsExtHandler.h"
#include "extensions/PalettePanelJsExtHandler.h"
#include "extensions/ToastManagerJsExtHandler.h"
#include "extensions/UiExtensionHost.h"
#include "extensions/WindowJsExtHandler.h"

#include "include/cef_app.h"
#include "include/cef_command_line.h"
#include "include/cef_task.h"
#include "include/cef_v8.h"
#include "include/wrapper/cef_web_extension.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::vector<std::string> splitNames(const std::string& text) {
  std::vector<std::string> names;
  std::istringstream list(text);
  for (std::string name; std::getline(list, name, ',');) names.push_back(name);
  return names;
}

class ProbeHost : public IUiExtensionHost {
 public:
  bool webRtcMode() const override { return webRtc; }
  CSize mainWindowSize() const override { return windowSize; }
  bool webRtc = false;
  CSize windowSize;
};

std::string resourceText(const std::string& folder, const std::string& name) {
  std::ifstream in(folder + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int integerSwitch(const CefRefPtr<CefCommandLine>& line, const char* name) {
  const std::string text = line ? line->GetSwitchValue(name).ToString() : std::string();
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

void sendToBrowser(CefRefPtr<CefFrame> frame, const std::string& name, const std::string& text) {
  if (!frame) return;
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
  message->GetArgumentList()->SetString(0, text);
  frame->SendProcessMessage(PID_BROWSER, message);
}

// quenthApp.probe.report(text) passes a text on to the test ("probe.report"); done(n) tells it
// that what it ran before has run ("probe.done").
class Probe : public CefV8Handler {
 public:
  bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments, CefRefPtr<CefV8Value>&,
               CefString&) override {
    std::string text;
    if (!arguments.empty() && arguments[0]) {
      text = arguments[0]->IsString() ? arguments[0]->GetStringValue().ToString()
                                      : std::to_string(arguments[0]->GetIntValue());
    }
    if (name == "report") ++reports;
    sendToBrowser(CefV8Context::GetCurrentContext()->GetFrame(), name == "report" ? "probe.report" : "probe.done", text);
    return true;
  }
  int reports = 0;  // main thread

 private:
  IMPLEMENT_REFCOUNTING(Probe);
};

class ProbeRendererApp : public CefApp, public CefRenderProcessHandler {
 public:
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

  void OnWebKitInitialized() override {
    CefRefPtr<CefCommandLine> line = CefCommandLine::GetGlobalCommandLine();
    // The test's log queue; without one this process logs nothing (pid 0 would open the file).
    if (const int browserPid = integerSwitch(line, "log_pid"); browserPid > 0) {
      CLogger::initLogging(browserPid);
      std::atexit([] { CLogger::deInitLogging(); });
    }
    const std::string resources = line ? line->GetSwitchValue("resources").ToString() : std::string();
    CefRegisterExtension("probe", "native function report(); native function done();", probe_);
    CefRegisterExtension("Window", resourceText(resources, "Window.js"), window_);
    CefRegisterExtension("ToastManager", resourceText(resources, "ToastManager.js"), toasts_);
    CefRegisterExtension("ToastWindow", resourceText(resources, "ToastWindow.js"), toasts_);
    CefRegisterExtension("PalettePanel", resourceText(resources, "PalettePanel.js"), palette_);
    CefRegisterExtension("loginPage", resourceText(resources, "LoginExtension.js"), login_);
    CefRegisterExtension("meetingPage", resourceText(resources, "MeetingExtension.js"), meeting_);
    CefRegisterExtension("gatewayMgr", resourceText(resources, "gatewayMgr.js"), gatewayHandler_);
    installMeetingDevices(cameras_, audio_);
    // Never the user's credential store, also before a test names its own.
    NSURLCredentialStorage::setStoreFileForTesting(line ? line->GetSwitchValue("keychain").ToString() : "/nonexistent");
  }

  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, cef_process_id_t,
                                CefRefPtr<CefProcessMessage> message) override {
    if (message->GetName() != "probe.command") return false;
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    const std::string answer =
        command(args->GetString(0).ToString(), args->GetInt(1), args->GetInt(2), args->GetString(3).ToString());
    // Answered after what the command posted to this thread has run.
    CefPostTask(TID_RENDERER, new TestTask([frame, answer] { sendToBrowser(frame, "probe.answer", answer); }));
    return true;
  }

 private:
  static std::string flag(bool value) { return value ? "true" : "false"; }

  // Runs outside any page call.
  std::string command(const std::string& name, int a, int b, const std::string& text) {
    if (name == "useBundle") {
      // The test's throw-away bundle (its configuration) and credential store.
      NSBundle::overrideExecutablePathForTesting(text + "/Velnor Quenth.app/Contents/MacOS/cefquenth");
      NSURLCredentialStorage::setStoreFileForTesting(text + "/keychain");
    } else if (name == "saveCookie") {
      // text: "<url> <name> <value>".
      std::istringstream words(text);
      std::string url, cookie, value;
      words >> url >> cookie >> value;
      CPlatformUtils::SaveCookie(CStringUtils::WideFromString(url),
                                 {{CStringUtils::WideFromString(cookie), CStringUtils::WideFromString(value)}});
    } else if (name == "needToSaveSession") return flag(CQuenthHelper::needToSaveSession());
    else if (name == "needToSaveRefreshToken") return flag(CQuenthHelper::needToSaveRefreshToken());
    else if (name == "startupUrl") return CStringUtils::StringFromWide(CefHelper::getStartupUrl(true));
    else if (name == "appVersion") return CStringUtils::StringFromWide(CefHelper::getAppVersion());
    else if (name == "cookies") {
      // "<name>=<value>" of each cookie stored for the URL, separated by ";".
      std::string out;
      for (const auto& [cookie, value] : CPlatformUtils::GetCookie(CStringUtils::WideFromString(text))) {
        out += (out.empty() ? "" : ";") + CStringUtils::StringFromWide(cookie) + "=" + CStringUtils::StringFromWide(value);
      }
      return out;
    } else if (name == "cameras") cameras_->set(splitNames(text));
    else if (name == "addInput") audio_->addDevice(CScriptedAudioDevices::input(static_cast<TAudioDeviceId>(a), text));
    else if (name == "addOutput") audio_->addDevice(CScriptedAudioDevices::output(static_cast<TAudioDeviceId>(a), text));
    else if (name == "removeDevice") audio_->removeDevice(static_cast<TAudioDeviceId>(a));
    else if (name.rfind("gateway", 0) == 0) return gatewayCommand(name, a, b, text);
    else if (name == "windowSize") host_.windowSize = CSize(a, b);
    else if (name == "webRtc") host_.webRtc = a != 0;
    else if (name == "windowFrame") return flag(window_->setWindowFrame(CSize(a, b)));
    else if (name == "maximizeWindowFrame") return flag(window_->maximizeWindowFrame());
    else if (name == "inPaletteMode") return flag(window_->inPaletteMode());
    else if (name == "isPaletteVisible") return flag(window_->isPaletteVisible());
    else if (name == "paletteVisible") return flag(palette_->visible());
    else if (name == "paletteRectWidth") return std::to_string(palette_->getPaletteRect(CSize(a, b)).width());
    else if (name == "toastClicked") toasts_->toastClicked(static_cast<unsigned>(a), static_cast<TClickSource>(b));
    else if (name == "toastTimedOut") toasts_->toastTimedOut(static_cast<unsigned>(a));
    else if (name == "paletteEventsFromAThread") {
      // The page's functions run on this thread only: none of them has run when the other
      // thread is done.
      const int before = probe_->reports;
      std::thread([this] {
        palette_->dispatchBtnClicked(kPaletteChat);
        palette_->dispatchBtnClicked(kPaletteUnnamed12);
        palette_->dispatchVolumeChanged(42);
      }).join();
      return std::to_string(probe_->reports - before);
    } else if (name == "logMark") CLogger::logString(kLogInfo, "probe mark " + std::to_string(a), true);
    else return "unknown command " + name;
    return "done";
  }

#ifdef QUENTH_PROBE_GATEWAY_CLIENT
  // The scripted WebRTC layer under the application's gateway client, and the capture side's
  // calls on the handler.
  std::string gatewayCommand(const std::string& name, int a, [[maybe_unused]] int b, const std::string& field) {
    std::shared_ptr<webrtc::testing::ScriptedGatewayClient> client = platform_->lastClient();
    if (name == "gatewayStartVideo") {
      gatewayHandler_->initVideoStream(a, b, std::atoi(field.c_str()));
      gatewayHandler_->startVideoStream();
      return "done";
    }
    if (!client) return "no client";
    if (name == "gatewayClient") {
      if (field == "gatewayUrl") return client->parameters().gatewayUrl;
      if (field == "applicationId") return client->parameters().applicationId;
      if (field == "userId") return client->parameters().userId;
      if (field == "deviceId") return client->parameters().deviceId;
      if (field == "clientId") return client->parameters().clientId;
      if (field == "tokens") {
        std::string out;
        for (const std::string& token : client->tokens()) out += (out.empty() ? "" : ",") + token;
        return out;
      }
    } else if (name == "gatewayGrant") {
      client->grantRegistration();
      return "done";
    } else if (name == "gatewayConnections") {
      return std::to_string(client->channel()->connections().size());
    } else if (name == "gatewayConnect") {
      const auto connections = client->channel()->connections();
      if (static_cast<size_t>(a) >= connections.size()) return "no connection";
      connections[static_cast<size_t>(a)]->raise(webrtc::ConnectionState::kConnected);
      return "done";
    }
    return "unknown command " + name + " " + field;
  }
#else
  // The recording gateway client's records, and its sink's calls from this thread or another one.
  std::string gatewayCommand(const std::string& name, int a, int b, const std::string& field) {
    const size_t index = static_cast<size_t>(a);
    if (name == "gatewayResult") gateway_->result = a != 0;
    else if (name == "gatewayCount") {
      if (field == "inits") return std::to_string(gateway_->inits.size());
      if (field == "registrations") return std::to_string(gateway_->registrations.size());
      if (field == "bitRates") return std::to_string(gateway_->bitRates.size());
    } else if (name == "gatewayBitRates") {
      std::string out;
      for (int rate : gateway_->bitRates) out += (out.empty() ? "" : ",") + std::to_string(rate);
      return out;
    } else if (name == "gatewayInit" && index < gateway_->inits.size()) {
      const GatewayParameter& init = gateway_->inits[index];
      if (field == "appId") return init.appId;
      if (field == "userId") return init.userId;
      if (field == "alias") return init.alias;
      if (field == "reactiveMode") return flag(init.reactiveMode);
      if (field == "websocketFallback") return flag(init.websocketFallback);
      if (field == "forcedWebsocketFallback") return flag(init.forcedWebsocketFallback);
    } else if (name == "gatewayRegistration" && index < gateway_->registrations.size()) {
      const GatewayAuthParameter& auth = gateway_->registrations[index];
      if (field == "gatewayUrl") return auth.gatewayUrl;
      if (field == "deviceId") return auth.deviceId;
      if (field == "clientId") return auth.clientId;
      if (field == "token") return auth.token;
    } else if (name == "gatewaySinkIsHandler") {
      return flag(gateway_->sink != nullptr && gateway_->sink == static_cast<IGatewayStatusSink*>(gatewayHandler_.get()));
    } else if (name == "gatewayStatus") {
      // a: 0 the stream client's status, 1 its connection's, 2 its ICE state's; b: the code.
      if (gateway_->sink == nullptr) return "no sink";
      if (a == 0) gateway_->sink->callStreamClientStatusCallback(static_cast<unsigned>(b));
      else if (a == 1) gateway_->sink->callStreamClientConnStatusCallback(static_cast<unsigned>(b));
      else gateway_->sink->callStreamClientIceStatusCallback(static_cast<unsigned>(b));
    } else if (name == "gatewayStatusFromAThread") {
      // The page's functions run on this thread only: none has run when the other thread is done.
      const int before = probe_->reports;
      std::thread([this] {
        gateway_->sink->callStreamClientConnStatusCallback(3);
        gateway_->sink->callStreamClientIceStatusCallback(3);
        gateway_->sink->callStreamClientStatusCallback(5);
      }).join();
      return std::to_string(probe_->reports - before);
    } else {
      return "unknown command " + name + " " + field;
    }
    return "done";
  }
#endif

  ProbeHost host_;
  CefRefPtr<Probe> probe_{new Probe};
  CefRefPtr<CWindowJsExtHandler> window_{CWindowJsExtHandler::createWindowJsExtHandler(&host_)};
  CefRefPtr<CToastManagerJsExtHandler> toasts_{CToastManagerJsExtHandler::createToastManagerJsExtHandler(nullptr)};
  CefRefPtr<CPalettePanelJsExtHandler> palette_{CPalettePanelJsExtHandler::createPalettePanelJsExtHandler(&host_)};
  CefRefPtr<CLoginPageJsExtHandler> login_{new CLoginPageJsExtHandler};
  CefRefPtr<MacMeetingPageJsExtHandler> meeting_{new MacMeetingPageJsExtHandler(kTestPollInterval)};
  std::shared_ptr<PluggableCameras> cameras_ = std::make_shared<PluggableCameras>();
  std::shared_ptr<CScriptedAudioDevices> audio_ = std::make_shared<CScriptedAudioDevices>();
#ifdef QUENTH_PROBE_GATEWAY_CLIENT
  std::shared_ptr<webrtc::testing::ScriptedWebRtcPlatform> platform_ =
      std::make_shared<webrtc::testing::ScriptedWebRtcPlatform>();
  CefRefPtr<CMacGatewayMgrJsExtHandler> gatewayHandler_{
      new CMacGatewayMgrJsExtHandler(nullptr, std::make_unique<CMacGatewayManager>(nullptr, platform_))};
#else
  // Owned by its handler, which lives as long as this.
  RecordingGatewayManager* gateway_ = new RecordingGatewayManager;
  CefRefPtr<CMacGatewayMgrJsExtHandler> gatewayHandler_{
      new CMacGatewayMgrJsExtHandler(nullptr, std::unique_ptr<CGatewayManager>(gateway_))};
#endif
  IMPLEMENT_REFCOUNTING(ProbeRendererApp);
};

}  // namespace

CefRefPtr<CefApp> CefCreateWebExtensionApp() { return new ProbeRendererApp; }
