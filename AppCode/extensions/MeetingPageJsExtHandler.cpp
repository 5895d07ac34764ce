#include "extensions/MeetingPageJsExtHandler.h"

#include "extensions/BrowserMessage.h"
#include "extensions/DeviceLists.h"
#include "extensions/WrongCall.h"

#include "app_base/CMacUtils.h"
#include "app_base/Logger.h"
#include "app_services/CefContextManager.h"
#include "app_services/CefHelper.h"
#include "app_services/MacPlatformUtils.h"
#include "app_services/QuenthHelper.h"
#include "app_services/TaskExecutor.h"
#include "media/AudioServices.h"
#include "media_audio/MicrophoneManager.h"
#include "media_camera/CameraManager.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

namespace {
// The operating system has the stream client that captures system audio (PulseAudio monitors
// here); only the configuration can turn it off.
constexpr bool kOsHasNativeStreamClient = true;
}  // namespace

CMeetingPageJsExtHandler::CMeetingPageJsExtHandler(std::chrono::milliseconds pollInterval) : pollInterval_(pollInterval) {
  addFunctions();
}

CMeetingPageJsExtHandler::~CMeetingPageJsExtHandler() { stopDevChangeMonitorThread(); }

void CMeetingPageJsExtHandler::addFunctions() {
  addFunction("checkForUpdates", [](const JsArguments& args, CefRefPtr<CefV8Value>&) {
    auto url = args.string(0);
    auto first = args.boolean(1);
    auto second = args.boolean(2);
    if (!url || !first || !second) return logWrongCall("checkForUpdates", "url, boolean, boolean");
    CBrowserMessage(TBrowserMessage::checkForUpdatesMsg).string(*url).boolean(*first).boolean(*second).send();
  });
  addFunction("hasOldApp", [](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    retval = CefV8Value::CreateBool(CPlatformUtils::hasOldApp());
  });
  addFunction("launchOldApp", [](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto url = args.string(0);
    auto flag = args.boolean(1);
    if (!url || !flag) {
      logWrongCall("launchOldApp", "url, boolean");
      retval = CefV8Value::CreateBool(false);
      return;
    }
    if (url->empty()) {
      retval = CefV8Value::CreateBool(false);
      return;
    }
    CBrowserMessage(TBrowserMessage::switchToVintrelView).string(*url).boolean(*flag).send();
    retval = CefV8Value::CreateBool(true);
  });
  addFunction("saveSession", [](const JsArguments& args, CefRefPtr<CefV8Value>&) {
    auto url = args.wideString(0);
    auto session = args.wideString(1);
    if (!url || !session) return logWrongCall("saveSession", "url, session");
    if (url->empty() || session->empty()) return;
    CPlatformUtils::SaveCookie(*url, {{kSessionCookieName, *session}});
  });
  addFunction("launchUrl", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto url = args.wideString(0);
    if (!url) logWrongCall("launchUrl", "url");
    retval = CefV8Value::CreateBool(url && launchUrl(*url));
  });
  addFunction("setDeviceChangeCallback", [this](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    setDeviceChangeCallback(args.function(0));
    retval = CefV8Value::CreateBool(true);
  });
  addFunction("setRecoveryUrl", [](const JsArguments& args, CefRefPtr<CefV8Value>& retval) {
    auto url = args.wideString(0);
    if (!url) {
      logWrongCall("setRecoveryUrl", "url");
      retval = CefV8Value::CreateBool(false);
      return;
    }
    CQuenthHelper::setRecoveryUrl(*url);
    CBrowserMessage(TBrowserMessage::recoveryUrlMsg).string(*url).send();
    retval = CefV8Value::CreateBool(true);
  });
  addFunction("getRecoveryUrl", [](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    retval = CefV8Value::CreateString(CQuenthHelper::getRecoveryUrl());
  });
  addFunction("appVersion", [](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    retval = CefV8Value::CreateString(CefHelper::getAppVersion());
  });
  addFunction("apiVersion", [](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    retval = CefV8Value::CreateDouble(kApiVersion);
  });
  addFunction("nativeStreamClient", [](const JsArguments&, CefRefPtr<CefV8Value>& retval) {
    bool turnedOff = CPlatformUtils::getValuesFromCfg(L"Audio", L"ShareSystemAudio") == L"false";
    retval = CefV8Value::CreateBool(kOsHasNativeStreamClient && !turnedOff);
  });
}

void CMeetingPageJsExtHandler::setDeviceChangeCallback(CefRefPtr<CefV8Value> function) {
  stopDevChangeMonitorThread();
  if (!function) return;  // no function: notifications stop, the old record stays
  deviceChangeCallback_.registerCurrent(function);
  startDevChangeMonitorThread();
}

void CMeetingPageJsExtHandler::startDevChangeMonitorThread() {
  // The managers are made here, on the renderer thread that makes them for the other handlers,
  // and the first lists are read before the page's call returns: what changes after it is
  // reported.
  stopRequested_ = false;
  try {
    auto lists = std::make_shared<DeviceLists>(DeviceLists::Managers{
        ICameraManager::cameraManager(), IMicrophoneManager::getMicrophoneManager(), ISpeakerManager::getSpeakerManager()});
    monitorThread_ = std::thread([this, lists] {
      CMacUtils::setThreadName("DevChangeMon");
      try {
        devChangeMonitorThread(*lists);
      } catch (const std::exception& e) {
        CLogger::logString(kLogError, fmt::format("devChangeMonitorThread ended: {}", e.what()));
      }
    });
  } catch (const std::exception& e) {
    CLogger::logString(kLogError, fmt::format("devChangeMonitorThread could not start: {}", e.what()));
  }
}

void CMeetingPageJsExtHandler::stopDevChangeMonitorThread() {
  {
    std::lock_guard lock(waitLock_);
    stopRequested_ = true;
  }
  waitCondition_.notify_all();
  {
    // The monitor either waits for its acknowledgement already or sees the request before it does.
    std::lock_guard lock(ackLock_);
  }
  ackCondition_.notify_all();
  if (monitorThread_.joinable()) monitorThread_.join();
}

void CMeetingPageJsExtHandler::devChangeMonitorThread(DeviceLists& lists) {
  while (waitForNextPoll()) {
    DeviceLists::Changes changes = lists.poll();
    if (changes.any()) notifyAndWait(changes.cameras, changes.microphones, changes.speakers);
  }
}

bool CMeetingPageJsExtHandler::waitForNextPoll() {
  std::unique_lock lock(waitLock_);
  const auto deadline = std::chrono::steady_clock::now() + pollInterval_;
  return !waitCondition_.wait_until(lock, deadline, [this] { return stopRequested_.load(); });
}

void CMeetingPageJsExtHandler::notifyAndWait(bool cameras, bool microphones, bool speakers) {
  CefRefPtr<CefTaskRunner> runner = deviceChangeCallback_.taskRunner();
  if (!runner) return;
  const uint64_t notification = ++postedNotification_;
  CefRefPtr<CefTask> task(new CTaskExecutor([this, notification, cameras, microphones, speakers] {
    CefRefPtr<CefV8Value> function = deviceChangeCallback_.function();
    {
      CefContextManager guard(deviceChangeCallback_.context());
      if (guard.entered && function && function->IsFunction()) {
        function->ExecuteFunction(nullptr, {CefV8Value::CreateBool(cameras), CefV8Value::CreateBool(microphones),
                                            CefV8Value::CreateBool(speakers)});
      }
    }
    acknowledge(notification);
  }));
  if (!runner->PostTask(task)) {
    CLogger::logString(kLogError, fmt::format("{} Failed to dispatch task for {}", "devChangeMonitorThread", notification));
    return;
  }
  std::unique_lock lock(ackLock_);
  ackCondition_.wait(lock, [&] { return acknowledgedNotification_ >= notification || stopRequested_.load(); });
}

void CMeetingPageJsExtHandler::acknowledge(uint64_t notification) {
  {
    std::lock_guard lock(ackLock_);
    acknowledgedNotification_ = std::max(acknowledgedNotification_, notification);
  }
  ackCondition_.notify_all();
}
