#include "desktop/testing/XvfbServer.h"

#include "testpeers/spawnprocess.h"
#include "testpeers/waitfor.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

namespace desktop::testing {
namespace {

constexpr std::chrono::seconds kStartTimeout{30};
constexpr std::chrono::seconds kStopTimeout{5};
constexpr const char* kXvfb = "/usr/bin/Xvfb";

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The system's openbox settings with the iconify animation off: while it runs, a window being
// minimised or restored is listed at the places it passes through, not where it ends up.
void writeOpenboxSettings(const std::filesystem::path& configHome) {
  std::string settings = readFile("/etc/xdg/openbox/rc.xml");
  constexpr std::string_view kAnimated = "<animateIconify>yes</animateIconify>";
  if (const size_t at = settings.find(kAnimated); at != std::string::npos)
    settings.replace(at, kAnimated.size(), "<animateIconify>no</animateIconify>");
  if (settings.empty())
    settings = "<openbox_config xmlns=\"http://openbox.org/3.4/rc\"><theme><animateIconify>no</animateIconify>"
               "</theme></openbox_config>\n";
  std::filesystem::create_directories(configHome / "openbox");
  std::ofstream(configHome / "openbox" / "rc.xml") << settings;
}

void stopGroup(pid_t pid) {
  if (pid <= 0) return;
  if (!quenth::testpeers::HasExited(pid)) {
    kill(-pid, SIGTERM);
    quenth::testpeers::WaitForExit(pid, kStopTimeout);
  }
  quenth::testpeers::ReapProcessGroup(pid);
}

// The number of 32-bit items of a root window property; -1 when it is not set.
long rootPropertyItems(const std::string& display, const char* name, Atom type) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return -1;
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, name, False), 0, 1024, False, type,
                                        &actual, &format, &count, &remaining, &data);
  const long items = status == Success && actual == type ? static_cast<long>(count) : -1;
  if (data) XFree(data);
  XCloseDisplay(x);
  return items;
}

// Whether the root's client stacking list holds `window`.
bool listsClient(Display* x, Window window) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, "_NET_CLIENT_LIST_STACKING", False), 0,
                                        1024, False, XA_WINDOW, &actual, &format, &count, &remaining, &data);
  bool found = false;
  if (status == Success && actual == XA_WINDOW && format == 32) {
    const auto* windows = reinterpret_cast<const unsigned long*>(data);
    found = std::find(windows, windows + count, window) != windows + count;
  }
  if (data) XFree(data);
  return found;
}

// The manager announces itself before it serves map requests, and one that comes in between can
// be lost (the window then never appears). A probe window is mapped again until the manager
// lists it, then destroyed and waited out of the list: from then on windows are managed.
bool managerServesMapRequests(const std::string& display, const std::chrono::milliseconds timeout) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return false;
  const Window probe = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 10, 10, 0, 0, 0);
  const bool listed = quenth::testpeers::PollUntil(
      [&] {
        if (listsClient(x, probe)) return true;
        XMapWindow(x, probe);
        XSync(x, False);
        return false;
      },
      timeout);
  XDestroyWindow(x, probe);
  XSync(x, False);
  const bool gone = listed && quenth::testpeers::PollUntil([&] { return !listsClient(x, probe); }, timeout);
  XCloseDisplay(x);
  return gone;
}

}  // namespace

CWindowManager::CWindowManager(const std::string& display, const quenth::testpeers::TempDirectory& folder)
    : display_(display) {
  const std::string home = folder.Path().string();
  std::vector<std::string> environment{"DISPLAY=" + display, "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                       "XDG_CACHE_HOME=" + home + "/cache", "XDG_DATA_HOME=" + home + "/data",
                                       "PATH=/usr/bin:/bin"};
  log_ = home + "/openbox.log";
  writeOpenboxSettings(home + "/config");
  std::string error;
  pid_ = quenth::testpeers::SpawnProcess({"/usr/bin/openbox", "--sm-disable"}, folder.Path(), {}, log_, log_, &error,
                                         environment);
}

std::string CWindowManager::describe() {
  const bool running = pid_ > 0 && !quenth::testpeers::HasExited(pid_);
  return std::string("; openbox ") + (running ? "runs" : "has ended") + ", its log:\n" + readFile(log_);
}

CWindowManager::~CWindowManager() { stopGroup(pid_); }

bool CWindowManager::ready(std::string& error) {
  if (pid_ < 0) {
    error = "openbox did not start";
    return false;
  }
  const bool up = quenth::testpeers::PollUntil(
      // The stacking list (empty at first) appears once the manager has taken over the screen and
      // handles new windows; its announcement comes earlier.
      [&] { return rootPropertyItems(display_, "_NET_CLIENT_LIST_STACKING", XA_WINDOW) >= 0 || quenth::testpeers::HasExited(pid_); },
      kStartTimeout);
  if (!up || quenth::testpeers::HasExited(pid_)) {
    error = "openbox is not managing the display";
    return false;
  }
  if (!managerServesMapRequests(display_, kStartTimeout)) {
    error = "openbox does not manage a new window" + describe();
    return false;
  }
  return true;
}

bool CWindowManager::managing(size_t count) {
  return quenth::testpeers::PollUntil(
      [&] { return rootPropertyItems(display_, "_NET_CLIENT_LIST_STACKING", XA_WINDOW) >= static_cast<long>(count); },
      kStartTimeout);
}

CXvfbServer::CXvfbServer(int width, int height) : width_(width), height_(height), folder_("xvfb") {}

CXvfbServer::~CXvfbServer() { stopGroup(pid_); }

bool CXvfbServer::start(std::string& error) {
  const auto out = folder_.Path() / "display";
  const auto err = folder_.Path() / "xvfb.log";
  // With -displayfd the server takes the first free display number and writes it once it
  // accepts connections.
  pid_ = quenth::testpeers::SpawnProcess(
      {kXvfb, "-displayfd", "1", "-screen", "0", std::to_string(width_) + "x" + std::to_string(height_) + "x24",
       "-nolisten", "tcp", "+extension", "Composite", "-noreset", "-br"},
      folder_.Path(), {}, out, err, &error);
  if (pid_ < 0) return false;
  const bool started = quenth::testpeers::PollUntil(
      [&] {
        const std::string text = readFile(out);
        return text.find('\n') != std::string::npos || quenth::testpeers::HasExited(pid_);
      },
      kStartTimeout);
  const std::string text = readFile(out);
  if (!started || text.find('\n') == std::string::npos) {
    error = "Xvfb did not start: " + readFile(err);
    return false;
  }
  display_ = ":" + text.substr(0, text.find('\n'));
  return true;
}

void RequestClose(const std::string& display, unsigned long window) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return;
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = window;
  close.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, window, False, NoEventMask, &close);
  XSync(x, False);
  XCloseDisplay(x);
}

CTestWindows::CTestWindows(const std::string& program, const std::string& display,
                           const std::vector<std::string>& windows, const quenth::testpeers::TempDirectory& folder,
                           const std::string& name) {
  output_ = (folder.Path() / (name + ".out")).string();
  errors_ = (folder.Path() / (name + ".err")).string();
  std::vector<std::string> arguments{program, display};
  arguments.insert(arguments.end(), windows.begin(), windows.end());
  std::string error;
  pid_ = quenth::testpeers::SpawnProcess(arguments, folder.Path(), {}, output_, errors_, &error);
  if (pid_ < 0) errors_ = error;
}

CTestWindows::~CTestWindows() { stopGroup(pid_); }

bool CTestWindows::ready(std::string& error) {
  if (pid_ < 0) {
    error = errors_;
    return false;
  }
  const bool done = quenth::testpeers::PollUntil(
      [&] { return readFile(output_).find("ready") != std::string::npos || quenth::testpeers::HasExited(pid_); },
      kStartTimeout);
  if (!done || readFile(output_).find("ready") == std::string::npos) {
    error = std::string("test windows not ready (the program ") +
            (quenth::testpeers::HasExited(pid_) ? "has ended" : "still waits for its windows to be drawn") +
            "): " + readFile(errors_);
    return false;
  }
  return true;
}

}  // namespace desktop::testing
