// A file-open sheet: it records how it was set up and waits for an answer, given with end() by the
// installed window server's file chooser (the GTK one on a display) or by tests.
#pragma once

#include "mac/NSWindow.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

constexpr int NSModalResponseOK = 1;
constexpr int NSModalResponseCancel = 0;

struct NSPopUpButton {
  NSRect frame;
  bool pullsDown = false;
  std::vector<std::string> titles;
  int selectedIndex = 0;
  std::function<void(NSPopUpButton&)> action;  // the target's action
};

struct NSTextFieldLabel {
  NSRect frame;
  std::string text;
  bool editable = false, bordered = false, bezeled = false, drawsBackground = false;
};

struct NSAccessoryView {
  NSRect frame;
  NSTextFieldLabel label;
  NSPopUpButton popUp;
};

class NSOpenPanel : public std::enable_shared_from_this<NSOpenPanel> {
 public:
  static std::shared_ptr<NSOpenPanel> openPanel();
  // The sheet that is up, if any.
  static std::shared_ptr<NSOpenPanel> activeSheet();

  bool canChooseFiles = true;
  bool canChooseDirectories = false;
  bool allowsMultipleSelection = false;
  bool accessoryViewDisclosed = false;
  // Empty: any file.
  std::vector<std::string> allowedFileTypes;
  std::shared_ptr<NSAccessoryView> accessoryView;
  std::vector<std::string> filenames;

  void beginSheetModalForWindow(NSWindow* window, std::function<void(int response)> completion);
  NSWindow* sheetWindow() const { return sheetWindow_; }
  // Ends the sheet with the user's answer: runs the completion once.
  void end(int response, std::vector<std::string> chosen);

 private:
  NSWindow* sheetWindow_ = nullptr;
  std::function<void(int)> completion_;
};
