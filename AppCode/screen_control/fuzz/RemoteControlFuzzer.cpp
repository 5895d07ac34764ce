// A remote participant's pointer fractions and key codes reach remote control unchecked: any
// action with any numbers (NaN, infinities, far outside the view), in any order. Nothing played
// may land outside the shared rectangle.
#include "screen_control/ScreenRemoteControl.h"

#include "desktop/testing/ScriptedDesktop.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
constexpr SRECT kShared{100, 1380, 50, 770};
constexpr size_t kRecordBytes = 1 + 2 * sizeof(double);
constexpr int kActionTypes = 9;

class CCheckingInjector final : public desktopinput::IInputInjector {
 public:
  bool postMouseEvent(int32_t x, int32_t y, bool, bool, bool) override {
    if (!kShared.contains(x, y)) std::abort();
    return true;
  }
  bool postKeyEvent(desktopinput::KeyCode, bool, uint32_t) override { return true; }
  std::optional<std::string> keyText(desktopinput::KeyCode key) override {
    if (key < 'a' || key > 'z') return std::nullopt;
    return std::string(1, static_cast<char>(key));
  }
};

class CFuzzTarget final : public IRemoteControlTarget {
 public:
  explicit CFuzzTarget(NsQuenth::CaptureType type) : type_(type) {
    desktop_.addDisplay({0, 0, 1920, 1080}, {0, 0, 0, 255});
    desktop_.addWindow(1, "Shared", {200, 100, 400, 300}, {255, 0, 0, 255});
  }
  bool controlAllowed() override { return true; }
  SRECT shareSourceRect() override { return kShared; }
  bool shareSourceIsDisplay() override { return type_ == NsQuenth::kScreen; }
  NsQuenth::CaptureType captureType() override { return type_; }
  desktop::Point lastMousePosition() override { return last_; }
  void setLastMousePosition(const desktop::Point& position) override { last_ = position; }
  bool isSharedWindowElement(const desktop::AxRef&) override { return true; }
  bool isMenuElement(const desktop::AxRef&) override { return false; }
  bool sharingFocusedWindow() override { return true; }
  desktop::IDesktop& desktop() override { return desktop_; }

 private:
  NsQuenth::CaptureType type_;
  // Where the local pointer was last seen: outside the shared area.
  desktop::Point last_{0, 0};
  desktop::testing::CScriptedDesktop desktop_;
};
}  // namespace

// A share type byte, then records: an action type byte and two doubles (a key action reads its
// code from the first double's bytes).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const auto type = static_cast<NsQuenth::CaptureType>(data[0] % 3);
  CScreenRemoteControl control(std::make_unique<CFuzzTarget>(type), [] { return std::make_unique<CCheckingInjector>(); });
  for (size_t at = 1; at + kRecordBytes <= size; at += kRecordBytes) {
    const int action = data[at] % kActionTypes;
    double x = 0;
    double y = 0;
    std::memcpy(&x, data + at + 1, sizeof x);
    std::memcpy(&y, data + at + 1 + sizeof x, sizeof y);
    if (action >= IScreenRemoteControl::kKeyDown) {
      int32_t code = 0;
      std::memcpy(&code, data + at + 1, sizeof code);
      control.keyEvent(code, static_cast<IScreenRemoteControl::TAction>(action));
    } else {
      control.mouseEvent(x, y, static_cast<IScreenRemoteControl::TAction>(action));
    }
  }
  control.stop();
  return 0;
}
