#include "desktopinput/testing/RecordingInputInjector.h"

namespace desktopinput::testing {

std::vector<TPostedEvent> CRecordingInputInjector::TLog::waitFor(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex);
  posted.wait_for(lock, timeout, [&] { return events.size() >= count; });
  return events;
}

std::vector<TPostedEvent> CRecordingInputInjector::TLog::snapshot() {
  std::lock_guard lock(mutex);
  return events;
}

CRecordingInputInjector::CRecordingInputInjector(std::shared_ptr<TLog> log) : log_(std::move(log)), layout_(usLayout()) {}

std::map<KeyCode, std::string> CRecordingInputInjector::usLayout() {
  std::map<KeyCode, std::string> layout;
  const auto row = [&layout](KeyCode first, const std::string& keys) {
    for (size_t i = 0; i < keys.size(); ++i) layout[static_cast<KeyCode>(first + i)] = std::string(1, keys[i]);
  };
  row(10, "1234567890-=");
  row(24, "qwertyuiop[]");
  row(38, "asdfghjkl;'`");
  row(51, "\\zxcvbnm,./");
  layout[65] = " ";
  return layout;
}

void CRecordingInputInjector::add(const TPostedEvent& event) {
  {
    std::lock_guard lock(log_->mutex);
    log_->events.push_back(event);
  }
  log_->posted.notify_all();
}

bool CRecordingInputInjector::postMouseEvent(int32_t x, int32_t y, bool left, bool right, bool centre) {
  add({TPostedEvent::kMouse, x, y, left, right, centre, 0, false, 0, {}});
  return true;
}

bool CRecordingInputInjector::postKeyEvent(KeyCode key, bool down, uint32_t modifiers) {
  add({TPostedEvent::kKey, 0, 0, false, false, false, key, down, modifiers, {}});
  return true;
}

bool CRecordingInputInjector::postText(const std::u16string& text) {
  TPostedEvent event;
  event.kind = TPostedEvent::kText;
  event.text = text;
  add(event);
  return true;
}

std::optional<std::string> CRecordingInputInjector::keyText(KeyCode key) {
  auto found = layout_.find(key);
  if (found == layout_.end()) return std::nullopt;
  return found->second;
}

}  // namespace desktopinput::testing
