// Test windows of known colours on an X display, for the desktop's integration tests. Usage:
//   desktop_testwindows DISPLAY WINDOW...
// where each WINDOW is "x,y,width,height,rrggbb,title,class[,owner]" (owner: the index of an
// earlier window of this process it is transient for). Every window carries this process's id,
// its class and its UTF-8 title. Prints "ready" once all are mapped and drawn, then stays until
// it is ended.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct TWindowDescription {
  int x = 0, y = 0, width = 0, height = 0;
  unsigned long rgb = 0;
  std::string title, cls;
  int owner = -1;
};

bool parse(const std::string& text, TWindowDescription& window) {
  std::vector<std::string> fields;
  std::stringstream in(text);
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  if (fields.size() < 7) return false;
  char* end = nullptr;
  int* numbers[] = {&window.x, &window.y, &window.width, &window.height};
  for (int i = 0; i < 4; ++i) {
    const long value = std::strtol(fields[i].c_str(), &end, 10);
    if (*end != '\0' || value < -10000 || value > 10000) return false;
    *numbers[i] = static_cast<int>(value);
  }
  window.rgb = std::strtoul(fields[4].c_str(), &end, 16);
  if (*end != '\0' || fields[4].size() != 6 || window.width <= 0 || window.height <= 0) return false;
  window.title = fields[5];
  window.cls = fields[6];
  if (fields.size() > 7) window.owner = std::atoi(fields[7].c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DISPLAY SPEC...\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(argv[1]);
  if (!display) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  const Atom nameAtom = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const unsigned long pid = static_cast<unsigned long>(getpid());
  std::vector<Window> windows;
  for (int i = 2; i < argc; ++i) {
    TWindowDescription window;
    if (!parse(argv[i], window)) {
      std::fprintf(stderr, "bad window description %s\n", argv[i]);
      return 2;
    }
    XSetWindowAttributes attributes{};
    attributes.background_pixel = window.rgb;
    attributes.event_mask = ExposureMask;
    const Window w = XCreateWindow(display, root, window.x, window.y, static_cast<unsigned>(window.width),
                                   static_cast<unsigned>(window.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                   CWBackPixel | CWEventMask, &attributes);
    XChangeProperty(display, w, pidAtom, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    XChangeProperty(display, w, nameAtom, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(window.title.data()), static_cast<int>(window.title.size()));
    XStoreName(display, w, window.cls.c_str());
    // A window manager keeps the asked-for place and size.
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = window.x;
    hints.y = window.y;
    hints.width = window.width;
    hints.height = window.height;
    XSetWMNormalHints(display, w, &hints);
    std::string instance = window.cls;
    XClassHint hint{instance.data(), window.cls.data()};
    XSetClassHint(display, w, &hint);
    if (window.owner >= 0 && static_cast<size_t>(window.owner) < windows.size()) {
      XSetTransientForHint(display, w, windows[static_cast<size_t>(window.owner)]);
    }
    windows.push_back(w);
  }
  for (Window w : windows) XMapWindow(display, w);
  XSync(display, False);
  size_t exposed = 0;
  std::vector<bool> seen(windows.size());
  while (exposed < windows.size()) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != Expose) continue;
    for (size_t i = 0; i < windows.size(); ++i) {
      if (windows[i] == event.xexpose.window && !seen[i]) {
        seen[i] = true;
        ++exposed;
      }
    }
  }
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
  }
}
