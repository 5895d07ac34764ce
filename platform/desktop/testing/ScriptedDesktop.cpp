#include "desktop/testing/ScriptedDesktop.h"

#include <algorithm>

namespace desktop::testing {
namespace {

bool containsPoint(const Rect& r, double x, double y) {
  return x >= static_cast<double>(r.x) && y >= static_cast<double>(r.y) && x < static_cast<double>(r.x + r.width) &&
         y < static_cast<double>(r.y + r.height);
}

void fill(RgbaImage& image, const Rect& at, const Rect& area, const Rgba& colour) {
  const int64_t x0 = std::max(area.x, at.x) - at.x;
  const int64_t y0 = std::max(area.y, at.y) - at.y;
  const int64_t x1 = std::min(area.x + area.width, at.x + at.width) - at.x;
  const int64_t y1 = std::min(area.y + area.height, at.y + at.height) - at.y;
  for (int64_t y = y0; y < y1; ++y) {
    uint8_t* row = image.row(static_cast<int>(y));
    for (int64_t x = x0; x < x1; ++x) std::copy(colour.begin(), colour.end(), row + x * 4);
  }
}

Rect unite(const Rect& a, const Rect& b) {
  if (a.empty()) return b;
  const int64_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const int64_t x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

ScriptedElementRef newElement(const char* role) {
  auto element = std::make_shared<CScriptedElement>();
  element->attributes[ax::kRole] = std::string(role);
  return element;
}

}  // namespace

Rgba pixelAt(const RgbaImage& image, int x, int y) {
  const uint8_t* p = image.row(y) + static_cast<size_t>(x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

CScriptedDesktop::CScriptedDesktop() = default;

CScriptedDesktop::~CScriptedDesktop() {
  for (auto& w : windows_) w.element->attributes.clear();
  for (auto& a : applications_) {
    a.element->attributes.clear();
    a.menuBar->attributes.clear();
    a.menuBarItem->attributes.clear();
  }
}

DisplayId CScriptedDesktop::addDisplay(const Rect& bounds, Rgba wallpaper) {
  std::lock_guard lock(mutex_);
  displays_.push_back({nextDisplay_, bounds, wallpaper});
  return nextDisplay_++;
}

void CScriptedDesktop::resizeDisplay(DisplayId display, const Rect& bounds) {
  std::lock_guard lock(mutex_);
  for (auto& d : displays_) {
    if (d.id == display) d.bounds = bounds;
  }
}

void CScriptedDesktop::removeDisplays() {
  std::lock_guard lock(mutex_);
  displays_.clear();
}

ScriptedElementRef CScriptedDesktop::addApplication(const std::string& name, Pid pid, const std::string& bundleId) {
  std::lock_guard lock(mutex_);
  TApplication app{name, pid, bundleId, newElement(ax::kRoleApplication), newElement(ax::kRoleMenuBar),
                   newElement(ax::kRoleMenuBarItem)};
  app.element->attributes[ax::kHidden] = false;
  app.element->settable.insert(ax::kHidden);
  app.element->attributes[ax::kMenuBar] = AxRef(app.menuBar);
  app.element->attributes[ax::kTitle] = name;
  app.menuBar->attributes[ax::kChildren] = AxList{app.menuBarItem};
  app.menuBarItem->attributes[ax::kParent] = AxRef(app.menuBar);
  applications_.push_back(std::move(app));
  processes_.push_back({name, pid});
  return applications_.back().element;
}

void CScriptedDesktop::syncWindowAttributes(TWindow& w) {
  auto& a = w.element->attributes;
  a[ax::kPosition] = Point{static_cast<double>(w.bounds.x), static_cast<double>(w.bounds.y)};
  a[ax::kSize] = Size{static_cast<double>(w.bounds.width), static_cast<double>(w.bounds.height)};
  if (!w.isMenu) a[ax::kTitle] = w.title;
}

WindowNumber CScriptedDesktop::addWindow(Pid pid, const std::string& title, const Rect& bounds, Rgba colour) {
  std::lock_guard lock(mutex_);
  TWindow w{nextWindow_++, pid, title, bounds, colour, kNormalLayer, 1.0, false, nullptr, false};
  w.element = newElement(ax::kRoleWindow);
  w.element->attributes[ax::kMinimized] = false;
  w.element->attributes[ax::kMain] = false;
  w.element->attributes[ax::kChildren] = AxList{};
  w.element->settable = {ax::kMinimized, ax::kMain};
  if (TApplication* app = findApplication(pid)) w.element->attributes[ax::kParent] = AxRef(app->element);
  syncWindowAttributes(w);
  windows_.insert(windows_.begin(), std::move(w));
  return windows_.front().number;
}

WindowNumber CScriptedDesktop::addChild(WindowNumber parent, const std::string& role, const Rect& bounds, Rgba colour) {
  std::lock_guard lock(mutex_);
  TWindow* owner = findWindow(parent);
  if (!owner) return 0;
  TWindow w{nextWindow_++, owner->pid, {}, bounds, colour, kNormalLayer, 1.0, false, nullptr, false};
  w.element = newElement(role.c_str());
  w.element->attributes[ax::kParent] = AxRef(owner->element);
  w.element->attributes[ax::kWindow] = AxRef(owner->element);
  syncWindowAttributes(w);
  auto& children = std::get<AxList>(owner->element->attributes[ax::kChildren]);
  children.push_back(w.element);
  windows_.insert(windows_.begin(), std::move(w));
  return windows_.front().number;
}

WindowNumber CScriptedDesktop::openMenu(Pid pid, const Rect& bounds, Rgba colour, WindowNumber parentMenu) {
  std::lock_guard lock(mutex_);
  TApplication* app = findApplication(pid);
  if (!app) return 0;
  TWindow w{nextWindow_++, pid, {}, bounds, colour, kMenuLayer, 1.0, false, nullptr, true};
  w.isMenu = true;
  w.element = newElement(ax::kRoleMenu);
  syncWindowAttributes(w);
  if (parentMenu == 0) {
    app->menuBar->attributes[ax::kSelectedChildren] = AxList{app->menuBarItem};
    app->menuBarItem->attributes[ax::kVisibleChildren] = AxList{w.element};
    w.element->attributes[ax::kParent] = AxRef(app->menuBarItem);
  } else if (TWindow* parent = findWindow(parentMenu)) {
    auto item = newElement(ax::kRoleMenuItem);
    item->attributes[ax::kParent] = AxRef(parent->element);
    item->attributes[ax::kChildren] = AxList{w.element};
    parent->element->attributes[ax::kSelectedChildren] = AxList{item};
    w.element->attributes[ax::kParent] = AxRef(item);
  }
  windows_.insert(windows_.begin(), std::move(w));
  return windows_.front().number;
}

void CScriptedDesktop::closeMenus(Pid pid) {
  std::lock_guard lock(mutex_);
  std::erase_if(windows_, [pid](const TWindow& w) {
    const bool menu = w.isMenu && w.pid == pid;
    if (menu) w.element->attributes.clear();
    return menu;
  });
  if (TApplication* app = findApplication(pid)) {
    app->menuBar->attributes.erase(ax::kSelectedChildren);
    app->menuBarItem->attributes.erase(ax::kVisibleChildren);
  }
}

void CScriptedDesktop::setMinimized(WindowNumber window, bool minimized) {
  std::lock_guard lock(mutex_);
  if (TWindow* w = findWindow(window)) w->element->attributes[ax::kMinimized] = minimized;
}

void CScriptedDesktop::moveWindow(WindowNumber window, const Rect& bounds) {
  std::lock_guard lock(mutex_);
  if (TWindow* w = findWindow(window)) {
    w->bounds = bounds;
    syncWindowAttributes(*w);
  }
}

void CScriptedDesktop::raiseWindow(WindowNumber window) {
  std::lock_guard lock(mutex_);
  raiseLocked(window);
}

void CScriptedDesktop::raiseLocked(WindowNumber window) {
  auto it = std::find_if(windows_.begin(), windows_.end(), [window](const TWindow& w) { return w.number == window; });
  if (it == windows_.end()) return;
  std::rotate(windows_.begin(), it, it + 1);
  // Sheets and drawers stay in front of their window.
  const AxRef element = windows_.front().element;
  std::vector<WindowNumber> children;
  for (const auto& w : windows_) {
    auto owner = w.element->attributes.find(ax::kWindow);
    if (owner != w.element->attributes.end() && std::get<AxRef>(owner->second).get() == element.get()) {
      children.push_back(w.number);
    }
  }
  for (WindowNumber child : children) {
    auto c = std::find_if(windows_.begin(), windows_.end(), [child](const TWindow& w) { return w.number == child; });
    std::rotate(windows_.begin(), c, c + 1);
  }
}

void CScriptedDesktop::setWindowLayer(WindowNumber window, int layer) {
  std::lock_guard lock(mutex_);
  if (TWindow* w = findWindow(window)) w->layer = layer;
}

void CScriptedDesktop::setWindowAlpha(WindowNumber window, double alpha) {
  std::lock_guard lock(mutex_);
  if (TWindow* w = findWindow(window)) w->alpha = alpha;
}

void CScriptedDesktop::setWindowOffScreen(WindowNumber window, bool offScreen) {
  std::lock_guard lock(mutex_);
  if (TWindow* w = findWindow(window)) w->offScreen = offScreen;
}

void CScriptedDesktop::setActiveApplication(Pid pid) {
  std::lock_guard lock(mutex_);
  active_ = pid;
}

void CScriptedDesktop::setPixelEncoding(std::optional<std::string> encoding) {
  std::lock_guard lock(mutex_);
  pixelEncoding_ = std::move(encoding);
}

std::optional<std::string> CScriptedDesktop::pixelEncoding(DisplayId display) {
  std::lock_guard lock(mutex_);
  for (const auto& d : displays_) {
    if (d.id == display) return pixelEncoding_;
  }
  return std::nullopt;
}

void CScriptedDesktop::setFrontProcess(Pid pid) {
  std::lock_guard lock(mutex_);
  front_ = pid;
}

void CScriptedDesktop::addProcess(const std::string& name, Pid pid) {
  std::lock_guard lock(mutex_);
  processes_.push_back({name, pid});
}

void CScriptedDesktop::setMenuBar(bool visible, int thickness) {
  std::lock_guard lock(mutex_);
  menuBarVisible_ = visible;
  menuBarThickness_ = thickness;
}

void CScriptedDesktop::setWorkArea(std::optional<Rect> area) {
  std::lock_guard lock(mutex_);
  workArea_ = area;
}

void CScriptedDesktop::setAccessibility(bool enabled) {
  std::lock_guard lock(mutex_);
  accessibility_ = enabled;
}

void CScriptedDesktop::setMousePosition(Point position) {
  std::lock_guard lock(mutex_);
  mouse_ = position;
}

void CScriptedDesktop::setLeftButton(bool down) {
  std::lock_guard lock(mutex_);
  leftDown_ = down;
}

void CScriptedDesktop::setCursor(std::optional<CursorImage> cursor) {
  std::lock_guard lock(mutex_);
  cursor_ = std::move(cursor);
}

ScriptedElementRef CScriptedDesktop::windowElement(WindowNumber window) const {
  std::lock_guard lock(mutex_);
  const TWindow* w = findWindow(window);
  return w ? w->element : nullptr;
}

ScriptedElementRef CScriptedDesktop::menuElement(WindowNumber menu) const { return windowElement(menu); }

void CScriptedDesktop::setImageRowPadding(size_t bytes) {
  std::lock_guard lock(mutex_);
  rowPadding_ = bytes;
}

RgbaImage CScriptedDesktop::newImage(int width, int height) const {
  RgbaImage image(width, height);
  image.stride += rowPadding_;
  image.pixels.assign(image.stride * static_cast<size_t>(height), 0);
  return image;
}

int CScriptedDesktop::boundsQueries() const {
  std::lock_guard lock(mutex_);
  return boundsQueries_;
}

int CScriptedDesktop::displayImageRequests() const {
  std::lock_guard lock(mutex_);
  return displayImageRequests_;
}

CScriptedDesktop::TWindow* CScriptedDesktop::findWindow(WindowNumber number) {
  auto it = std::find_if(windows_.begin(), windows_.end(), [number](const TWindow& w) { return w.number == number; });
  return it == windows_.end() ? nullptr : &*it;
}

const CScriptedDesktop::TWindow* CScriptedDesktop::findWindow(WindowNumber number) const {
  return const_cast<CScriptedDesktop*>(this)->findWindow(number);
}

CScriptedDesktop::TApplication* CScriptedDesktop::findApplication(Pid pid) {
  auto it = std::find_if(applications_.begin(), applications_.end(), [pid](const TApplication& a) { return a.pid == pid; });
  return it == applications_.end() ? nullptr : &*it;
}

CScriptedDesktop::TWindow* CScriptedDesktop::windowOf(const AxRef& element) {
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [&](const TWindow& w) { return w.element.get() == element.get(); });
  return it == windows_.end() ? nullptr : &*it;
}

bool CScriptedDesktop::minimizedLocked(const TWindow& w) const {
  auto it = w.element->attributes.find(ax::kMinimized);
  return it != w.element->attributes.end() && std::get<bool>(it->second);
}

std::vector<const CScriptedDesktop::TWindow*> CScriptedDesktop::visibleBackToFront() const {
  std::vector<const TWindow*> out;
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    if (it->offScreen || minimizedLocked(*it)) continue;
    // Windows of a hidden application are not on screen.
    bool hidden = false;
    for (const auto& app : applications_) {
      if (app.pid == it->pid) hidden = std::get<bool>(app.element->attributes.at(ax::kHidden));
    }
    if (!hidden) out.push_back(&*it);
  }
  return out;
}

void CScriptedDesktop::paint(RgbaImage& image, const Rect& at, const std::vector<const TWindow*>& backToFront) const {
  for (const TWindow* w : backToFront) {
    if (w->alpha <= 0) continue;
    fill(image, at, w->bounds, w->colour);
  }
}

std::vector<DisplayInfo> CScriptedDesktop::activeDisplays() {
  std::lock_guard lock(mutex_);
  std::vector<DisplayInfo> out;
  for (const auto& d : displays_) out.push_back({d.id, d.bounds});
  if (out.size() > kMaxDisplays) out.resize(kMaxDisplays);
  return out;
}

std::optional<Rect> CScriptedDesktop::displayBounds(DisplayId display) {
  std::lock_guard lock(mutex_);
  ++boundsQueries_;
  for (const auto& d : displays_) {
    if (d.id == display) return d.bounds;
  }
  return std::nullopt;
}

std::optional<RgbaImage> CScriptedDesktop::createDisplayImage(DisplayId display, const Rect& area) {
  std::lock_guard lock(mutex_);
  ++displayImageRequests_;
  auto it = std::find_if(displays_.begin(), displays_.end(), [display](const TDisplay& d) { return d.id == display; });
  if (it == displays_.end() || area.empty() || area.x < 0 || area.y < 0 || area.x + area.width > it->bounds.width ||
      area.y + area.height > it->bounds.height) {
    return std::nullopt;
  }
  const Rect global{it->bounds.x + area.x, it->bounds.y + area.y, area.width, area.height};
  RgbaImage image = newImage(static_cast<int>(area.width), static_cast<int>(area.height));
  fill(image, global, global, it->wallpaper);
  paint(image, global, visibleBackToFront());
  return image;
}

std::vector<WindowInfo> CScriptedDesktop::onScreenWindows() {
  std::lock_guard lock(mutex_);
  auto visible = visibleBackToFront();
  std::vector<WindowInfo> out;
  for (auto it = visible.rbegin(); it != visible.rend(); ++it) {
    const TWindow& w = **it;
    std::string owner;
    for (const auto& app : applications_) {
      if (app.pid == w.pid) owner = app.name;
    }
    out.push_back({w.number, w.pid, owner, w.title, w.bounds, w.layer, w.alpha});
  }
  return out;
}

std::optional<RgbaImage> CScriptedDesktop::createWindowListImage(const std::optional<Rect>& bounds,
                                                                   const std::vector<WindowNumber>& windows) {
  std::lock_guard lock(mutex_);
  std::vector<const TWindow*> listed;
  Rect around;
  for (const TWindow* w : visibleBackToFront()) {
    if (std::find(windows.begin(), windows.end(), w->number) == windows.end()) continue;
    listed.push_back(w);
    around = unite(around, w->bounds);
  }
  const Rect area = bounds.value_or(around);
  if (listed.empty() || area.empty()) return std::nullopt;
  RgbaImage image = newImage(static_cast<int>(area.width), static_cast<int>(area.height));
  paint(image, area, listed);
  return image;
}

std::vector<RunningApplication> CScriptedDesktop::launchedApplications() {
  std::lock_guard lock(mutex_);
  std::vector<RunningApplication> out;
  for (const auto& a : applications_) out.push_back({a.name, a.pid, a.bundleId, {}});
  return out;
}

std::optional<RunningApplication> CScriptedDesktop::activeApplication() {
  std::lock_guard lock(mutex_);
  if (!active_) return std::nullopt;
  for (const auto& a : applications_) {
    if (a.pid == *active_) return RunningApplication{a.name, a.pid, a.bundleId, {}};
  }
  return RunningApplication{{}, *active_, {}, {}};
}

std::vector<ProcessEntry> CScriptedDesktop::processes() {
  std::lock_guard lock(mutex_);
  return processes_;
}

std::optional<Pid> CScriptedDesktop::frontProcess() {
  std::lock_guard lock(mutex_);
  return front_;
}

bool CScriptedDesktop::menuBarVisible() {
  std::lock_guard lock(mutex_);
  return menuBarVisible_;
}

int CScriptedDesktop::statusBarThickness() {
  std::lock_guard lock(mutex_);
  return menuBarThickness_;
}

std::optional<Rect> CScriptedDesktop::workArea() {
  std::lock_guard lock(mutex_);
  return workArea_;
}

bool CScriptedDesktop::accessibilityEnabled() {
  std::lock_guard lock(mutex_);
  return accessibility_;
}

AxRef CScriptedDesktop::applicationElement(Pid pid) {
  std::lock_guard lock(mutex_);
  TApplication* app = findApplication(pid);
  return app ? app->element : nullptr;
}

AxRef CScriptedDesktop::elementAtPosition(const Point& position) {
  std::lock_guard lock(mutex_);
  auto visible = visibleBackToFront();
  for (auto it = visible.rbegin(); it != visible.rend(); ++it) {
    if (containsPoint((*it)->bounds, position.x, position.y)) return (*it)->element;
  }
  return nullptr;
}

std::optional<AxValue> CScriptedDesktop::copyAttribute(const AxRef& element, std::string_view name) {
  std::lock_guard lock(mutex_);
  if (!element || !accessibility_) return std::nullopt;
  for (auto& app : applications_) {
    if (app.element.get() != element.get() || name != ax::kWindows) continue;
    AxList list;
    for (const auto& w : windows_) {
      if (w.pid == app.pid && !w.isMenu && std::get<std::string>(w.element->attributes.at(ax::kRole)) == ax::kRoleWindow) {
        list.push_back(w.element);
      }
    }
    return list;
  }
  const auto* scripted = dynamic_cast<const CScriptedElement*>(element.get());
  if (!scripted) return std::nullopt;
  auto it = scripted->attributes.find(name);
  if (it == scripted->attributes.end()) return std::nullopt;
  return it->second;
}

bool CScriptedDesktop::isAttributeSettable(const AxRef& element, std::string_view name) {
  std::lock_guard lock(mutex_);
  const auto* scripted = dynamic_cast<const CScriptedElement*>(element.get());
  return scripted && scripted->settable.contains(name);
}

bool CScriptedDesktop::setAttribute(const AxRef& element, std::string_view name, const AxValue& value) {
  std::lock_guard lock(mutex_);
  auto* scripted = const_cast<CScriptedElement*>(dynamic_cast<const CScriptedElement*>(element.get()));
  if (!scripted || !scripted->settable.contains(name)) return false;
  scripted->attributes[std::string(name)] = value;
  if (name == ax::kMain && std::get_if<bool>(&value) && std::get<bool>(value)) {
    if (TWindow* w = windowOf(element)) raiseLocked(w->number);
  }
  return true;
}

Point CScriptedDesktop::mousePosition() {
  std::lock_guard lock(mutex_);
  return mouse_;
}

bool CScriptedDesktop::leftButtonDown() {
  std::lock_guard lock(mutex_);
  return leftDown_;
}

std::optional<CursorImage> CScriptedDesktop::currentCursor() {
  std::lock_guard lock(mutex_);
  return cursor_;
}

}  // namespace desktop::testing
