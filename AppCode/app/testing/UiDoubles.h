// Recording doubles of the interface and audio services the browser client and the page-audio
// player drive.
#pragma once

#include "app_services/BrowserAudioHandler.h"
#include "ui/UiServices.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

class RecordingButton : public ImageButton {
 public:
  explicit RecordingButton(std::string id = {}) : id(std::move(id)) {}
  void setButtonAvailability(bool a) override { available = a; }
  bool getButtonAvailability() const override { return available; }
  void setVideoMode(bool on) override { videoMode = on; }
  void setMicButtonMode(TMicMode m) override { micMode = m; }
  TMicMode getMicMode() const override { return micMode; }
  void setWebrtc(bool on) override { webrtc = on; }
  void setNotificationCount(int c) override { count = c; }
  void setNotificationDot(NSView* d) override { dot = d; }
  void initialiseImages() override { ++initialised; }
  void setState(int s) override { buttonState = s; }
  int state() const override { return buttonState; }
  void setEnabled(bool e) override { enabled = e; }
  void setImage(const std::string& name) override { image = name; }
  void setAlternateImage(const std::string& name) override { alternateImage = name; }
  std::string identifier() const override { return id; }
  void setLayerBackgroundColor(const NSColor& c) override { background = c; }

  std::string id;
  bool available = true, videoMode = false, webrtc = false, enabled = true;
  TMicMode micMode = micEnabled;
  int count = 0, initialised = 0, buttonState = 0;
  NSView* dot = nullptr;
  std::string image, alternateImage;
  NSColor background{0, 0, 0, 0};
};

class RecordingPalette : public PaletteWindowController {
 public:
  RecordingPalette() {
    for (int i = 0; i < 8; ++i) buttons.push_back(std::make_unique<RecordingButton>(i == 6 ? "speaker" : ""));
    for (int i = 0; i < 3; ++i) dots.push_back(std::make_unique<NSView>());
    for (int i = 0; i < 5; ++i) arrows.push_back(std::make_unique<NSView>());
    for (auto& dot : dots) dot->setHidden(true);
  }
  void showWindow() override { ++shown; }
  NSWindow* window() override { return &own; }
  void setOriginalWindowLevel(long level) override { originalLevel = level; }
  long getOriginalWindowLevel() const override { return originalLevel; }
  void setWindowYes(NSWindow* w) override { meetingWindow = w; }
  void setBrowserYes(CefRefPtr<CefBrowser> b) override { browser = b; }
  void setBrowserDimension(double w, double h) override { saved.width = w, saved.height = h; }
  void setBrowserCoorindates(double x, double y) override { saved.x = x, saved.y = y; }
  double xPosWindow() const override { return saved.x; }
  double yPosWindow() const override { return saved.y; }
  double xWidthWindow() const override { return saved.width; }
  double yHeightWindow() const override { return saved.height; }
  NSWindow* paletteWindow() override { return &floating; }
  CefRefPtr<CefBrowser> paletteBrowser() override { return browser; }
  std::vector<ImageButton*> getButtonArray() override {
    std::vector<ImageButton*> out;
    for (auto& b : buttons) out.push_back(b.get());
    return out;
  }
  std::vector<NSView*> getCircleNotifArray() override { return raw(dots); }
  std::vector<NSView*> getArrowArray() override { return raw(arrows); }
  NSView* getFocusedArrow() override { return &focusedArrow; }
  RecordingButton& button(size_t i) { return *buttons[i]; }

  NSWindow own, floating;
  NSWindow* meetingWindow = nullptr;
  NSView focusedArrow;
  CefRefPtr<CefBrowser> browser;
  NSRect saved;
  long originalLevel = 0;
  int shown = 0;
  std::vector<std::unique_ptr<RecordingButton>> buttons;
  std::vector<std::unique_ptr<NSView>> dots, arrows;

 private:
  static std::vector<NSView*> raw(std::vector<std::unique_ptr<NSView>>& views) {
    std::vector<NSView*> out;
    for (auto& v : views) out.push_back(v.get());
    return out;
  }
};

class RecordingToasts : public MacToastManager {
 public:
  void ShowToast(std::unique_ptr<CToastWindow> toast) override { toasts.insert(toasts.begin(), std::move(toast)); }
  void KillToastWithId(int id) override {
    auto it = std::find_if(toasts.begin(), toasts.end(), [id](const auto& t) { return t->identifier == id; });
    if (it != toasts.end()) toasts.erase(it);
  }
  int getToastCount() const override { return static_cast<int>(toasts.size()); }
  std::vector<std::unique_ptr<CToastWindow>> toasts;
};

class RecordingUpdateDialog : public UpdateWindowDialog {
 public:
  void setVersionString(const std::wstring& t) override { text = t; }
  void loadWindow() override { ++loaded; }
  void close() override { ++closed; }
  std::wstring text;
  int loaded = 0, closed = 0;
};

class RecordingNoUpdate : public NoUpdateAvailableController {
 public:
  explicit RecordingNoUpdate(int& shown) : shown_(shown) {}
  void showWindow() override { ++shown_; }

 private:
  int& shown_;
};

// Installs the doubles for the life of the object.
struct UiDoubles {
  UiDoubles() {
    TUiFactories f;
    f.palette = [this](const std::string& nib) {
      nibs.push_back(nib);
      auto p = std::make_shared<RecordingPalette>();
      palettes.push_back(p);
      return p;
    };
    f.toastManager = [this] {
      auto t = std::make_unique<RecordingToasts>();
      toasts = t.get();
      return t;
    };
    f.updateDialog = [this](const std::string& nib) {
      nibs.push_back(nib);
      auto d = std::make_shared<RecordingUpdateDialog>();
      dialogs.push_back(d);
      return d;
    };
    f.noUpdate = [this](const std::string& nib) {
      nibs.push_back(nib);
      return std::make_shared<RecordingNoUpdate>(noUpdateShown);
    };
    setUiFactories(f);
  }
  ~UiDoubles() {
    setUiFactories({});
    windowDialog.reset();
    expandWindowDialog.reset();
  }
  std::vector<std::string> nibs;
  std::vector<std::shared_ptr<RecordingPalette>> palettes;
  std::vector<std::shared_ptr<RecordingUpdateDialog>> dialogs;
  RecordingToasts* toasts = nullptr;
  int noUpdateShown = 0;
};
