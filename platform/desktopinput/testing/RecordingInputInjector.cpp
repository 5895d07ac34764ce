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

KeyCode CRecordingInputInjector::keyForSymbol(uint32_t keysym) {
  // An X server's key codes of a US keyboard.
  static const std::map<uint32_t, KeyCode> kKeys = {
      {0xff08, 22},  {0xff09, 23},  {0xff0d, 36},  {0xff1b, 9},   {0xff50, 110}, {0xff51, 113}, {0xff52, 111},
      {0xff53, 114}, {0xff54, 116}, {0xff55, 112}, {0xff56, 117}, {0xff57, 115}, {0xff63, 118}, {0xffff, 119},
      {0xffbe, 67},  {0xffbf, 68},  {0xffc0, 69},  {0xffc1, 70},  {0xffc2, 71},  {0xffc3, 72},  {0xffc4, 73},
      {0xffc5, 74},  {0xffc6, 75},  {0xffc7, 76},  {0xffc8, 95},  {0xffc9, 96},  {0xffb0, 90},  {0xffb1, 87},
      {0xffb2, 88},  {0xffb3, 89},  {0xffb4, 83},  {0xffb5, 84},  {0xffb6, 85},  {0xffb7, 79},  {0xffb8, 80},
      {0xffb9, 81},  {0xffaa, 63},  {0xffab, 86},  {0xffad, 82},  {0xffae, 91},  {0xffaf, 106}};
  const auto found = kKeys.find(keysym);
  return found != kKeys.end() ? found->second : 0;
}

}  // namespace desktopinput::testing
