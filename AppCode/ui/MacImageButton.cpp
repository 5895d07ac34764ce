#include "ui/MacImageButton.h"

#include "appkit/NSCursor.h"
#include "appkit/NSGraphicsContext.h"
#include "appkit/NSMainQueue.h"
#include "mac/NSLocale.h"
#include "mac/NSLocalizedString.h"
#include "ui/PaletteColors.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

using namespace palette_colors;

namespace {
struct ButtonKind {
  const char* identifier;
  const char* normal;  // null: the images given by the builder stay
  const char* bright;
  const char* tipAvailable;
  const char* tipUnavailable;
  bool greyedWhenUnavailable;
};
constexpr std::array kKinds{
    ButtonKind{"screenshare", "screenshare_s2", "screen-share2", "Share", "Share not available", true},
    ButtonKind{"annotate", "annotate_s2", "annotate2", "Pause sharing & annotate", "Pause sharing & annotate not available", true},
    ButtonKind{"attendee", "attendee_s2", "attendee2", "Attendee list", "Attendee list not available", true},
    ButtonKind{"camera", nullptr, nullptr, "Video feed", "Video feed not available", true},
    ButtonKind{"chat", "chat_s2", "chat2", "Chat", "Chat not available", true},
    ButtonKind{"raiseHand", "raisedHands_s2", "raiseHand2", "RaiseHand", "RaiseHandNotAvailable", true},
    ButtonKind{"notifications", "notifications_s2", "notifications2", "Notifications", "Notifications", false},
    ButtonKind{"minimize", "minimize_s2", "minimize2", "Minimize", "Minimize", false},
    ButtonKind{"maximize", "maximize_s2", "maximize2", "Maximize palette", "Maximize palette", false},
    ButtonKind{"backButton", nullptr, nullptr, "Back to Quenth room", "Back to Quenth room", false},
    ButtonKind{"stopMini", nullptr, nullptr, "Stop sharing screen", "Stop sharing screen", false},
    ButtonKind{"stop", nullptr, nullptr, "Stop sharing screen", "Stop sharing screen", false},
    ButtonKind{"resume", nullptr, nullptr, "Resume screen sharing", "Resume screen sharing", false},
    ButtonKind{"switch", nullptr, nullptr, "Switch to mini control", "Switch to mini control", false},
};

struct MicLook {
  const char* gateway;
  const char* rtmp;
  const char* tip;
};
// By microphone mode 0-7; the tip of mode 1 differs in gateway meetings.
constexpr std::array kMicLooks{
    MicLook{"mic_s2", "mic_disabled", "Microphone not available"},
    MicLook{"mic_s2", "stdmic_default-hover", "Connect microphone"},
    MicLook{"mic_s2", "stdmicMute2", "Unmute microphone"},
    MicLook{"MicrophoneGreen_s2", "mic2", "Mute microphone"},
    MicLook{"TelephonyDisconnected_s2", "TelephonyDisconnected_s2", "Connect phone"},
    MicLook{"phone_mute-connected_hover", "phone_mute-connected_hover", "Unmute phone"},
    MicLook{"phone_active-connected_hover", "phone_active-connected_hover", "Mute phone"},
    MicLook{"audioConference", "audioConference", "Audio conference not started"},
};

const ButtonKind* kindOf(const std::string& identifier) {
  for (const auto& kind : kKinds) {
    if (identifier == kind.identifier) return &kind;
  }
  return nullptr;
}

const MicLook* micLook(TMicMode mode) {
  const auto index = static_cast<size_t>(mode);
  return mode >= 0 && index < kMicLooks.size() ? &kMicLooks[index] : nullptr;
}

constexpr double kTooltipPadding = 25;
constexpr double kJapaneseExtra = 32;
constexpr double kTooltipHeight = 24;
constexpr double kTooltipFontSize = 12;
constexpr double kPopoverRadius = 4;
constexpr double kArrowBase = 8;
constexpr double kArrowHeight = 4;
constexpr double kButtonRadius = 4;
constexpr double kStopRadius = 16;
constexpr const char* kLabelFont = "Velnor Clean Bold";

struct Layout {
  const char* icon;
  NSRect iconFrame;
  const char* label;
  NSRect labelFrame;
  double fontSize;
  NSColor textColor;
};

// The icon-and-label layouts of four identifiers, by language and label width.
// "wider": the label's translation needs more room than the key's own text.
std::optional<Layout> layoutFor(const std::string& id, const std::string& language, bool wider) {
  if (id == "stop") {
    const NSRect icon = language == "pt" ? NSRect{0, 8, 16, 16} : NSRect{8, 8, 16, 16};
    if (language == "ru") return Layout{"stopsharing_s2", icon, "Stop sharing", {40, -2, 75, 17}, 8, kWhite};
    if (language == "pt") return Layout{"stopsharing_s2", icon, "Stop sharing", {23, -2, 130, 17}, 11, kWhite};
    if (wider) return Layout{"stopsharing_s2", icon, "Stop sharing", {40, -2, 75, 17}, 12, kWhite};
    return Layout{"stopsharing_s2", icon, "Stop sharing", {29, 8, 63, 15}, 12, kWhite};
  }
  if (id == "switch") return Layout{"back_s2", {8, 6, 20, 20}, "Back", {34, 6, 50, 18}, 14, kLabelGrey};
  if (id == "backButton") return Layout{"back_s2", {8, 6, 20, 20}, "Room", {33, 6, 42, 18}, 14, kLabelGrey};
  if (id == "resume") {
    const NSRect icon{8, 2, 32, 32};
    if (language == "ru") return Layout{"screenshare_s2", icon, "Resume sharing", {40, -2, 96, 17}, 10, kLabelGrey};
    if (language == "pt") return Layout{"screenshare_s2", icon, "Resume sharing", {40, -2, 130, 17}, 13, kLabelGrey};
    if (wider) return Layout{"screenshare_s2", icon, "Resume sharing", {40, -2, 96, 17}, 14, kLabelGrey};
    return Layout{"screenshare_s2", icon, "Resume sharing", {46, 8, 96, 18}, 14, kLabelGrey};
  }
  return std::nullopt;
}
}  // namespace

MacImageButton::MacImageButton(const NSRect& frame, const std::string& identifier) : ImageButton(frame) {
  setIdentifier(identifier);
}

MacImageButton::~MacImageButton() { closeAttachedWindow(); }

void MacImageButton::awakeFromNib() {
  m_micMode = micEnabled;
  m_webrtc = true;
  setButtonType(NSButtonTypeToggle);
  if (identifier() == "stop") {
    setLayerBackgroundColor(kStopRed);
    // Painted again once the builder's own set-up has run.
    NSMainQueue::main().async([weak = std::weak_ptr<MacImageButton*>(alive_)] {
      if (auto self = weak.lock()) (*self)->ensureStopButtonRedBackground();
    });
  } else {
    setLayerBackgroundColor(kWakeGrey);
  }
  initialiseImages();
  addLayout();
}

void MacImageButton::addLayout() {
  const std::string id = identifier();
  const std::string language = NSLocale::currentLocale().languageCode();
  auto layout = layoutFor(id, language, false);
  if (layout) {
    const NSFontSpec font{kLabelFont, layout->fontSize, true};
    const std::string text = NSLocalizedString(layout->label);
    if (NSGraphicsContext::textWidth(text, font) > NSGraphicsContext::textWidth(layout->label, font)) {
      layout = layoutFor(id, language, true);
    }
  }
  if (!layout) {
    setCornerRadius(kButtonRadius);
    return;
  }
  if (id == "stop") setCornerRadius(kStopRadius);
  icon_ = std::make_unique<NSImageView>(layout->iconFrame);
  icon_->setImage(layout->icon);
  addSubview(icon_.get());
  label_ = std::make_unique<ButtonsTextControl>(layout->labelFrame);
  label_->string = NSLocalizedString(layout->label);
  label_->font = NSFontSpec{kLabelFont, layout->fontSize, true};
  label_->verticallyResizable = true;
  label_->editable = false;
  label_->selectable = false;
  label_->alignment = NSTextAlignment::left;
  label_->textContainerInset = NSPoint{-5, 0};
  label_->drawsBackground = false;
  label_->textColor = layout->textColor;
  addSubview(label_.get());
}

void MacImageButton::setBothImages(const std::string& name) {
  setImage(name);
  setAlternateImage(name);
}

void MacImageButton::initialiseImages() {
  setEnabled(true);
  const std::string id = identifier();
  if (id == "mic") {
    if (const MicLook* look = micLook(m_micMode)) setBothImages(m_webrtc ? look->gateway : look->rtmp);
    if (m_webrtc && m_micMode == micDisabled) setEnabled(false);
    return;
  }
  const ButtonKind* kind = kindOf(id);
  if (kind == nullptr) return;
  if (id == "camera") {
    setBothImages(m_videoMode ? "CameraGreen_s2" : "camera_s2");
  } else if (kind->normal != nullptr) {
    setBothImages(kind->normal);
  }
  if (kind->greyedWhenUnavailable && !m_buttonAvailable) setEnabled(false);
}

void MacImageButton::setBrightImages() {
  if (m_webrtc) return;
  const std::string id = identifier();
  if (id == "mic") {
    if (const MicLook* look = micLook(m_micMode)) setImage(look->rtmp);
    return;
  }
  if (id == "camera") {
    setImage(m_videoMode ? "camera2" : "cameraDefault2");
    return;
  }
  if (const ButtonKind* kind = kindOf(id); kind != nullptr && kind->bright != nullptr) setImage(kind->bright);
}

void MacImageButton::setNotificationDot(NSView* dot) {
  if (dot == nullptr) return;
  dot->setHidden(!(m_notification_count > 0 && m_buttonAvailable));
  dot->display();
}

void MacImageButton::ensureStopButtonRedBackground() {
  if (identifier() != "stop") return;
  setLayerBackgroundColor(kStopRed);
  setNeedsDisplay();
}

void MacImageButton::setState(int state) {
  NSButton::setState(state);
  if (identifier() != "stop") return;
  NSMainQueue::main().async([weak = std::weak_ptr<MacImageButton*>(alive_)] {
    if (auto self = weak.lock()) (*self)->ensureStopButtonRedBackground();
  });
}

std::string MacImageButton::tooltipKey() const {
  const std::string id = identifier();
  if (id == "mic") {
    const MicLook* look = micLook(m_micMode);
    if (look == nullptr) return {};
    return (m_micMode == micEnabled && m_webrtc) ? "Unmute microphone" : look->tip;
  }
  const ButtonKind* kind = kindOf(id);
  if (kind == nullptr) return {};
  return m_buttonAvailable ? kind->tipAvailable : kind->tipUnavailable;
}

std::unique_ptr<ButtonsTextControl> MacImageButton::setToggleWindowView(void*) {
  const std::string text = NSLocalizedString(tooltipKey());
  const NSFontSpec font{"Velnor Clean", kTooltipFontSize, false};
  double width = NSGraphicsContext::textWidth(text, font) + kTooltipPadding;
  if (NSLocale::currentLocale().languageCode() == "ja") width += kJapaneseExtra;
  auto view = std::make_unique<ButtonsTextControl>(NSRect{frame().x, frame().y, width, kTooltipHeight});
  view->textContainerInset = NSPoint{4, 4};
  view->editable = false;
  view->selectable = false;
  view->alignment = NSTextAlignment::center;
  view->drawsBackground = false;
  view->font = font;
  view->string = text;
  return view;
}

void MacImageButton::closeAttachedWindow() {
  if (!attachedWindow_) return;
  if (NSWindow* parent = attachedParent_) {
    const auto& children = parent->childWindows();
    if (std::find(children.begin(), children.end(), attachedWindow_.get()) != children.end()) {
      parent->removeChildWindow(attachedWindow_.get());
    }
  }
  attachedParent_ = nullptr;
  attachedWindow_->orderOut();
  attachedWindow_.reset();
  tooltipView_.reset();
}

void MacImageButton::toggleAttachedWindowAtPoint() {
  auto view = setToggleWindowView();
  if (attachedWindow_) {
    closeAttachedWindow();
    return;
  }
  const NSRect inWindow = convertRectToWindow(bounds());
  const NSPoint anchor{inWindow.x + frame().width / 2, inWindow.y + frame().height};
  tooltipView_ = std::move(view);
  tooltipView_->textColor = kWhite;
  attachedWindow_ = std::make_unique<NSAttachedWindow>(tooltipView_.get(), anchor, window(), NSAttachedSide::above, 0);
  attachedWindow_->windowBackgroundColor = kPopoverGrey;
  attachedWindow_->borderColor = kPopoverGrey;
  attachedWindow_->cornerRadius = kPopoverRadius;
  attachedWindow_->hasArrow = true;
  attachedWindow_->drawsRoundCornerBesideArrow = true;
  attachedWindow_->arrowBaseWidth = kArrowBase;
  attachedWindow_->arrowHeight = kArrowHeight;
  attachedWindow_->layout();
  attachedParent_ = window();
  if (attachedParent_ != nullptr) attachedParent_->addChildWindow(attachedWindow_.get(), NSWindowAbove);
}

bool MacImageButton::hoverGated() const {
  const std::string id = identifier();
  if (id == "mic") return m_micMode == phoneDisabled;
  const ButtonKind* kind = kindOf(id);
  return kind != nullptr && kind->greyedWhenUnavailable;
}

void MacImageButton::mouseEntered() {
  ImageButton::mouseEntered();
  NSCursor::set(NSCursorKind::pointingHand);
  toggleAttachedWindowAtPoint();
  if (hoverGated() && !m_buttonAvailable) {
    setState(NSControlStateValueOff);
    return;
  }
  if (state() != NSControlStateValueOn) setLayerBackgroundColor(identifier() == "stop" ? kStopHoverRed : kHoverGrey);
}

void MacImageButton::mouseExited() {
  ImageButton::mouseExited();
  NSCursor::set(NSCursorKind::arrow);
  closeAttachedWindow();
  if (state() == NSControlStateValueOff) setLayerBackgroundColor(identifier() == "stop" ? kStopRed : kRestingGrey);
  if (hoverGated() && !m_buttonAvailable) setState(NSControlStateValueOff);
}

void MacImageButton::mouseDown() {
  // The action may end palette mode and with it this button: nothing of it is read after.
  std::weak_ptr<MacImageButton*> weak = alive_;
  ImageButton::mouseDown();
  if (weak.expired()) return;
  NSCursor::set(NSCursorKind::pointingHand);
  closeAttachedWindow();
}

void MacImageButton::cursorUpdate() { NSCursor::set(NSCursorKind::pointingHand); }
