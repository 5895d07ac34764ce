#include "screen_control/ScreenRemoteControl.h"

#include "screen_control/EngineRemoteControlTarget.h"

#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace {
using desktop::AxRef;

// The page's codes of punctuation keys and the characters they type.
struct TPunctuation {
  int pageCode;
  char character;
};
constexpr TPunctuation kPunctuation[] = {
    {186, ';'}, {187, '='}, {188, ','}, {189, '-'}, {190, '.'}, {191, '/'},
    {192, '`'}, {219, '['}, {220, '\\'}, {221, ']'}, {222, '\''},
};
constexpr unsigned kLowByte = 0xff;

int32_t clampedTo(double value, int32_t low, int32_t high) {
  if (!std::isfinite(value) || high < low) return low;
  return static_cast<int32_t>(std::clamp(value, static_cast<double>(low), static_cast<double>(high)));
}

std::optional<std::string> roleOf(desktop::IDesktop& desktop, const AxRef& element) {
  return desktop::axString(desktop, element, desktop::ax::kRole);
}
}  // namespace

CScreenRemoteControl::CScreenRemoteControl(std::unique_ptr<IRemoteControlTarget> target, InjectorFactory injectorFactory)
    : target_(std::move(target)), injectorFactory_(std::move(injectorFactory)) {}

CScreenRemoteControl::~CScreenRemoteControl() { stop(); }

void CScreenRemoteControl::stop() {
  {
    std::lock_guard lock(wakeMutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void CScreenRemoteControl::queue(AppShareEvent event) {
  event.shift = shift_;
  event.control = control_;
  event.option = option_;
  event.left = left_;
  event.right = right_;
  event.centre = centre_;
  queue_.push(event);
}

void CScreenRemoteControl::DoMouseEvent(double x, double y, int type) {
  if (type < IScreenRemoteControl::kLeftDown || type > IScreenRemoteControl::kCentreUp || !target_->controlAllowed()) return;
  const SRECT source = target_->shareSourceRect();
  // A window being dragged keeps the rectangle it was grabbed in.
  if (target_->shareSourceIsDisplay() || reference_.xmin == -1 || !left_) reference_ = source;
  const bool inside = std::isfinite(x) && std::isfinite(y) && x >= 0 && y >= 0 && x <= 1 && y <= 1;
  if (!inside) {
    if (type == IScreenRemoteControl::kMove && left_) {
      // Released where the pointer was last seen, so nothing stays dragged; kept inside the
      // shared area, as the local pointer may have left it.
      const desktop::Point last = target_->lastMousePosition();
      left_ = false;
      AppShareEvent up;
      up.type = IScreenRemoteControl::kLeftUp;
      up.x = clampedTo(last.x, reference_.xmin, reference_.xmax);
      up.y = clampedTo(last.y, reference_.ymin, reference_.ymax);
      queue(up);
      StartAppShareThread();
    } else if (std::isfinite(x) && std::isfinite(y) && (x < 0 || y < 0)) {
      // The pointer left the shared view: remote control ends for the rest of the share.
      {
        std::lock_guard lock(wakeMutex_);
        stop_ = true;
      }
      wake_.notify_all();
    }
    return;
  }
  AppShareEvent event;
  event.type = static_cast<IScreenRemoteControl::TAction>(type);
  event.x = static_cast<int32_t>(reference_.xmin + x * (static_cast<double>(reference_.xmax) - reference_.xmin));
  event.y = static_cast<int32_t>(reference_.ymin + y * (static_cast<double>(reference_.ymax) - reference_.ymin));
  bool accepted = true;
  if (type != IScreenRemoteControl::kMove && target_->captureType() != NsQuenth::kScreen) {
    accepted = (type == IScreenRemoteControl::kLeftUp && left_) || hitTest(event.x, event.y);
  }
  if (accepted) {
    target_->setLastMousePosition({static_cast<double>(event.x), static_cast<double>(event.y)});
    switch (type) {
      case IScreenRemoteControl::kLeftDown: left_ = true; break;
      case IScreenRemoteControl::kLeftUp: left_ = false; break;
      case IScreenRemoteControl::kRightDown: right_ = true; break;
      case IScreenRemoteControl::kRightUp: right_ = false; break;
      case IScreenRemoteControl::kCentreDown: centre_ = true; break;
      case IScreenRemoteControl::kCentreUp: centre_ = false; break;
      default: break;
    }
    queue(event);
  }
  StartAppShareThread();
}

bool CScreenRemoteControl::hitTest(int32_t x, int32_t y) {
  desktop::IDesktop& desk = target_->desktop();
  const AxRef element = desk.elementAtPosition({static_cast<double>(x), static_cast<double>(y)});
  if (!element) return false;
  const std::optional<std::string> role = roleOf(desk, element);
  if (!role) return false;
  AxRef candidate;
  if (*role == desktop::ax::kRoleWindow) {
    candidate = element;
  } else if (AxRef window = desktop::axElement(desk, element, desktop::ax::kWindow)) {
    candidate = window;
  } else {
    for (AxRef parent = desktop::axElement(desk, element, desktop::ax::kParent); parent;
         parent = desktop::axElement(desk, parent, desktop::ax::kParent)) {
      if (roleOf(desk, parent) == desktop::ax::kRoleWindow) {
        candidate = parent;
        break;
      }
    }
  }
  const bool applications = target_->captureType() == NsQuenth::kApplications;
  if (!candidate) {
    if (!applications) return false;
    if (*role == desktop::ax::kRoleMenuItem) {
      const AxRef parent = desktop::axElement(desk, element, desktop::ax::kParent);
      if (parent && roleOf(desk, parent) == desktop::ax::kRoleMenu) candidate = parent;
    } else if (*role == desktop::ax::kRoleMenu) {
      candidate = element;
    } else if (*role == desktop::ax::kRoleDockItem) {
      return false;
    }
    if (!candidate) {
      return target_->sharingFocusedWindow() &&
             (*role == desktop::ax::kRoleMenuBar || *role == desktop::ax::kRoleMenuBarItem);
    }
  }
  if (target_->isSharedWindowElement(candidate) || target_->isMenuElement(candidate)) return true;
  if (!applications) return false;
  const AxRef parent = desktop::axElement(desk, candidate, desktop::ax::kParent);
  return parent && desktop::axString(desk, parent, desktop::ax::kTitle) == kSystemMenuProcess;
}

void CScreenRemoteControl::DoKeyEvent(int keyCode, int type) {
  if ((type != IScreenRemoteControl::kKeyDown && type != IScreenRemoteControl::kKeyUp) || !target_->controlAllowed()) return;
  if (keyCode < 0 || keyCode >= kMaxPageKeyCode) return;
  if (target_->captureType() != NsQuenth::kScreen && !target_->sharingFocusedWindow()) return;
  const bool down = type == IScreenRemoteControl::kKeyDown;
  if (keyCode == kPageShift || keyCode == kPageControl || keyCode == kPageOption) {
    (keyCode == kPageShift ? shift_ : keyCode == kPageControl ? control_ : option_) = down;
    return;
  }
  char character = static_cast<char>(static_cast<unsigned>(keyCode) & kLowByte);
  for (const auto& p : kPunctuation) {
    if (p.pageCode == keyCode) character = p.character;
  }
  const std::optional<desktopinput::KeyCode> key = charToVirtualKey(character);
  if (!key) return;
  AppShareEvent event;
  event.type = static_cast<IScreenRemoteControl::TAction>(type);
  event.key = *key;
  queue(event);
  StartAppShareThread();
}

std::optional<desktopinput::KeyCode> CScreenRemoteControl::charToVirtualKey(char character) {
  std::lock_guard lock(injectorMutex_);
  if (!keys_) {
    desktopinput::IInputInjector* injector = injectorLocked();
    if (injector == nullptr) return std::nullopt;  // no layout yet: asked again next time
    keys_.emplace();
    for (unsigned code = 0; code < desktopinput::IInputInjector::kKeyCodeLimit; ++code) {
      const auto text = injector->keyText(static_cast<desktopinput::KeyCode>(code));
      if (text && !text->empty()) keys_->emplace(*text, static_cast<desktopinput::KeyCode>(code));
    }
  }
  const std::string wanted(1, static_cast<char>(std::tolower(static_cast<unsigned char>(character))));
  auto found = keys_->find(wanted);
  if (found == keys_->end()) return std::nullopt;
  return found->second;
}

desktopinput::IInputInjector* CScreenRemoteControl::injectorLocked() {
  if (!injector_ && !injectorTried_ && injectorFactory_) {
    injectorTried_ = true;
    injector_ = injectorFactory_();
  }
  return injector_.get();
}

void CScreenRemoteControl::StartAppShareThread() {
  if (threadStarted_) return;
  threadStarted_ = true;
  thread_ = std::thread([this] { AppShareThreadBody(); });
}

void CScreenRemoteControl::AppShareThreadBody() {
  pthread_setname_np(pthread_self(), kThreadName);
  for (;;) {
    {
      std::unique_lock lock(wakeMutex_);
      if (wake_.wait_for(lock, kPlayInterval, [this] { return stop_.load(); })) return;
    }
    std::optional<AppShareEvent> event = queue_.pop();
    if (!event) continue;
    if (!target_->controlAllowed()) {
      // Control was taken back: nothing queued before is played later.
      queue_.clear();
      continue;
    }
    play(*event);
  }
}

void CScreenRemoteControl::play(const AppShareEvent& event) {
  if (event.isKey()) {
    AppShareEvent record = event;
    DoKeyEvent(record);
    return;
  }
  std::lock_guard lock(injectorMutex_);
  if (desktopinput::IInputInjector* injector = injectorLocked()) {
    injector->postMouseEvent(event.x, event.y, event.left, event.right, event.centre);
  }
}

void CScreenRemoteControl::DoKeyEvent(AppShareEvent& record) {
  if (record.shift && record.control && charToVirtualKey(kLogOutKey) == record.key) return;
  const bool down = record.type == IScreenRemoteControl::kKeyDown;
  const uint32_t held = down ? AdjustSpecialKeys(record, true) : 0;
  const uint32_t released = AdjustSpecialKeys(record, false);
  std::lock_guard lock(injectorMutex_);
  desktopinput::IInputInjector* injector = injectorLocked();
  if (injector == nullptr) return;
  // A key-down types the key completely; a key-up lets it go twice.
  injector->postKeyEvent(record.key, down, held);
  injector->postKeyEvent(record.key, false, released);
}

uint32_t CScreenRemoteControl::AdjustSpecialKeys(AppShareEvent& record, bool down) {
  uint32_t modifiers = 0;
  if (record.shift) modifiers |= desktopinput::kModifierShift;
  if (record.control) modifiers |= desktopinput::kModifierControl;
  if (record.option) modifiers |= desktopinput::kModifierAlternate;
  if (!down) record.shift = record.control = record.option = false;
  return modifiers;
}

void CScreenRemoteControl::install() {
  install([] {
    const char* display = std::getenv("DISPLAY");
    return desktopinput::IInputInjector::openX11(display != nullptr ? display : "");
  });
}

void CScreenRemoteControl::install(InjectorFactory injectorFactory) {
  IScreenRemoteControl::setFactory(
      [injectorFactory = std::move(injectorFactory)](CScreenCamera& engine) -> std::unique_ptr<IScreenRemoteControl> {
        return std::make_unique<CScreenRemoteControl>(std::make_unique<CEngineRemoteControlTarget>(engine),
                                                      injectorFactory);
      });
}
