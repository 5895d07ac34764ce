// The Windows and Applications shares of the engine: the chosen windows and applications, the
// window and menu lists rebuilt for every frame, and the composing of a frame from them.
#include "media_screen/MacScreenCamera.h"

#include "app_base/Logger.h"

#include <algorithm>

namespace {

constexpr const char* kExcludedWindowTitle = "Microsoft Word";
constexpr const char* kSystemMenuProcess = "SystemUIServer";
// The slate that stands for everything not shared: (0.25, 0.33, 0.4).
constexpr uint8_t kSlate[4] = {64, 84, 102, 255};
// Deepest chain of submenus followed; a tree that loops ends there.
constexpr int kMaxMenuDepth = 32;

bool containsElement(const auto& list, const desktop::AxRef& element) {
  return std::any_of(list.begin(), list.end(),
                     [&](const auto& entry) { return desktop::sameElement(entry.element, element); });
}

desktop::AxRef firstOf(const std::optional<desktop::AxList>& list) {
  return list && !list->empty() ? list->front() : nullptr;
}

}  // namespace

int CScreenCamera::GetSelectedWindows(DesktopWindowList& list, const std::vector<int>& selection, int type) {
  std::lock_guard lock(windowListMutex_);
  desiredWindows_.clear();
  int count = 0;
  size_t i = 0;
  for (auto& entry : list) {
    if (i >= selection.size()) break;
    if (selection[i] >= 1) {
      DesktopWindowInfo copy;
      copy.name = entry.name;
      copy.element = entry.element;
      copy.engine = entry.engine;
      copy.shared = true;
      copy.isDisplay = type == NsQuenth::kScreen;
      desiredWindows_.insert(desiredWindows_.begin(), std::move(copy));
      entry.shared = true;
      ++count;
    } else {
      entry.shared = false;
    }
    ++i;
  }
  if (i == list.size() && i == selection.size()) return count;
  CLogger::logString(kLogInfo, "Mismatch in num windows during start of screen share and getting  selected  windows");
  currentWindowList_.clear();
  onScreenWindows_.clear();
  // Nothing is chosen from a selection that does not fit the list.
  desiredWindows_.clear();
  return 0;
}

void CScreenCamera::GetSelectedApplications(ApplicationList& list, const std::vector<int>& selection) {
  std::lock_guard lock(windowListMutex_);
  desiredApplications_.clear();
  size_t i = 0;
  for (auto& entry : list) {
    if (i >= selection.size()) break;
    entry.selected = selection[i] >= 1;
    if (entry.selected) {
      ApplicationInfo copy;
      copy.name = entry.name;
      copy.element = entry.element;
      copy.selected = true;
      desiredApplications_.insert(desiredApplications_.begin(), std::move(copy));
    }
    ++i;
  }
  if (i == list.size() && i == selection.size()) return;
  CLogger::logString(kLogInfo, "Mismatch in num apps during start of screen share and getting  selected  apps");
  desiredApplications_.clear();
}

void CScreenCamera::ClearDesiredWindowInfoList() {
  std::lock_guard lock(windowListMutex_);
  desiredWindows_.clear();
}

void CScreenCamera::ClearDesiredApplicationInfoList() {
  std::lock_guard lock(windowListMutex_);
  desiredApplications_.clear();
}

void CScreenCamera::clearWindowIdsResolved() {
  std::lock_guard lock(windowListMutex_);
  windowIdsKnown_ = false;
}

void CScreenCamera::walkWindowChildren(const desktop::AxRef& window, desktop::Pid pid, bool shared,
                                       DesktopWindowList& into) {
  auto children = desktop::axList(*desktop_, window, desktop::ax::kChildren);
  if (!children) return;
  for (auto it = children->rbegin(); it != children->rend(); ++it) {
    auto role = desktop::axString(*desktop_, *it, desktop::ax::kRole);
    if (!role) return;
    if (*role == desktop::ax::kRoleDrawer || *role == desktop::ax::kRoleSheet) {
      DesktopWindowInfo entry;
      entry.isDisplay = false;
      entry.processId = pid;
      entry.element = *it;
      entry.engine = this;
      entry.shared = shared;
      into.insert(into.begin(), std::move(entry));
    }
  }
}

bool CScreenCamera::CreateCurrentWindowList(bool includeMinimized, bool) {
  const NsQuenth::CaptureType type = captureType_.load();
  DesktopWindowList desiredWindows;
  ApplicationList desiredApplications;
  {
    std::lock_guard lock(windowListMutex_);
    desiredWindows = desiredWindows_;
    desiredApplications = desiredApplications_;
  }
  // The accessibility tree is read without our locks held.
  DesktopWindowList current;
  for (const auto& app : desktop_->launchedApplications()) {
    const desktop::AxRef element = desktop_->applicationElement(app.pid);
    if (!element) continue;
    const bool appShared = type == NsQuenth::kApplications && containsElement(desiredApplications, element);
    auto windows = desktop::axList(*desktop_, element, desktop::ax::kWindows);
    if (!windows) continue;
    for (const auto& window : *windows) {
      if (!includeMinimized && desktop::axBool(*desktop_, window, desktop::ax::kMinimized).value_or(false)) continue;
      if (desktop::axString(*desktop_, window, desktop::ax::kTitle) == std::string(kExcludedWindowTitle)) continue;
      DesktopWindowInfo entry;
      entry.isDisplay = false;
      entry.processId = app.pid;
      entry.element = window;
      entry.engine = this;
      entry.shared = type == NsQuenth::kApplications ? appShared : containsElement(desiredWindows, window);
      const bool shared = entry.shared;
      current.insert(current.begin(), std::move(entry));
      walkWindowChildren(window, app.pid, shared, current);
    }
  }
  auto onScreen = desktop_->onScreenWindows();

  std::lock_guard lock(windowListMutex_);
  currentWindowList_ = std::move(current);
  onScreenWindows_ = std::move(onScreen);
  bool known = true;
  for (auto& entry : sharedWindowList_) entry.shared = false;
  for (const auto& entry : currentWindowList_) {
    if (!entry.shared) continue;
    auto found = std::find_if(sharedWindowList_.begin(), sharedWindowList_.end(),
                              [&](const DesktopWindowInfo& s) { return desktop::sameElement(s.element, entry.element); });
    if (found == sharedWindowList_.end()) {
      DesktopWindowInfo added;
      added.isDisplay = false;
      added.element = entry.element;
      added.processId = entry.processId;
      added.engine = this;
      found = sharedWindowList_.insert(sharedWindowList_.begin(), std::move(added));
    } else {
      found->element = entry.element;
    }
    found->shared = true;
    if (!found->windowIdKnown && !guessWindowIDLocked(*found)) {
      known = false;
      break;
    }
  }
  windowIdsKnown_ = known;
  return true;
}

bool CScreenCamera::guessWindowID(DesktopWindowInfo* entry) {
  if (!entry) return false;
  std::lock_guard lock(windowListMutex_);
  return guessWindowIDLocked(*entry);
}

bool CScreenCamera::guessWindowIDLocked(DesktopWindowInfo& entry) {
  if (entry.windowIdKnown) return true;
  // While a window is dragged or resized its bounds move under us; the next frame tries again.
  if (DoingWindowResize()) return false;
  const auto position = desktop::axPoint(*desktop_, entry.element, desktop::ax::kPosition);
  const auto size = desktop::axSize(*desktop_, entry.element, desktop::ax::kSize);
  if (!position || !size) return false;
  bool taken = false;
  for (const auto& window : onScreenWindows_) {
    if (window.ownerPid != entry.processId) continue;
    const auto& b = window.bounds;
    if (static_cast<double>(b.x) != position->x || static_cast<double>(b.y) != position->y ||
        static_cast<double>(b.width) != size->width || static_cast<double>(b.height) != size->height) {
      continue;
    }
    if (taken && captureType_.load() == NsQuenth::kWindows) {
      // Two windows of the application in the same place: neither can be told apart.
      entry.windowId = 0;
      entry.windowIdKnown = false;
      break;
    }
    entry.windowId = window.number;
    entry.windowIdKnown = true;
    taken = true;
  }
  return entry.windowIdKnown;
}

void CScreenCamera::walkMenus(const desktop::AxRef& application, MenuList& into) {
  const desktop::AxRef menuBar = desktop::axElement(*desktop_, application, desktop::ax::kMenuBar);
  const desktop::AxRef item = firstOf(desktop::axList(*desktop_, menuBar, desktop::ax::kSelectedChildren));
  if (!item) return;
  auto visible = desktop::axList(*desktop_, item, desktop::ax::kVisibleChildren);
  desktop::AxRef menu = firstOf(visible && !visible->empty() ? visible : desktop::axList(*desktop_, item, desktop::ax::kChildren));
  for (int depth = 0; menu && depth < kMaxMenuDepth; ++depth) {
    MenuInfo info;
    info.element = menu;
    into.insert(into.begin(), std::move(info));
    auto selected = desktop::axList(*desktop_, menu, desktop::ax::kSelectedChildren);
    desktop::AxRef chosen = firstOf(selected && !selected->empty() ? selected : desktop::axList(*desktop_, menu, desktop::ax::kSelected));
    menu = firstOf(desktop::axList(*desktop_, chosen, desktop::ax::kChildren));
  }
}

void CScreenCamera::EnumerateAppMenus(const desktop::AxRef& application) {
  MenuList found;
  walkMenus(application, found);
  std::lock_guard lock(windowListMutex_);
  menuList_.insert(menuList_.begin(), found.begin(), found.end());
}

void CScreenCamera::CreateCurrentMenuList() {
  MenuList menus;
  if (desktop_->menuBarVisible()) {
    SRECT display;
    {
      std::lock_guard lock(geometryMutex_);
      display = displayBounds_;
    }
    MenuInfo bar;
    bar.fixedRect = true;
    bar.rect = {display.xmin, display.xmax, display.ymin, desktop_->statusBarThickness()};
    menus.push_back(bar);
    if (auto front = desktop_->frontProcess()) walkMenus(desktop_->applicationElement(*front), menus);
  }
  for (const auto& process : desktop_->processes()) {
    if (process.name == kSystemMenuProcess) {
      walkMenus(desktop_->applicationElement(process.pid), menus);
      break;
    }
  }
  std::lock_guard lock(windowListMutex_);
  menuList_ = std::move(menus);
}

void CScreenCamera::CheckForOverlappingMenus(const SRECT& region) {
  for (auto& menu : menuList()) {
    const SRECT r = menu.GetRect(*desktop_);
    if (!r.empty() && RectsOverlap(r, region)) ShadeOutRegion(RectIntersect(r, region), false, false);
  }
}

bool CScreenCamera::SharingFocusedWindow() {
  const auto active = desktop_->activeApplication();
  if (!active) return false;
  if (active->pid != 0) {
    std::lock_guard lock(windowListMutex_);
    if (std::any_of(currentWindowList_.begin(), currentWindowList_.end(),
                    [&](const DesktopWindowInfo& e) { return e.shared && e.processId == active->pid; })) {
      return true;
    }
  }
  return active->name == kSystemMenuProcess;
}

void CScreenCamera::ShowAndBringSharedWindowsToFront() {
  for (const auto& app : desiredApplications()) {
    if (app.element && desktop::axBool(*desktop_, app.element, desktop::ax::kHidden).value_or(false)) {
      desktop_->setAttribute(app.element, desktop::ax::kHidden, false);
    }
  }
  for (const auto& entry : currentWindowList()) {
    if (entry.shared) entry.BringToFront();
  }
}

void CScreenCamera::paintWindowShare(const SRECT& region) {
  CreateCurrentWindowList(true, false);
  CreateCurrentMenuList();
  bool known;
  DesktopWindowList shared;
  std::vector<desktop::WindowInfo> onScreen;
  {
    std::lock_guard lock(windowListMutex_);
    known = windowIdsKnown_;
    shared = sharedWindowList_;
    onScreen = onScreenWindows_;
  }
  const auto sharedCount = static_cast<size_t>(
      std::count_if(shared.begin(), shared.end(), [](const DesktopWindowInfo& e) { return e.shared; }));
  std::vector<desktop::WindowNumber> sharedNumbers;
  size_t backmost = 0;
  if (known && sharedCount > 0) {
    for (size_t i = 0; i < onScreen.size() && sharedNumbers.size() < sharedCount; ++i) {
      const bool isShared = std::any_of(shared.begin(), shared.end(), [&](const DesktopWindowInfo& e) {
        return e.shared && e.windowIdKnown && e.windowId == onScreen[i].number;
      });
      if (isShared) {
        sharedNumbers.push_back(onScreen[i].number);
        backmost = i;
      }
    }
  }
  FillRegion(RectIntersect(region, bitsRect_), kSlate);
  if (!sharedNumbers.empty()) {
    const bool mainDisplay = GetSharedMonitor() == 1;
    const bool paletteVisible = app_ && app_->paletteVisible();
    const int dockLevel = desktop_->dockWindowLevel();
    std::vector<SRECT> painted;
    for (size_t k = backmost + 1; k-- > 0;) {
      const auto& window = onScreen[k];
      if (window.alpha == 0 || window.layer == dockLevel || (paletteVisible && window.ownerName == kOwnApplicationName)) {
        continue;
      }
      const SRECT whole = SRECT::FromRect(window.bounds);
      if (!RectsOverlap(whole, region)) continue;
      const SRECT clipped = RectIntersect(whole, region);
      const SRECT& area = mainDisplay ? clipped : whole;
      if (std::find(sharedNumbers.begin(), sharedNumbers.end(), window.number) != sharedNumbers.end()) {
        PaintRegionByWindow(area, mainDisplay ? sharedNumbers : std::vector<desktop::WindowNumber>{window.number});
        painted.push_back(area);
      } else {
        for (const SRECT& below : painted) {
          if (RectsOverlap(below, area)) ShadeOutRegion(RectIntersect(below, area), false, false);
        }
      }
    }
    if (displayCursor_.load()) drawCursor();
  }
  const bool focused = SharingFocusedWindow();
  if (!focused) {
    CheckForOverlappingMenus(region);
  } else if (captureType_.load() == NsQuenth::kApplications) {
    // The shared application's open menus show.
    for (auto& menu : menuList()) {
      const SRECT r = menu.GetRect(*desktop_);
      if (RectsOverlap(r, region)) PaintRegion(RectIntersect(r, region));
    }
  }
}

DesktopWindowList CScreenCamera::desiredWindows() const {
  std::lock_guard lock(windowListMutex_);
  return desiredWindows_;
}

ApplicationList CScreenCamera::desiredApplications() const {
  std::lock_guard lock(windowListMutex_);
  return desiredApplications_;
}

DesktopWindowList CScreenCamera::currentWindowList() const {
  std::lock_guard lock(windowListMutex_);
  return currentWindowList_;
}

DesktopWindowList CScreenCamera::sharedWindowList() const {
  std::lock_guard lock(windowListMutex_);
  return sharedWindowList_;
}

MenuList CScreenCamera::menuList() const {
  std::lock_guard lock(windowListMutex_);
  return menuList_;
}

bool CScreenCamera::isSharedWindowElement(const desktop::AxRef& element) const {
  std::lock_guard lock(windowListMutex_);
  return std::any_of(currentWindowList_.begin(), currentWindowList_.end(), [&](const DesktopWindowInfo& e) {
    return e.shared && desktop::sameElement(e.element, element);
  });
}

bool CScreenCamera::isMenuElement(const desktop::AxRef& element) const {
  std::lock_guard lock(windowListMutex_);
  return containsElement(menuList_, element);
}

bool CScreenCamera::pointInSharedWindow(int64_t x, int64_t y) const {
  std::lock_guard lock(windowListMutex_);
  return std::any_of(currentWindowList_.begin(), currentWindowList_.end(),
                     [&](const DesktopWindowInfo& e) { return e.shared && e.GetRect(true).contains(x, y); });
}
