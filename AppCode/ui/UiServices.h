// What the browser client uses of the native user interface: the meeting palette and its buttons,
// the toast manager, and the update dialogs. The interface subsystem installs the factories; until
// it has, nothing is created and the callers' "no palette / no manager" paths apply.
#pragma once

#include "appkit/NSButton.h"
#include "include/cef_browser.h"
#include "mac/NSColor.h"
#include "mac/NSWindow.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Microphone button states, shared with the page.
enum TMicMode : int {
  micDisabled = 0,
  micEnabled = 1,
  micMuted = 2,
  micConnected = 3,
  phone = 4,
  phoneMuted = 5,
  phoneConnected = 6,
  phoneDisabled = 7,
};
// Any other text, the empty one included, is micEnabled.
TMicMode stringToMicMode(const std::string& text);

// The toggle button of the palettes; state, enabled, images, identifier and layer background
// come from NSButton and NSView.
class ImageButton : public NSButton {
 public:
  using NSButton::NSButton;
  virtual void setButtonAvailability(bool available) = 0;
  virtual bool getButtonAvailability() const = 0;
  virtual void setVideoMode(bool on) = 0;
  virtual void setMicButtonMode(TMicMode mode) = 0;
  virtual TMicMode getMicMode() const = 0;
  virtual void setWebrtc(bool on) = 0;
  virtual void setNotificationCount(int count) = 0;
  virtual void setNotificationDot(NSView* dot) = 0;
  virtual void initialiseImages() = 0;
  bool m_webrtc = false;
};

class PaletteWindowController {
 public:
  virtual ~PaletteWindowController() = default;
  static std::shared_ptr<PaletteWindowController> initWithWindowNibName(const std::string& nib);

  virtual void showWindow() = 0;
  virtual NSWindow* window() = 0;
  virtual void setOriginalWindowLevel(long level) = 0;
  virtual long getOriginalWindowLevel() const = 0;
  virtual void setWindowYes(NSWindow* meetingWindow) = 0;
  virtual void setBrowserYes(CefRefPtr<CefBrowser> browser) = 0;
  virtual void setBrowserDimension(double width, double height) = 0;
  virtual void setBrowserCoorindates(double x, double y) = 0;
  virtual double xPosWindow() const = 0;
  virtual double yPosWindow() const = 0;
  virtual double xWidthWindow() const = 0;
  virtual double yHeightWindow() const = 0;
  virtual NSWindow* paletteWindow() = 0;
  virtual CefRefPtr<CefBrowser> paletteBrowser() = 0;
  // 0 screen share, 1 microphone, 2 video, 3 attendees, 4 chat, 5 raise hand, 7 annotate.
  virtual std::vector<ImageButton*> getButtonArray() = 0;
  // 0 chat, 1 raise hand, 2 general.
  virtual std::vector<NSView*> getCircleNotifArray() = 0;
  // 0 screen share, 1 video, 2 attendees, 3 chat, 4 raise hand.
  virtual std::vector<NSView*> getArrowArray() = 0;
  virtual NSView* getFocusedArrow() = 0;

  bool m_webrtc = false;
  // The panel button opened last (first) and the button switched off last (second).
  struct TPaletteSelection {
    std::string first, second;
    void clear() { first.clear(), second.clear(); }
  } paletteButtonClicked;
  // The panel open at the last microphone click.
  std::string m_previousButtonClicked;
};

// The palette window controller while palette mode lasts, else null. The browser client
// publishes a new one here before its window loads; the palettes reach it only through this.
extern std::shared_ptr<PaletteWindowController> paletteWindowController;

// One toast; the display time is in milliseconds, 0 for none.
struct CToastWindow {
  CToastWindow(std::wstring title, std::wstring message, bool flag, std::wstring firstButton, std::wstring secondButton,
               int displayTime, int identifier)
      : title(std::move(title)),
        message(std::move(message)),
        flag(flag),
        firstButton(std::move(firstButton)),
        secondButton(std::move(secondButton)),
        displayTime(displayTime),
        identifier(identifier) {}
  std::wstring title;
  std::wstring message;
  bool flag;
  std::wstring firstButton;
  std::wstring secondButton;
  int displayTime;
  int identifier;
};

class MacToastManager {
 public:
  virtual ~MacToastManager() = default;
  static std::unique_ptr<MacToastManager> create();
  virtual void ShowToast(std::unique_ptr<CToastWindow> toast) = 0;
  virtual void KillToastWithId(int identifier) = 0;
  virtual int getToastCount() const = 0;
  CefRefPtr<CefBrowser> browser;
};

class UpdateWindowDialog {
 public:
  virtual ~UpdateWindowDialog() = default;
  static std::shared_ptr<UpdateWindowDialog> initWithWindowNibName(const std::string& nib);
  virtual void setVersionString(const std::wstring& text) = 0;
  // Loads the window, which brings it up modally.
  virtual void loadWindow() = 0;
  virtual void close() = 0;
};

class NoUpdateAvailableController {
 public:
  virtual ~NoUpdateAvailableController() = default;
  static std::shared_ptr<NoUpdateAvailableController> initWithWindowNibName(const std::string& nib);
  virtual void showWindow() = 0;
};

// The process-wide update dialogs: the optional-update dialog while it is up (it clears this when
// it closes) and its expanded form, once opened.
extern std::shared_ptr<UpdateWindowDialog> windowDialog;
extern std::shared_ptr<UpdateWindowDialog> expandWindowDialog;

struct TUiFactories {
  std::function<std::shared_ptr<PaletteWindowController>(const std::string&)> palette;
  std::function<std::unique_ptr<MacToastManager>()> toastManager;
  std::function<std::shared_ptr<UpdateWindowDialog>(const std::string&)> updateDialog;
  std::function<std::shared_ptr<NoUpdateAvailableController>(const std::string&)> noUpdate;
};
void setUiFactories(TUiFactories factories);
