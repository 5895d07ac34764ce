#include "desktopinput/X11InputInjector.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cwctype>

namespace desktopinput {
namespace {
constexpr unsigned kLeftButton = 1;
constexpr unsigned kCentreButton = 2;
constexpr unsigned kRightButton = 3;
constexpr KeyCode kFirstX11KeyCode = 8;
constexpr KeyCode kLastX11KeyCode = 255;

struct TModifierKey {
  TModifier modifier;
  KeySym keysym;
};
constexpr TModifierKey kModifierKeys[] = {
    {kModifierShift, XK_Shift_L},
    {kModifierControl, XK_Control_L},
    {kModifierAlternate, XK_Alt_L},
};

// The Latin-1 and Unicode keysyms as text; others (dead keys, functions) give none.
std::optional<std::string> textOfKeysym(KeySym keysym) {
  char32_t c = 0;
  if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) {
    c = static_cast<char32_t>(keysym);
  } else if ((keysym & 0xff000000) == 0x01000000) {
    c = static_cast<char32_t>(keysym & 0x00ffffff);
  } else {
    return std::nullopt;
  }
  c = static_cast<char32_t>(std::towlower(static_cast<wint_t>(c)));
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else if (c < 0x110000) {
    out.push_back(static_cast<char>(0xf0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else {
    return std::nullopt;
  }
  return out;
}
}  // namespace

std::unique_ptr<IInputInjector> IInputInjector::openX11(const std::string& name) {
  if (name.empty()) return nullptr;
  Display* display = XOpenDisplay(name.c_str());
  if (display == nullptr) return nullptr;
  int event = 0;
  int error = 0;
  int major = 0;
  int minor = 0;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
    XCloseDisplay(display);
    return nullptr;
  }
  return std::make_unique<CX11InputInjector>(display);
}

CX11InputInjector::CX11InputInjector(Display* display) : display_(display) {}

CX11InputInjector::~CX11InputInjector() {
  // Nothing stays pressed once remote control ends.
  setButton(kLeftButton, left_, false);
  setButton(kRightButton, right_, false);
  setButton(kCentreButton, centre_, false);
  setModifiers(heldModifiers_, false);
  for (::KeyCode code : lentKeys_) {
    KeySym none = NoSymbol;
    XChangeKeyboardMapping(display_, code, 1, &none, 1);
  }
  XSync(display_, False);
  XCloseDisplay(display_);
}

void CX11InputInjector::setButton(unsigned button, bool& held, bool down) {
  if (held == down) return;
  XTestFakeButtonEvent(display_, button, down ? True : False, CurrentTime);
  held = down;
}

void CX11InputInjector::setModifiers(uint32_t modifiers, bool down) {
  for (const auto& key : kModifierKeys) {
    if ((modifiers & key.modifier) == 0) continue;
    const bool held = (heldModifiers_ & key.modifier) != 0;
    if (held == down) continue;
    const ::KeyCode code = XKeysymToKeycode(display_, key.keysym);
    if (code == 0) continue;
    XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
    heldModifiers_ = down ? heldModifiers_ | key.modifier : heldModifiers_ & ~key.modifier;
  }
}

bool CX11InputInjector::postMouseEvent(int32_t x, int32_t y, bool left, bool right, bool centre) {
  XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
  setButton(kLeftButton, left_, left);
  setButton(kRightButton, right_, right);
  setButton(kCentreButton, centre_, centre);
  XFlush(display_);
  return true;
}

bool CX11InputInjector::postKeyEvent(KeyCode key, bool down, uint32_t modifiers) {
  if (key < kFirstX11KeyCode || key > kLastX11KeyCode) return false;
  if (down) setModifiers(modifiers, true);
  XTestFakeKeyEvent(display_, key, down ? True : False, CurrentTime);
  if (!down) setModifiers(modifiers, false);
  XFlush(display_);
  return true;
}

KeyCode CX11InputInjector::keyForSymbol(uint32_t keysym) { return XKeysymToKeycode(display_, keysym); }

bool CX11InputInjector::postText(const std::u16string& text) {
  bool posted = true;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.size() && text[i + 1] >= 0xdc00 && text[i + 1] <= 0xdfff) {
      c = 0x10000 + ((c - 0xd800) << 10) + (text[i + 1] - 0xdc00);
      ++i;
    } else if (c >= 0xd800 && c <= 0xdfff) {
      c = 0xfffd;
    }
    KeySym keysym = NoSymbol;
    if (c == '\n' || c == '\r') {
      keysym = XK_Return;
    } else if (c == '\t') {
      keysym = XK_Tab;
    } else if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) {
      continue;  // other control characters type nothing
    } else if (c < 0x100) {
      keysym = c;  // Latin-1 keysyms are their code points
    } else {
      keysym = 0x01000000 | c;
    }
    posted = typeKeysym(keysym) && posted;
  }
  XFlush(display_);
  return posted;
}

bool CX11InputInjector::typeKeysym(unsigned long keysym) {
  ::KeyCode code = XKeysymToKeycode(display_, keysym);
  if (code == 0 || XkbKeycodeToKeysym(display_, code, 0, 0) != keysym) code = spareKeyFor(keysym);
  if (code == 0) return false;
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  return true;
}

::KeyCode CX11InputInjector::spareKeyFor(unsigned long keysym) {
  if (!sparesFound_) {
    sparesFound_ = true;
    int first = 0;
    int last = 0;
    XDisplayKeycodes(display_, &first, &last);
    int perKey = 0;
    KeySym* map = XGetKeyboardMapping(display_, static_cast<::KeyCode>(first), last - first + 1, &perKey);
    if (map != nullptr) {
      for (int code = first; code <= last; ++code) {
        bool empty = true;
        for (int level = 0; level < perKey; ++level)
          empty = empty && map[(code - first) * perKey + level] == NoSymbol;
        if (empty) spareKeys_.push_back(static_cast<::KeyCode>(code));
      }
      XFree(map);
    }
  }
  if (spareKeys_.empty()) return 0;
  const ::KeyCode code = spareKeys_[nextSpare_++ % spareKeys_.size()];
  // The same symbol at both levels: a held shift types it too.
  KeySym both[2] = {static_cast<KeySym>(keysym), static_cast<KeySym>(keysym)};
  XChangeKeyboardMapping(display_, code, 2, both, 1);
  if (std::find(lentKeys_.begin(), lentKeys_.end(), code) == lentKeys_.end()) lentKeys_.push_back(code);
  return code;
}

std::optional<std::string> CX11InputInjector::keyText(KeyCode key) {
  if (key < kFirstX11KeyCode || key > kLastX11KeyCode) return std::nullopt;
  const KeySym keysym = XkbKeycodeToKeysym(display_, static_cast<::KeyCode>(key), 0, 0);
  if (keysym == NoSymbol) return std::nullopt;
  return textOfKeysym(keysym);
}

}  // namespace desktopinput
