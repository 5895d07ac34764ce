// Handler of the "meetingPage" extension: update checks, the hand-over to the legacy
// application, the session cookie, the recovery URL, versions, and the page's notification that
// the cameras, microphones or speakers changed, which a monitor thread of this handler polls for.
//
// Threads: Execute and the notification task run on the renderer thread; the monitor
// ("DevChangeMon") polls on its own. waitLock_ and ackLock_ are never held together.
#pragma once

#include "extensions/JsCallback.h"
#include "extensions/JsExtHandler.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class DeviceLists;

class CMeetingPageJsExtHandler : public CJsExtHandler {
 public:
  // How long the monitor waits between two polls of the device lists.
  static constexpr std::chrono::milliseconds kDevicePollInterval{3000};
  // The page's API version.
  static constexpr double kApiVersion = 1.1;
  // The session cookie saved for the meeting's URL.
  static constexpr const wchar_t* kSessionCookieName = L"VAZEDAVIROZIRO";

  // A new platform handler on every call.
  static CMeetingPageJsExtHandler* getMeetingPageJsExtHandler();

  virtual bool launchUrl(std::wstring url) = 0;

 protected:
  explicit CMeetingPageJsExtHandler(std::chrono::milliseconds pollInterval);
  // Stops and joins the monitor before the callback record goes.
  ~CMeetingPageJsExtHandler() override;

 private:
  void addFunctions();
  void setDeviceChangeCallback(CefRefPtr<CefV8Value> function);
  void startDevChangeMonitorThread();
  void stopDevChangeMonitorThread();
  void devChangeMonitorThread(DeviceLists& lists);
  // False when the stop request ended the wait.
  bool waitForNextPoll();
  // Posts the page's notification and waits until it has run; returns at once when it could not
  // be posted or a stop is requested.
  void notifyAndWait(bool cameras, bool microphones, bool speakers);
  void acknowledge(uint64_t notification);

  const std::chrono::milliseconds pollInterval_;
  TJsCallback deviceChangeCallback_;
  std::atomic<bool> stopRequested_{false};
  std::thread monitorThread_;
  std::mutex waitLock_;
  std::condition_variable waitCondition_;
  std::mutex ackLock_;
  std::condition_variable ackCondition_;
  // Notifications are numbered, so that one still queued from an earlier monitor run cannot
  // release the wait of a later one.
  uint64_t postedNotification_ = 0;        // monitor thread
  uint64_t acknowledgedNotification_ = 0;  // guarded by ackLock_

  IMPLEMENT_REFCOUNTING(CMeetingPageJsExtHandler);
};
