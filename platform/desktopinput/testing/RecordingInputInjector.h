// An injector for unit tests: keeps every event it is asked to post (thread-safe) and answers
// from a scripted keyboard layout (by default the US layout's key codes of an X server).
#pragma once

#include "desktopinput/InputInjector.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace desktopinput::testing {

struct TPostedEvent {
  enum TKind { kMouse, kKey, kText } kind = kMouse;
  int32_t x = 0;
  int32_t y = 0;
  bool left = false;
  bool right = false;
  bool centre = false;
  KeyCode key = 0;
  bool down = false;
  uint32_t modifiers = 0;
  std::u16string text;
  bool operator==(const TPostedEvent&) const = default;
};

class CRecordingInputInjector final : public IInputInjector {
 public:
  // The events, shared with the test after the injector has gone to the code under test.
  struct TLog {
    std::mutex mutex;
    std::condition_variable posted;
    std::vector<TPostedEvent> events;
    // Waits until at least `count` events were posted or `timeout` passed; the events then.
    std::vector<TPostedEvent> waitFor(size_t count, std::chrono::milliseconds timeout);
    std::vector<TPostedEvent> snapshot();
  };

  explicit CRecordingInputInjector(std::shared_ptr<TLog> log);
  // The US layout: letters, digits and punctuation at their X key codes.
  static std::map<KeyCode, std::string> usLayout();
  void setLayout(std::map<KeyCode, std::string> layout) { layout_ = std::move(layout); }

  bool postMouseEvent(int32_t x, int32_t y, bool left, bool right, bool centre) override;
  bool postKeyEvent(KeyCode key, bool down, uint32_t modifiers) override;
  std::optional<std::string> keyText(KeyCode key) override;
  // The US keyboard's keys of Return, Tab, the arrows and the other keys that type no text.
  KeyCode keyForSymbol(uint32_t keysym) override;
  bool postText(const std::u16string& text) override;

 private:
  void add(const TPostedEvent& event);

  std::shared_ptr<TLog> log_;
  std::map<KeyCode, std::string> layout_;
};

}  // namespace desktopinput::testing
