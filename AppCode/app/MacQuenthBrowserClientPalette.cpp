// The meeting palette's messages: opening and closing it, buttons, notification dots and the
// preview.
#include "app/MacQuenthBrowserClient.h"
#include "app_base/Logger.h"
#include "app_base/RendererMessages.h"
#include "mac/NSWindow.h"

#include "include/cef_browser.h"

#include <fmt/format.h>

namespace {
const NSColor kDisabledBackground{30.0 / 255, 30.0 / 255, 30.0 / 255, 1};

template <typename T>
T* at(const std::vector<T*>& items, size_t index) {
  return index < items.size() ? items[index] : nullptr;
}

void setImages(ImageButton* button, const char* image) {
  button->setImage(image);
  button->setAlternateImage(image);
}

void showView(NSView* view, bool hidden) {
  if (view == nullptr) return;
  view->setHidden(hidden);
  view->display();
}

void setMicImages(ImageButton* button, const std::string& text, bool webrtc) {
  if (text == "micConnected") {
    setImages(button, webrtc ? "MicrophoneGreen_s2" : "mic2");
  } else if (text == "micMuted") {
    setImages(button, webrtc ? "mic_s2" : "stdmicMute2");
  } else if (text == "micDisabled") {
    if (webrtc) {
      button->setEnabled(false);
      setImages(button, "mic_s2");
    } else {
      setImages(button, "mic_disabled");
    }
  } else if (text == "phone") {
    setImages(button, "TelephonyDisconnected_s2");
  } else if (text == "phoneMuted") {
    setImages(button, "phone_mute-connected_hover");
  } else if (text == "phoneConnected") {
    button->setState(1);
    setImages(button, "phone_active-connected_hover");
  } else if (text == "phoneDisabled") {
    setImages(button, "audioConference");
  }
}

struct ButtonSlot {
  const char* name;
  size_t button;
  int arrow;  // -1: none
};
constexpr ButtonSlot kButtons[] = {{"microphone", 1, -1}, {"screenShare", 0, 0}, {"video", 2, 1}, {"attendee", 3, 2},
                                   {"chat", 4, 3},        {"raiseHand", 5, 4},   {"annotate", 7, -1}};
}  // namespace

bool MacQuenthBrowserClient::onShowPalette(CefRefPtr<CefBrowser> browser, const CMessageArguments& args) {
  auto& palette = paletteWindowController;
  if (palette) return false;
  NSWindow* meeting = mainWindow();
  const NSRect frame = meeting != nullptr ? meeting->frame() : NSRect{};
  palette = PaletteWindowController::initWithWindowNibName("PaletteWindowController");
  if (!palette) return true;
  palette->setOriginalWindowLevel(meeting != nullptr ? meeting->level() : 0);
  palette->setWindowYes(meeting);
  palette->setBrowserYes(browser);
  palette->setBrowserDimension(frame.width, frame.height);
  palette->setBrowserCoorindates(frame.x, frame.y);
  if (NSWindow* floating = palette->paletteWindow()) floating->orderOut();
  if (NSWindow* own = palette->window()) own->setCollectionBehavior(NSWindowCollectionBehaviorCanJoinAllSpaces);
  palette->showWindow();
  const bool webrtc = args.boolean(1);
  CLogger::LogInfo(fmt::format("showPalette webrtcMode={}", webrtc));
  palette->m_webrtc = webrtc;
  return true;
}

bool MacQuenthBrowserClient::onSetPaletteMode(CefRefPtr<CefBrowser>, const CMessageArguments& args) {
  paletteMode_ = args.integer(0);
  return true;
}

bool MacQuenthBrowserClient::onClosePalette(CefRefPtr<CefBrowser> browser, const CMessageArguments&) {
  auto& palette = paletteWindowController;
  if (!palette) return true;
  NSWindow* own = palette->window();
  NSWindow* floating = palette->paletteWindow();
  if (floating != nullptr && (floating->styleMask() & NSWindowStyleMaskFullScreen) != 0) floating->toggleFullScreen();
  CefRefPtr<CefBrowser> meetingBrowser = palette->paletteBrowser();
  auto host = meetingBrowser ? meetingBrowser->GetHost() : nullptr;
  NSView* view = NSView::viewForHandle(host ? host->GetWindowHandle() : nullptr);
  if (view == nullptr) view = mainView_;  // the engine layer here gives browsers no handle
  NSWindow* meeting = view != nullptr ? view->window() : nullptr;
  if (meeting != nullptr) {
    meeting->setStyleMask(15);
    meeting->setFrame(NSRect{palette->xPosWindow(), palette->yPosWindow(), palette->xWidthWindow(),
                             palette->yHeightWindow()},
                      true);
  }
  if (floating != nullptr) {
    floating->orderBack();
    floating->orderFront();
  }
  if (own != nullptr && meeting != nullptr) {
    for (NSWindow* child : std::vector<NSWindow*>(own->childWindows())) {
      if (child == meeting) own->removeChildWindow(child);
    }
  }
  if (floating != nullptr) floating->setLevel(palette->getOriginalWindowLevel());
  if (auto frame = meetingBrowser ? meetingBrowser->GetMainFrame() : nullptr) {
    if (auto message = makeRendererMessage(TRendererMessage::setRender)) {
      message->GetArgumentList()->SetString(0, "stopShare");
      frame->SendProcessMessage(PID_RENDERER, message);
    }
  }
  if (own != nullptr) {
    own->orderOut();
    own->close();
  }
  palette.reset();
  announceWindowSize(browser);  // the meeting window has its frame back
  return true;
}

bool MacQuenthBrowserClient::onSetButtonNotification(CefRefPtr<CefBrowser>, const CMessageArguments& args) {
  auto& palette = paletteWindowController;
  if (!palette) return false;
  auto buttons = palette->getButtonArray();
  auto dots = palette->getCircleNotifArray();
  const std::string button = args.string(0);
  const int count = args.integer(1);
  if (button == "chat" && count > 0) showView(at(dots, 0), false);
  if (button == "notification" && count > 0) showView(at(dots, 2), false);
  if (button == "video") {
    if (ImageButton* video = at(buttons, 2)) {
      video->setEnabled(video->getButtonAvailability());
      if (count > 0) {
        video->setVideoMode(true);
        setImages(video, "CameraGreen_s2");
      } else if (count == 0) {
        video->setVideoMode(false);
        setImages(video, "camera_s2");
      }
    }
  }
  return true;
}

bool MacQuenthBrowserClient::onSetRaiseHandNotification(CefRefPtr<CefBrowser>, const CMessageArguments& args) {
  auto& palette = paletteWindowController;
  if (!palette) return false;
  if (args.string(0) == "raiseHand") {
    if (ImageButton* hand = at(palette->getButtonArray(), 5)) {
      hand->setNotificationCount(args.integer(1));
      hand->setNotificationDot(at(palette->getCircleNotifArray(), 1));
    }
  }
  return true;
}

bool MacQuenthBrowserClient::onOpenPalettePreview(CefRefPtr<CefBrowser>, const CMessageArguments&) {
  auto& palette = paletteWindowController;
  if (!palette) return true;
  if (NSWindow* own = palette->window()) own->addChildWindow(palette->paletteWindow(), NSWindowAbove);
  if (NSView* arrow = palette->getFocusedArrow()) arrow->setHidden(false);
  return true;
}

bool MacQuenthBrowserClient::onClosePalettePreview(CefRefPtr<CefBrowser>, const CMessageArguments&) {
  auto& palette = paletteWindowController;
  if (!palette) return true;
  NSWindow* floating = palette->paletteWindow();
  if ((paletteMode_ == 0 || paletteMode_ == 2) && floating != nullptr && floating->isVisible()) floating->orderOut();
  for (ImageButton* button : palette->getButtonArray()) {
    if (button == nullptr || button->identifier() == "speaker") continue;
    button->setState(0);
    button->setLayerBackgroundColor(kDisabledBackground);
    button->m_webrtc = palette->m_webrtc;
    button->initialiseImages();
  }
  if (NSView* arrow = palette->getFocusedArrow()) arrow->setHidden(true);
  return true;
}

bool MacQuenthBrowserClient::onSetMicMode(CefRefPtr<CefBrowser>, const CMessageArguments& args) {
  auto& palette = paletteWindowController;
  if (!palette) return true;
  if (ImageButton* mic = at(palette->getButtonArray(), 1)) {
    const std::string text = args.string(0);
    mic->setMicButtonMode(stringToMicMode(text));
    mic->setWebrtc(palette->m_webrtc);
    mic->setEnabled(true);
    setMicImages(mic, text, palette->m_webrtc);
  }
  return true;
}

bool MacQuenthBrowserClient::onEnableButton(CefRefPtr<CefBrowser>, const CMessageArguments& args) {
  auto& palette = paletteWindowController;
  if (!palette) return true;
  auto buttons = palette->getButtonArray();
  const std::string button = args.string(0);
  const bool available = args.boolean(1);
  const ButtonSlot* slot = nullptr;
  for (const auto& candidate : kButtons) {
    if (button == candidate.name) slot = &candidate;
  }
  ImageButton* target = slot != nullptr ? at(buttons, slot->button) : nullptr;
  if (target == nullptr) return true;
  const bool webrtc = palette->m_webrtc;
  if (button == "microphone") {
    target->setWebrtc(webrtc);
    target->setEnabled(true);
    switch (target->getMicMode()) {
      case micEnabled:
        if (webrtc) {
          setImages(target, "mic_s2");
        } else {
          target->setImage("stdmic_default");
          target->setAlternateImage("stdmic_default-hover");
        }
        break;
      case phone: setImages(target, "TelephonyDisconnected_s2"); break;
      case micDisabled:
        if (webrtc) {
          setImages(target, "mic_s2");
          target->setEnabled(false);
        } else {
          setImages(target, "mic_disabled");
        }
        break;
      case phoneDisabled: setImages(target, "audioConference"); break;
      default: break;
    }
    return true;
  }
  target->setButtonAvailability(available);
  target->initialiseImages();
  if (button == "raiseHand") {
    target->setNotificationDot(at(palette->getCircleNotifArray(), 1));
    palette->paletteButtonClicked.clear();
  }
  if (!available) {
    target->setLayerBackgroundColor(kDisabledBackground);
    if (target->state() == 1) {
      if (slot->arrow >= 0) {
        if (NSView* arrow = at(palette->getArrowArray(), static_cast<size_t>(slot->arrow))) arrow->setHidden(true);
      }
      if (NSWindow* floating = palette->paletteWindow()) floating->orderOut();
    }
  }
  return true;
}
