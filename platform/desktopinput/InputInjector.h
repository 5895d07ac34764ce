// Plays pointer and key events into the participant's desktop, and tells what the keys of the
// current keyboard layout type. Used from one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace desktopinput {

using KeyCode = uint16_t;

// Modifiers held around a key.
enum TModifier : uint32_t {
  kModifierShift = 1,
  kModifierControl = 2,
  kModifierAlternate = 4,
};

class IInputInjector {
 public:
  // Key codes the keyboard layout is asked about: 0 up to this one, exclusive.
  static constexpr KeyCode kKeyCodeLimit = 256;

  virtual ~IInputInjector() = default;
  // Moves the pointer to the global position, then sets the three buttons to these states
  // (presses and releases what changed). False when nothing could be posted.
  virtual bool postMouseEvent(int32_t x, int32_t y, bool left, bool right, bool centre) = 0;
  // A key down (the modifiers pressed first) or up (the modifiers released after it).
  virtual bool postKeyEvent(KeyCode key, bool down, uint32_t modifiers) = 0;
  // The text the key types without modifiers in the current layout, lower-cased UTF-8; none
  // when it types nothing or there is no layout.
  virtual std::optional<std::string> keyText(KeyCode key) = 0;
  // The key of a keysym that types no text (an X keysym: Return, the arrows, the function keys);
  // 0 when the keyboard has none.
  virtual KeyCode keyForSymbol(uint32_t keysym) {
    (void)keysym;
    return 0;
  }
  // Types the text (UTF-16) key by key, whatever the layout holds; false when some of it could
  // not be posted.
  virtual bool postText(const std::u16string& text) {
    (void)text;
    return false;
  }

  // XTest on the X display named `display` (":N"); none when it cannot be opened or lacks XTest.
  static std::unique_ptr<IInputInjector> openX11(const std::string& display);
};

}  // namespace desktopinput
