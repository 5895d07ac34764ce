#include "desktop/X11Desktop.h"

#include "desktop/X11Connection.h"
#include "desktop/XPixels.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

namespace desktop {
namespace {

// An application (a process with client windows) or one client window.
class CX11Element : public AxElement {
 public:
  enum TKind { kApplication, kWindow };
  CX11Element(TKind kind, Pid pid, Window window) : kind(kind), pid(pid), window(window) {}
  bool isEqual(const AxElement& other) const override {
    const auto* x = dynamic_cast<const CX11Element*>(&other);
    return x && x->kind == kind && (kind == kApplication ? x->pid == pid : x->window == window);
  }
  const TKind kind;
  const Pid pid;
  const Window window;
};

const CX11Element* x11(const AxRef& element) { return dynamic_cast<const CX11Element*>(element.get()); }

AxRef windowElement(Pid pid, Window window) { return std::make_shared<CX11Element>(CX11Element::kWindow, pid, window); }

std::string processName(Pid pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return sanitizeUtf8(name);
}

std::string processPath(Pid pid) {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  return error ? std::string() : path.string();
}

Rect shifted(const Rect& r, int64_t dx, int64_t dy) { return {r.x + dx, r.y + dy, r.width, r.height}; }

// The origin of global coordinates in root coordinates: the primary monitor's top left.
std::pair<int64_t, int64_t> origin(CX11Connection& x) {
  auto monitors = x.monitors();
  if (monitors.empty()) return {0, 0};
  return {monitors[0].x, monitors[0].y};
}

std::string applicationName(CX11Connection& x, Window window, Pid pid) {
  std::string name = x.windowClass(window).second;
  return name.empty() ? processName(pid) : name;
}

}  // namespace

std::shared_ptr<CX11Desktop> CX11Desktop::open(const char* displayName) {
  auto connection = CX11Connection::open(displayName);
  if (!connection) return nullptr;
  return std::make_shared<CX11Desktop>(std::move(connection));
}

CX11Desktop::CX11Desktop(std::unique_ptr<CX11Connection> connection) : x_(std::move(connection)) {}
CX11Desktop::~CX11Desktop() = default;

std::vector<DisplayInfo> CX11Desktop::activeDisplays() {
  std::lock_guard lock(mutex_);
  auto monitors = x_->monitors();
  std::vector<DisplayInfo> out;
  if (monitors.empty()) return out;
  const int64_t ox = monitors[0].x, oy = monitors[0].y;
  for (size_t i = 0; i < monitors.size() && i < kMaxDisplays; ++i) {
    out.push_back({static_cast<DisplayId>(i + 1), shifted(monitors[i], -ox, -oy)});
  }
  return out;
}

std::optional<std::string> CX11Desktop::pixelEncoding(DisplayId display) {
  std::lock_guard lock(mutex_);
  Display* x = x_->display();
  if (display == 0 || display > x_->monitors().size()) return std::nullopt;
  const int screen = DefaultScreen(x);
  const Visual* visual = DefaultVisual(x, screen);
  const int depth = DefaultDepth(x, screen);
  if (visual == nullptr || depth <= 0) return std::nullopt;
  if (visual->c_class != TrueColor && visual->c_class != DirectColor) {
    return std::string(static_cast<size_t>(depth), 'P');
  }
  int bitsPerPixel = depth;
  int formats = 0;
  if (XPixmapFormatValues* list = XListPixmapFormats(x, &formats)) {
    for (int i = 0; i < formats; ++i) {
      if (list[i].depth == depth) bitsPerPixel = list[i].bits_per_pixel;
    }
    XFree(list);
  }
  std::string out;
  for (int bit = std::min(bitsPerPixel, 64) - 1; bit >= 0; --bit) {
    const unsigned long mask = 1ul << bit;
    out += (visual->red_mask & mask) ? 'R' : (visual->green_mask & mask) ? 'G' : (visual->blue_mask & mask) ? 'B' : '-';
  }
  return out;
}

std::optional<Rect> CX11Desktop::displayBounds(DisplayId display) {
  for (const auto& d : activeDisplays()) {
    if (d.id == display) return d.bounds;
  }
  return std::nullopt;
}

std::optional<RgbaImage> CX11Desktop::createDisplayImage(DisplayId display, const Rect& area) {
  std::lock_guard lock(mutex_);
  auto monitors = x_->monitors();
  if (display == 0 || display > monitors.size()) return std::nullopt;
  const Rect& monitor = monitors[display - 1];
  if (area.empty() || area.x < 0 || area.y < 0 || area.x + area.width > monitor.width ||
      area.y + area.height > monitor.height) {
    return std::nullopt;
  }
  return x_->rootImage(shifted(area, monitor.x, monitor.y));
}

std::optional<std::vector<Rect>> CX11Desktop::changedAreas(DisplayId display) {
  std::lock_guard lock(mutex_);
  auto monitors = x_->monitors();
  if (display == 0 || display > monitors.size()) return std::nullopt;
  auto damage = x_->takeRootDamage();
  if (!damage) return std::nullopt;
  // Root coordinates to global ones (the main display's top left is the origin), keeping only
  // what lies on the display.
  const auto [ox, oy] = origin(*x_);
  const Rect& monitor = monitors[display - 1];
  std::vector<Rect> out;
  for (const Rect& area : *damage) {
    const int64_t left = std::max(area.x, monitor.x), top = std::max(area.y, monitor.y);
    const int64_t right = std::min(area.x + area.width, monitor.x + monitor.width);
    const int64_t bottom = std::min(area.y + area.height, monitor.y + monitor.height);
    if (right > left && bottom > top) out.push_back(Rect{left - ox, top - oy, right - left, bottom - top});
  }
  return out;
}

std::vector<WindowInfo> CX11Desktop::onScreenWindows() {
  std::lock_guard lock(mutex_);
  const auto [ox, oy] = origin(*x_);
  std::vector<WindowInfo> out;
  auto clients = x_->clientsBottomToTop();
  for (auto it = clients.rbegin(); it != clients.rend(); ++it) {
    auto state = x_->windowState(*it);
    if (!state || !state->viewable) continue;
    WindowInfo info;
    info.number = static_cast<WindowNumber>(*it);
    info.ownerPid = x_->windowPid(*it).value_or(0);
    info.ownerName = applicationName(*x_, *it, info.ownerPid);
    info.title = x_->windowTitle(*it);
    info.bounds = shifted(state->rootRect, -ox, -oy);
    info.layer = x_->windowIsDock(*it) ? kDockLevel : 0;
    info.alpha = x_->windowOpacity(*it);
    out.push_back(std::move(info));
  }
  return out;
}

std::optional<RgbaImage> CX11Desktop::createWindowListImage(const std::optional<Rect>& bounds,
                                                            const std::vector<WindowNumber>& windows) {
  std::lock_guard lock(mutex_);
  const auto [ox, oy] = origin(*x_);
  struct TListed {
    Window window;
    Rect bounds;  // global
  };
  std::vector<TListed> listed;
  Rect around;
  for (Window w : x_->clientsBottomToTop()) {
    if (std::find(windows.begin(), windows.end(), static_cast<WindowNumber>(w)) == windows.end()) continue;
    auto state = x_->windowState(w);
    if (!state || !state->viewable) continue;
    const Rect r = shifted(state->rootRect, -ox, -oy);
    listed.push_back({w, r});
    if (around.empty()) {
      around = r;
    } else {
      const int64_t x0 = std::min(around.x, r.x), y0 = std::min(around.y, r.y);
      const int64_t x1 = std::max(around.x + around.width, r.x + r.width);
      const int64_t y1 = std::max(around.y + around.height, r.y + r.height);
      around = {x0, y0, x1 - x0, y1 - y0};
    }
  }
  const Rect area = bounds.value_or(around);
  if (listed.empty() || area.empty()) return std::nullopt;
  RgbaImage out(static_cast<int>(area.width), static_cast<int>(area.height));
  for (const auto& l : listed) {
    auto image = x_->windowImage(l.window, static_cast<int>(l.bounds.width), static_cast<int>(l.bounds.height));
    if (!image) continue;
    const int dx = static_cast<int>(l.bounds.x - area.x), dy = static_cast<int>(l.bounds.y - area.y);
    for (int y = std::max(0, -dy); y < image->height && y + dy < out.height; ++y) {
      const int x0 = std::max(0, -dx), x1 = std::min(image->width, out.width - dx);
      if (x1 <= x0) continue;
      std::copy(image->row(y) + static_cast<size_t>(x0) * 4, image->row(y) + static_cast<size_t>(x1) * 4,
                out.row(y + dy) + static_cast<size_t>(x0 + dx) * 4);
    }
  }
  return out;
}

std::vector<RunningApplication> CX11Desktop::launchedApplications() {
  std::lock_guard lock(mutex_);
  std::vector<RunningApplication> out;
  std::set<Pid> seen;
  for (Window w : x_->clientsBottomToTop()) {
    auto pid = x_->windowPid(w);
    if (!pid || !seen.insert(*pid).second) continue;
    auto [instance, cls] = x_->windowClass(w);
    out.push_back({cls.empty() ? processName(*pid) : cls, *pid, instance, processPath(*pid)});
  }
  return out;
}

std::optional<RunningApplication> CX11Desktop::activeApplication() {
  std::lock_guard lock(mutex_);
  auto active = x_->activeWindow();
  if (!active) return std::nullopt;
  auto pid = x_->windowPid(*active);
  if (!pid) return RunningApplication{};
  auto [instance, cls] = x_->windowClass(*active);
  return RunningApplication{cls.empty() ? processName(*pid) : cls, *pid, instance, processPath(*pid)};
}

std::optional<RgbaImage> CX11Desktop::applicationIcon(Pid pid) {
  std::lock_guard lock(mutex_);
  for (Window w : x_->clientsBottomToTop()) {
    if (x_->windowPid(w) == pid) {
      if (auto icon = x_->windowIcon(w)) return icon;
    }
  }
  return std::nullopt;
}

std::vector<ProcessEntry> CX11Desktop::processes() {
  std::vector<ProcessEntry> out;
  for (const auto& app : launchedApplications()) out.push_back({app.name, app.pid});
  return out;
}

std::optional<Rect> CX11Desktop::workArea() {
  std::lock_guard lock(mutex_);
  const auto area = x_->workArea();
  if (!area) return std::nullopt;
  const auto [ox, oy] = origin(*x_);
  return shifted(*area, -ox, -oy);
}

std::optional<Pid> CX11Desktop::frontProcess() {
  auto active = activeApplication();
  if (!active || active->pid == 0) return std::nullopt;
  return active->pid;
}

AxRef CX11Desktop::applicationElement(Pid pid) {
  std::lock_guard lock(mutex_);
  for (Window w : x_->clientsBottomToTop()) {
    if (x_->windowPid(w) == pid) return std::make_shared<CX11Element>(CX11Element::kApplication, pid, 0);
  }
  return nullptr;
}

AxRef CX11Desktop::elementAtPosition(const Point& position) {
  std::lock_guard lock(mutex_);
  const auto [ox, oy] = origin(*x_);
  auto clients = x_->clientsBottomToTop();
  for (auto it = clients.rbegin(); it != clients.rend(); ++it) {
    auto state = x_->windowState(*it);
    if (!state || !state->viewable) continue;
    const Rect r = shifted(state->rootRect, -ox, -oy);
    if (position.x >= static_cast<double>(r.x) && position.y >= static_cast<double>(r.y) &&
        position.x < static_cast<double>(r.x + r.width) && position.y < static_cast<double>(r.y + r.height)) {
      return windowElement(x_->windowPid(*it).value_or(0), *it);
    }
  }
  return nullptr;
}

std::optional<AxValue> CX11Desktop::copyAttribute(const AxRef& element, std::string_view name) {
  const CX11Element* e = x11(element);
  if (!e) return std::nullopt;
  std::lock_guard lock(mutex_);
  if (e->kind == CX11Element::kApplication) {
    if (name == ax::kRole) return std::string(ax::kRoleApplication);
    if (name == ax::kHidden) return false;
    if (name == ax::kWindows) {
      AxList windows;
      auto clients = x_->clientsBottomToTop();
      for (auto it = clients.rbegin(); it != clients.rend(); ++it) {
        if (x_->windowPid(*it) == e->pid && !x_->transientFor(*it)) windows.push_back(windowElement(e->pid, *it));
      }
      return windows;
    }
    if (name == ax::kTitle) {
      for (Window w : x_->clientsBottomToTop()) {
        if (x_->windowPid(w) == e->pid) return applicationName(*x_, w, e->pid);
      }
    }
    return std::nullopt;
  }
  auto state = x_->windowState(e->window);
  if (!state) return std::nullopt;
  const auto [ox, oy] = origin(*x_);
  const auto owner = x_->transientFor(e->window);
  if (name == ax::kRole) return std::string(owner ? ax::kRoleSheet : ax::kRoleWindow);
  if (name == ax::kTitle) return x_->windowTitle(e->window);
  if (name == ax::kPosition) {
    return Point{static_cast<double>(state->rootRect.x - ox), static_cast<double>(state->rootRect.y - oy)};
  }
  if (name == ax::kSize) return Size{static_cast<double>(state->rootRect.width), static_cast<double>(state->rootRect.height)};
  if (name == ax::kMinimized) return x_->windowMinimized(e->window) || !state->viewable;
  if (name == ax::kMain) return x_->activeWindow() == e->window;
  if (name == ax::kParent) return AxRef(std::make_shared<CX11Element>(CX11Element::kApplication, e->pid, 0));
  if (name == ax::kWindow) return owner ? windowElement(e->pid, *owner) : windowElement(e->pid, e->window);
  if (name == ax::kChildren) {
    AxList children;
    for (Window w : x_->clientsBottomToTop()) {
      if (x_->transientFor(w) == e->window) children.push_back(windowElement(e->pid, w));
    }
    return children;
  }
  return std::nullopt;
}

bool CX11Desktop::isAttributeSettable(const AxRef& element, std::string_view name) {
  const CX11Element* e = x11(element);
  return e && e->kind == CX11Element::kWindow && (name == ax::kMinimized || name == ax::kMain);
}

bool CX11Desktop::setAttribute(const AxRef& element, std::string_view name, const AxValue& value) {
  const CX11Element* e = x11(element);
  const bool* flag = std::get_if<bool>(&value);
  if (!e || e->kind != CX11Element::kWindow || !flag) return false;
  std::lock_guard lock(mutex_);
  // Only raising is offered: unminimizing and making a window the main one both activate it.
  if ((name == ax::kMinimized && !*flag) || (name == ax::kMain && *flag)) {
    x_->activate(e->window);
    return true;
  }
  return false;
}

Point CX11Desktop::mousePosition() {
  std::lock_guard lock(mutex_);
  auto pointer = x_->pointer();
  if (!pointer) return {};
  const auto [ox, oy] = origin(*x_);
  return {pointer->first.x - static_cast<double>(ox), pointer->first.y - static_cast<double>(oy)};
}

bool CX11Desktop::leftButtonDown() {
  std::lock_guard lock(mutex_);
  auto pointer = x_->pointer();
  return pointer && (pointer->second & Button1Mask) != 0;
}

void CX11Desktop::reportUserActivity() {
  std::lock_guard lock(mutex_);
  XResetScreenSaver(x_->display());
  XFlush(x_->display());
}

std::optional<CursorImage> CX11Desktop::currentCursor() {
  std::lock_guard lock(mutex_);
  return x_->cursorImage();
}

}  // namespace desktop
