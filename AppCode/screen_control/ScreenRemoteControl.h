// Remote control of the shared screen: the controller's pointer (fractions of the shared display)
// and keys (the page's codes) become queued actions, checked against what is shared, and a
// remote-control thread ("RemoteControl") plays one every 10 ms into the desktop. Input is played
// only while the participant allows control (checked when queued and again when played), only
// inside the shared area, and never the log-out shortcut.
//
// Threads: the caller's thread (the engine's) calls mouseEvent, keyEvent and stop; the
// remote-control thread plays. Locks: the queue's, wakeMutex_ and injectorMutex_; none is held
// while another is taken or while the target is called.
#pragma once

#include "screen_control/AppShareEventQueue.h"
#include "screen_control/RemoteControlTarget.h"

#include "media_screen/ScreenRemoteControl.h"

#include "desktopinput/InputInjector.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class CScreenRemoteControl final : public IScreenRemoteControl {
 public:
  // Opens the injector on first use (only once control is allowed); none disables playing.
  using InjectorFactory = std::function<std::unique_ptr<desktopinput::IInputInjector>()>;

  static constexpr std::chrono::milliseconds kPlayInterval{10};
  // Page key codes at or above this are ignored.
  static constexpr int kMaxPageKeyCode = 300;
  static constexpr int kPageShift = 16;
  static constexpr int kPageControl = 17;
  static constexpr int kPageOption = 18;
  static constexpr const char* kThreadName = "RemoteControl";
  static constexpr const char* kSystemMenuProcess = "SystemUIServer";
  // The character of the key that, with Shift and the shortcut modifier, logs the user out.
  static constexpr char kLogOutKey = 'q';

  CScreenRemoteControl(std::unique_ptr<IRemoteControlTarget> target, InjectorFactory injectorFactory);
  ~CScreenRemoteControl() override;
  CScreenRemoteControl(const CScreenRemoteControl&) = delete;
  CScreenRemoteControl& operator=(const CScreenRemoteControl&) = delete;

  void mouseEvent(double x, double y, TAction action) override { DoMouseEvent(x, y, action); }
  void keyEvent(int keyCode, TAction action) override { DoKeyEvent(keyCode, action); }
  void stop() override;

  void DoMouseEvent(double x, double y, int type);
  void DoKeyEvent(int keyCode, int type);
  // Whether the thread has been told to end (by stop() or a pointer that left the view).
  bool stopped() const { return stop_.load(); }
  size_t queued() const { return queue_.size(); }

  // Every engine's remote control then plays into the session's X display (DISPLAY), the one the
  // desktop layer shares; tests give their own injectors.
  static void install();
  static void install(InjectorFactory injectorFactory);

 private:
  void StartAppShareThread();
  void AppShareThreadBody();
  void play(const AppShareEvent& event);
  void DoKeyEvent(AppShareEvent& record);
  static uint32_t AdjustSpecialKeys(AppShareEvent& record, bool down);
  std::optional<desktopinput::KeyCode> charToVirtualKey(char character);
  bool hitTest(int32_t x, int32_t y);
  void queue(AppShareEvent event);
  // The injector, made when first needed; call with injectorMutex_ held.
  desktopinput::IInputInjector* injectorLocked();

  std::unique_ptr<IRemoteControlTarget> target_;
  InjectorFactory injectorFactory_;

  // Caller's thread only.
  bool left_ = false;
  bool right_ = false;
  bool centre_ = false;
  bool shift_ = false;
  bool control_ = false;
  bool option_ = false;
  SRECT reference_{-1, 0, 0, 0};

  AppShareEventQueue queue_;
  std::atomic<bool> stop_{false};
  std::mutex wakeMutex_;
  std::condition_variable wake_;
  std::thread thread_;
  bool threadStarted_ = false;

  std::mutex injectorMutex_;
  std::unique_ptr<desktopinput::IInputInjector> injector_;
  bool injectorTried_ = false;
  // One-character lower-case texts to key codes, built on first use.
  std::optional<std::map<std::string, desktopinput::KeyCode>> keys_;
};
