// The palette window's controller: it owns the palette window and the objects its builder makes
// (the face container and the face switcher), remembers the meeting window, its browser, frame
// and level, and keeps what the faces register. Main thread only.
#pragma once

#include "ui/UiServices.h"

#include <memory>
#include <string>
#include <vector>

class MainWindow;
class ViewController;

class MacPaletteWindowController : public PaletteWindowController, public NSWindowDelegate {
 public:
  explicit MacPaletteWindowController(std::string nibName);
  ~MacPaletteWindowController() override;

  // Loads the window (and with it the faces) on first use.
  NSWindow* window() override;
  void showWindow() override;
  // The window if it is loaded; never loads it.
  NSWindow* loadedWindow() const;
  ViewController* viewController() const { return viewController_.get(); }

  void setOriginalWindowLevel(long level) override { winLevel_ = level; }
  long getOriginalWindowLevel() const override { return winLevel_; }
  void setWindowYes(NSWindow* meetingWindow) override;
  void setBrowserYes(CefRefPtr<CefBrowser> browser) override { browser_ = browser; }
  void setBrowserDimension(double width, double height) override { width_ = width, height_ = height; }
  void setBrowserCoorindates(double x, double y) override { x_ = x, y_ = y; }
  double xPosWindow() const override { return x_; }
  double yPosWindow() const override { return y_; }
  double xWidthWindow() const override { return width_; }
  double yHeightWindow() const override { return height_; }
  NSWindow* paletteWindow() override { return meetingWindow_; }
  CefRefPtr<CefBrowser> paletteBrowser() override { return browser_; }

  std::vector<ImageButton*> getButtonArray() override { return buttons_; }
  std::vector<NSView*> getCircleNotifArray() override { return circles_; }
  std::vector<NSView*> getArrowArray() override { return arrows_; }
  NSView* getFocusedArrow() override { return focusedArrow_; }
  void setButtonArray(std::vector<ImageButton*> buttons) { buttons_ = std::move(buttons); }
  void setCircleNotifArray(std::vector<NSView*> circles) { circles_ = std::move(circles); }
  void setArrowArray(std::vector<NSView*> arrows) { arrows_ = std::move(arrows); }
  void setFocusedArrow(NSView* arrow) { focusedArrow_ = arrow; }
  NSView* getBoxView() const { return boxView_; }
  NSView* getBoxViewFullPalette() const { return boxViewFull_; }
  NSView* getBoxViewSwitchPalette() const { return boxViewSwitch_; }
  NSView* getBoxViewMiniPalette() const { return boxViewMini_; }
  NSView* getBoxViewAmnotatePalette() const { return boxViewAnnotate_; }
  void setBoxView(NSView* view) { boxView_ = view; }
  void setBoxViewFullPalette(NSView* view) { boxViewFull_ = view; }
  void setBoxViewSwitchPalette(NSView* view) { boxViewSwitch_ = view; }
  void setBoxViewMiniPalette(NSView* view) { boxViewMini_ = view; }
  void setBoxViewAnnotatePalette(NSView* view) { boxViewAnnotate_ = view; }

  void windowWillClose(NSWindow* window) override;

  // The controller behind the process-wide reference when it is one of ours.
  static MacPaletteWindowController* current();

 private:
  void windowDidLoad();
  void setupWindowAccessibility();

  std::string nibName_;
  double width_ = 0, height_ = 0, x_ = 0, y_ = 0;
  NSWindow* meetingWindow_ = nullptr;
  CefRefPtr<CefBrowser> browser_;
  long winLevel_ = 0;
  std::vector<ImageButton*> buttons_;
  std::vector<NSView*> circles_, arrows_;
  NSView* focusedArrow_ = nullptr;
  NSView *boxView_ = nullptr, *boxViewFull_ = nullptr, *boxViewSwitch_ = nullptr, *boxViewMini_ = nullptr,
         *boxViewAnnotate_ = nullptr;
  // The builder's objects; the face switcher (and its faces) go before the window.
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<NSView> container_;
  std::unique_ptr<ViewController> viewController_;
};
