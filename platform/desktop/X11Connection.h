// One connection to an X server and the queries the desktop makes of it: the client list and the
// window-manager properties of its windows, monitors, images and the pointer. Not thread-safe:
// the desktop calls it under its lock. X errors of a vanished window are recorded, never fatal.
#pragma once

#include "desktop/DesktopTypes.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace desktop {

class CX11Connection {
 public:
  struct TWindowState {
    Rect rootRect;  // in root coordinates
    bool viewable = false;
    bool overrideRedirect = false;
  };

  static std::unique_ptr<CX11Connection> open(const char* displayName);
  // The connection itself, for the windows a program puts on this display; the error handler
  // that records the errors of vanished windows is installed once a connection is open.
  Display* display() const { return display_; }
  int screen() const { return screen_; }
  // The X errors recorded so far, process-wide.
  static int errorCount();
  ~CX11Connection();
  CX11Connection(const CX11Connection&) = delete;
  CX11Connection& operator=(const CX11Connection&) = delete;

  // Monitors in root coordinates, the primary one first; the whole root without RandR monitors.
  std::vector<Rect> monitors();
  // Client windows bottom to top: the window manager's stacking list, else the root's mapped
  // children.
  std::vector<Window> clientsBottomToTop();
  bool windowManagerListsClients();
  std::optional<TWindowState> windowState(Window window);
  std::optional<Pid> windowPid(Window window);
  std::string windowTitle(Window window);
  // WM_CLASS: the instance and the class name, as UTF-8.
  std::pair<std::string, std::string> windowClass(Window window);
  bool windowMinimized(Window window);
  bool windowIsDock(Window window);
  double windowOpacity(Window window);
  std::optional<Window> transientFor(Window window);
  std::optional<Window> activeWindow();
  // _NET_WORKAREA of the current virtual desktop (_NET_CURRENT_DESKTOP, else the first), in root
  // coordinates; none without a window manager that publishes it.
  std::optional<Rect> workArea();
  void activate(Window window);
  // The root's pixels in `rootArea`, of exactly its size; none outside the root.
  std::optional<RgbaImage> rootImage(const Rect& rootArea);
  // The window's own pixels, whatever covers it, from its off-screen storage.
  std::optional<RgbaImage> windowImage(Window window, int width, int height);
  // Pointer in root coordinates and the button mask.
  std::optional<std::pair<Point, unsigned>> pointer();
  std::optional<CursorImage> cursorImage();
  std::optional<RgbaImage> windowIcon(Window window);
  // The root's areas drawn since the previous call, in root coordinates (the first call starts
  // watching and answers the whole root); none without the Damage extension.
  std::optional<std::vector<Rect>> takeRootDamage();

 private:
  explicit CX11Connection(Display* display);
  Atom atom(const char* name);
  std::optional<std::vector<unsigned long>> cardinals(Window window, Atom property, Atom type);
  std::optional<std::string> textProperty(Window window, Atom property);
  void releaseShm();
  bool ensureShm(int width, int height);
  bool syncHadError();

  Display* display_;
  Window root_;
  int screen_;
  bool shmAvailable_ = false;
  bool compositeAvailable_ = false;
  bool compositeRedirected_ = false;
  bool xfixesAvailable_ = false;
  bool randrAvailable_ = false;
  bool damageAvailable_ = false;
  int damageEvent_ = 0;
  unsigned long rootDamage_ = 0;
  XShmSegmentInfo shm_{};
  XImage* shmImage_ = nullptr;
};

}  // namespace desktop
