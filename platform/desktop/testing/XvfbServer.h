// A private X server for integration tests: Xvfb on a display number it picks itself (free at
// that moment), with Composite, no TCP listener, in a temporary folder of its own; stopped and
// reaped by the destructor. It never touches the user's display.
#pragma once

#include "testpeers/tempdirectory.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace desktop::testing {

class CXvfbServer {
 public:
  CXvfbServer(int width, int height);
  ~CXvfbServer();
  CXvfbServer(const CXvfbServer&) = delete;
  CXvfbServer& operator=(const CXvfbServer&) = delete;

  // Starts the server and waits until it accepts connections; false with `error` set otherwise.
  bool start(std::string& error);
  // ":N".
  const std::string& displayName() const { return display_; }
  const quenth::testpeers::TempDirectory& folder() const { return folder_; }

 private:
  int width_;
  int height_;
  quenth::testpeers::TempDirectory folder_;
  pid_t pid_ = -1;
  std::string display_;
};

// Openbox managing a private X server, with a home and configuration folders of its own; ready
// once it publishes its (empty) stacking list on the root window.
class CWindowManager {
 public:
  CWindowManager(const std::string& display, const quenth::testpeers::TempDirectory& folder);
  ~CWindowManager();
  CWindowManager(const CWindowManager&) = delete;
  CWindowManager& operator=(const CWindowManager&) = delete;
  bool ready(std::string& error);
  // Waits until the manager lists `count` client windows.
  bool managing(size_t count);
  // Whether openbox still runs, and its log: for failure messages.
  std::string describe();

 private:
  std::string display_;
  std::string log_;
  pid_t pid_ = -1;
};

// What a window manager sends when its user closes `window` (WM_DELETE_WINDOW) on `display`.
void RequestClose(const std::string& display, unsigned long window);

// The test window program (desktop_testwindows) on a display: each window description is
// "x,y,width,height,rrggbb,title,class" (the title in UTF-8). Returns once every window is
// mapped and drawn.
class CTestWindows {
 public:
  CTestWindows(const std::string& program, const std::string& display, const std::vector<std::string>& windows,
               const quenth::testpeers::TempDirectory& folder, const std::string& name);
  ~CTestWindows();
  CTestWindows(const CTestWindows&) = delete;
  CTestWindows& operator=(const CTestWindows&) = delete;
  bool ready(std::string& error);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string output_;
  std::string errors_;
};

}  // namespace desktop::testing
