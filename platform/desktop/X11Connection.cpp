#include "desktop/X11Connection.h"

#include "desktop/XPixels.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>

namespace desktop {
namespace {

// Longest property read, in 32-bit units: enough for any client list or icon we take.
constexpr long kMaxPropertyLongs = 1 << 22;
constexpr unsigned long kOpaque = 0xFFFFFFFFul;
constexpr long kIconicState = 3;
constexpr int kMaxIconSide = 1024;

// Windows vanish between a query and the next; their errors are expected.
std::atomic<int> g_errors{0};
int recordError(Display*, XErrorEvent*) {
  g_errors.fetch_add(1);
  return 0;
}

void installErrorHandler() {
  static std::once_flag once;
  std::call_once(once, [] { XSetErrorHandler(recordError); });
}

struct TXFree {
  void operator()(void* p) const {
    if (p) XFree(p);
  }
};

TXImageLayout layoutOf(const XImage* image) {
  TXImageLayout layout;
  layout.width = image->width;
  layout.height = image->height;
  layout.stride = static_cast<size_t>(image->bytes_per_line);
  layout.bitsPerPixel = image->bits_per_pixel;
  layout.redMask = static_cast<uint32_t>(image->red_mask);
  layout.greenMask = static_cast<uint32_t>(image->green_mask);
  layout.blueMask = static_cast<uint32_t>(image->blue_mask);
  layout.lsbFirst = image->byte_order == LSBFirst;
  layout.hasAlpha = image->depth == 32;
  return layout;
}

// Images of pixmaps carry no colour masks: those of the visual apply.
std::optional<RgbaImage> convert(const XImage* image, const Visual* visual) {
  RgbaImage out(image->width, image->height);
  const size_t size = static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(image->height);
  TXImageLayout layout = layoutOf(image);
  if (layout.redMask == 0 && layout.greenMask == 0 && layout.blueMask == 0 && visual) {
    layout.redMask = static_cast<uint32_t>(visual->red_mask);
    layout.greenMask = static_cast<uint32_t>(visual->green_mask);
    layout.blueMask = static_cast<uint32_t>(visual->blue_mask);
  }
  if (!convertXImage(reinterpret_cast<const uint8_t*>(image->data), size, layout, out, 0, 0)) {
    return std::nullopt;
  }
  return out;
}

// Premultiplied ARGB values in the low 32 bits of longs (cursor images, window icons), as R, G,
// B, A.
void fromArgb(const unsigned long* argb, int width, int height, RgbaImage& out) {
  for (int y = 0; y < height; ++y) {
    uint8_t* row = out.row(y);
    for (int x = 0; x < width; ++x) {
      const unsigned long value = argb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
      row[x * 4 + 0] = static_cast<uint8_t>(value >> 16);
      row[x * 4 + 1] = static_cast<uint8_t>(value >> 8);
      row[x * 4 + 2] = static_cast<uint8_t>(value);
      row[x * 4 + 3] = static_cast<uint8_t>(value >> 24);
    }
  }
}

}  // namespace

int CX11Connection::errorCount() { return g_errors.load(); }

std::unique_ptr<CX11Connection> CX11Connection::open(const char* displayName) {
  installErrorHandler();
  Display* display = XOpenDisplay(displayName);
  if (!display) return nullptr;
  return std::unique_ptr<CX11Connection>(new CX11Connection(display));
}

CX11Connection::CX11Connection(Display* display)
    : display_(display), root_(DefaultRootWindow(display)), screen_(DefaultScreen(display)) {
  int major = 0, minor = 0, event = 0, error = 0;
  Bool pixmaps = False;
  shmAvailable_ = XShmQueryVersion(display_, &major, &minor, &pixmaps) == True;
  compositeAvailable_ = XCompositeQueryExtension(display_, &event, &error) == True;
  xfixesAvailable_ = XFixesQueryExtension(display_, &event, &error) == True;
  randrAvailable_ = XRRQueryExtension(display_, &event, &error) == True;
  damageAvailable_ = xfixesAvailable_ && XDamageQueryExtension(display_, &damageEvent_, &error) == True;
}

CX11Connection::~CX11Connection() {
  if (rootDamage_ != 0) XDamageDestroy(display_, rootDamage_);
  releaseShm();
  XCloseDisplay(display_);
}

Atom CX11Connection::atom(const char* name) { return XInternAtom(display_, name, False); }

bool CX11Connection::syncHadError() {
  const int before = g_errors.load();
  XSync(display_, False);
  return g_errors.load() != before;
}

std::optional<std::vector<unsigned long>> CX11Connection::cardinals(Window window, Atom property, Atom type) {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* raw = nullptr;
  const int before = g_errors.load();
  const int status = XGetWindowProperty(display_, window, property, 0, kMaxPropertyLongs, False, type, &actualType,
                                        &format, &count, &remaining, &raw);
  std::unique_ptr<unsigned char, TXFree> owned(raw);
  if (status != Success || g_errors.load() != before || actualType != type || format != 32 || !raw) return std::nullopt;
  // Xlib hands 32-bit items as longs.
  const auto* items = reinterpret_cast<const unsigned long*>(raw);
  return std::vector<unsigned long>(items, items + count);
}

std::optional<std::string> CX11Connection::textProperty(Window window, Atom property) {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* raw = nullptr;
  const int before = g_errors.load();
  const int status = XGetWindowProperty(display_, window, property, 0, kMaxPropertyLongs, False, AnyPropertyType,
                                        &actualType, &format, &count, &remaining, &raw);
  std::unique_ptr<unsigned char, TXFree> owned(raw);
  if (status != Success || g_errors.load() != before || !raw || format != 8) return std::nullopt;
  const std::string_view bytes(reinterpret_cast<const char*>(raw), count);
  if (actualType == atom("UTF8_STRING")) return sanitizeUtf8(bytes);
  // STRING is Latin-1; anything else is read the same way rather than dropped.
  return latin1ToUtf8(bytes);
}

std::vector<Rect> CX11Connection::monitors() {
  std::vector<Rect> out;
  if (randrAvailable_) {
    int count = 0;
    XRRMonitorInfo* info = XRRGetMonitors(display_, root_, True, &count);
    for (int i = 0; info && i < count; ++i) {
      const Rect r{info[i].x, info[i].y, info[i].width, info[i].height};
      if (info[i].primary) {
        out.insert(out.begin(), r);
      } else {
        out.push_back(r);
      }
    }
    if (info) XRRFreeMonitors(info);
  }
  if (out.empty()) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, root_, &attributes)) out.push_back({0, 0, attributes.width, attributes.height});
  }
  return out;
}

bool CX11Connection::windowManagerListsClients() {
  return cardinals(root_, atom("_NET_CLIENT_LIST_STACKING"), XA_WINDOW).has_value();
}

std::vector<Window> CX11Connection::clientsBottomToTop() {
  if (auto list = cardinals(root_, atom("_NET_CLIENT_LIST_STACKING"), XA_WINDOW)) {
    return {list->begin(), list->end()};
  }
  std::vector<Window> out;
  Window rootReturn = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display_, root_, &rootReturn, &parent, &children, &count) && children) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable &&
          attributes.c_class == InputOutput) {
        out.push_back(children[i]);
      }
    }
    XFree(children);
  }
  return out;
}

std::optional<CX11Connection::TWindowState> CX11Connection::windowState(Window window) {
  XWindowAttributes attributes;
  const int before = g_errors.load();
  if (!XGetWindowAttributes(display_, window, &attributes) || g_errors.load() != before) return std::nullopt;
  int x = 0, y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(display_, window, root_, 0, 0, &x, &y, &child)) return std::nullopt;
  TWindowState state;
  state.rootRect = {x, y, attributes.width, attributes.height};
  state.viewable = attributes.map_state == IsViewable;
  state.overrideRedirect = attributes.override_redirect;
  return state;
}

std::optional<Pid> CX11Connection::windowPid(Window window) {
  auto pid = cardinals(window, atom("_NET_WM_PID"), XA_CARDINAL);
  if (!pid || pid->empty() || (*pid)[0] > static_cast<unsigned long>(std::numeric_limits<Pid>::max())) {
    return std::nullopt;
  }
  return static_cast<Pid>((*pid)[0]);
}

std::string CX11Connection::windowTitle(Window window) {
  if (auto name = textProperty(window, atom("_NET_WM_NAME"))) return *name;
  return textProperty(window, XA_WM_NAME).value_or(std::string());
}

std::pair<std::string, std::string> CX11Connection::windowClass(Window window) {
  XClassHint hint{};
  if (!XGetClassHint(display_, window, &hint)) return {};
  std::pair<std::string, std::string> out{hint.res_name ? latin1ToUtf8(hint.res_name) : std::string(),
                                          hint.res_class ? latin1ToUtf8(hint.res_class) : std::string()};
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return out;
}

bool CX11Connection::windowMinimized(Window window) {
  if (auto states = cardinals(window, atom("_NET_WM_STATE"), XA_ATOM)) {
    const Atom hidden = atom("_NET_WM_STATE_HIDDEN");
    if (std::find(states->begin(), states->end(), hidden) != states->end()) return true;
  }
  const Atom wmState = atom("WM_STATE");
  auto state = cardinals(window, wmState, wmState);
  return state && !state->empty() && static_cast<long>((*state)[0]) == kIconicState;
}

bool CX11Connection::windowIsDock(Window window) {
  auto types = cardinals(window, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM);
  const Atom dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
  return types && std::find(types->begin(), types->end(), dock) != types->end();
}

double CX11Connection::windowOpacity(Window window) {
  auto opacity = cardinals(window, atom("_NET_WM_WINDOW_OPACITY"), XA_CARDINAL);
  if (!opacity || opacity->empty()) return 1.0;
  return static_cast<double>((*opacity)[0] & kOpaque) / static_cast<double>(kOpaque);
}

std::optional<Window> CX11Connection::transientFor(Window window) {
  Window owner = 0;
  if (!XGetTransientForHint(display_, window, &owner) || owner == 0 || owner == root_) return std::nullopt;
  return owner;
}

std::optional<Rect> CX11Connection::workArea() {
  const auto areas = cardinals(root_, atom("_NET_WORKAREA"), XA_CARDINAL);
  if (!areas || areas->size() < 4) return std::nullopt;
  size_t desktop = 0;
  if (auto current = cardinals(root_, atom("_NET_CURRENT_DESKTOP"), XA_CARDINAL); current && !current->empty()) {
    desktop = (*current)[0];
  }
  if (desktop >= areas->size() / 4) desktop = 0;
  // Each value is a 32-bit item; the position may be negative.
  const unsigned long* v = areas->data() + desktop * 4;
  const Rect area{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<uint32_t>(v[2]),
                  static_cast<uint32_t>(v[3])};
  if (area.empty()) return std::nullopt;
  return area;
}

std::optional<Window> CX11Connection::activeWindow() {
  if (auto active = cardinals(root_, atom("_NET_ACTIVE_WINDOW"), XA_WINDOW)) {
    if (!active->empty() && (*active)[0] != 0) return (*active)[0];
    return std::nullopt;
  }
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  if (focus == None || focus == PointerRoot) return std::nullopt;
  // The focus may sit on a child: its top-level ancestor is the client.
  for (;;) {
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, focus, &rootReturn, &parent, &children, &count)) return std::nullopt;
    if (children) XFree(children);
    if (parent == root_ || parent == 0) return focus;
    focus = parent;
  }
}

void CX11Connection::activate(Window window) {
  if (windowManagerListsClients()) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // from a pager: the request is the user's
    XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  } else {
    XMapRaised(display_, window);
  }
  syncHadError();
}

void CX11Connection::releaseShm() {
  if (!shmImage_) return;
  XShmDetach(display_, &shm_);
  XDestroyImage(shmImage_);
  shmdt(shm_.shmaddr);
  shmImage_ = nullptr;
  shm_ = {};
}

bool CX11Connection::ensureShm(int width, int height) {
  if (shmImage_ && shmImage_->width == width && shmImage_->height == height) return true;
  releaseShm();
  Visual* visual = DefaultVisual(display_, screen_);
  const int depth = DefaultDepth(display_, screen_);
  shmImage_ = XShmCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &shm_,
                              static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (!shmImage_) return false;
  const size_t size = static_cast<size_t>(shmImage_->bytes_per_line) * static_cast<size_t>(height);
  shm_.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (shm_.shmid < 0) {
    XDestroyImage(shmImage_);
    shmImage_ = nullptr;
    return false;
  }
  shm_.shmaddr = shmImage_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
  shm_.readOnly = False;
  const bool attached = shm_.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(display_, &shm_) && !syncHadError();
  // Marked for removal at once: the segment goes when both sides detach, even after a crash.
  shmctl(shm_.shmid, IPC_RMID, nullptr);
  if (!attached) {
    if (shm_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shm_.shmaddr);
    shmImage_->data = nullptr;
    XDestroyImage(shmImage_);
    shmImage_ = nullptr;
    shmAvailable_ = false;
    return false;
  }
  return true;
}

std::optional<std::vector<Rect>> CX11Connection::takeRootDamage() {
  if (!damageAvailable_) return std::nullopt;
  XWindowAttributes root;
  if (!XGetWindowAttributes(display_, root_, &root)) return std::nullopt;
  if (rootDamage_ == 0) {
    rootDamage_ = XDamageCreate(display_, root_, XDamageReportNonEmpty);
    if (syncHadError()) {
      rootDamage_ = 0;
      damageAvailable_ = false;
      return std::nullopt;
    }
    // A new damage object starts with the whole root damaged: that is what this call answers.
    XDamageSubtract(display_, rootDamage_, None, None);
    return std::vector<Rect>{Rect{0, 0, static_cast<int64_t>(root.width), static_cast<int64_t>(root.height)}};
  }
  XserverRegion region = XFixesCreateRegion(display_, nullptr, 0);
  XDamageSubtract(display_, rootDamage_, None, region);
  int count = 0;
  XRectangle* rects = XFixesFetchRegion(display_, region, &count);
  std::vector<Rect> out;
  for (int i = 0; rects != nullptr && i < count; ++i) {
    out.push_back(Rect{rects[i].x, rects[i].y, rects[i].width, rects[i].height});
  }
  if (rects != nullptr) XFree(rects);
  XFixesDestroyRegion(display_, region);
  // The notices of new damage are not read: drop them so the queue does not grow.
  XEvent event;
  while (XCheckTypedEvent(display_, damageEvent_ + XDamageNotify, &event)) {
  }
  return out;
}

std::optional<RgbaImage> CX11Connection::rootImage(const Rect& area) {
  XWindowAttributes root;
  if (area.empty() || !XGetWindowAttributes(display_, root_, &root) || area.x < 0 || area.y < 0 ||
      area.x + area.width > root.width || area.y + area.height > root.height) {
    return std::nullopt;
  }
  const int width = static_cast<int>(area.width), height = static_cast<int>(area.height);
  if (shmAvailable_ && ensureShm(width, height)) {
    const int before = g_errors.load();
    if (XShmGetImage(display_, root_, shmImage_, static_cast<int>(area.x), static_cast<int>(area.y), AllPlanes) &&
        g_errors.load() == before) {
      return convert(shmImage_, DefaultVisual(display_, screen_));
    }
  }
  const int before = g_errors.load();
  XImage* image = XGetImage(display_, root_, static_cast<int>(area.x), static_cast<int>(area.y),
                            static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  std::optional<RgbaImage> out = g_errors.load() == before ? convert(image, DefaultVisual(display_, screen_)) : std::nullopt;
  XDestroyImage(image);
  return out;
}

std::optional<RgbaImage> CX11Connection::windowImage(Window window, int width, int height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  if (compositeAvailable_ && !compositeRedirected_) {
    // Every top-level window then keeps its pixels off screen, covered or not.
    XCompositeRedirectSubwindows(display_, root_, CompositeRedirectAutomatic);
    compositeRedirected_ = !syncHadError();
  }
  Drawable source = window;
  Pixmap pixmap = None;
  if (compositeRedirected_) {
    // The client's frame (its top-level ancestor) owns the storage.
    Window top = window;
    for (;;) {
      Window rootReturn = 0, parent = 0;
      Window* children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display_, top, &rootReturn, &parent, &children, &count)) break;
      if (children) XFree(children);
      if (parent == root_ || parent == 0) break;
      top = parent;
    }
    if (top == window) {
      pixmap = XCompositeNameWindowPixmap(display_, window);
      if (syncHadError()) pixmap = None;
      if (pixmap != None) source = pixmap;
    }
  }
  XWindowAttributes attributes;
  const Visual* visual = XGetWindowAttributes(display_, window, &attributes) ? attributes.visual : nullptr;
  const int before = g_errors.load();
  XImage* image = XGetImage(display_, source, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  XSync(display_, False);
  std::optional<RgbaImage> out;
  if (image && g_errors.load() == before) out = convert(image, visual);
  if (image) XDestroyImage(image);
  if (pixmap != None) XFreePixmap(display_, pixmap);
  // A window of depth 32 may leave its alpha unset; windows are opaque to us.
  if (out) {
    for (int y = 0; y < out->height; ++y) {
      uint8_t* row = out->row(y);
      for (int x = 0; x < out->width; ++x) row[x * 4 + 3] = 0xFF;
    }
  }
  return out;
}

std::optional<std::pair<Point, unsigned>> CX11Connection::pointer() {
  Window rootReturn = 0, child = 0;
  int rootX = 0, rootY = 0, winX = 0, winY = 0;
  unsigned mask = 0;
  if (!XQueryPointer(display_, root_, &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask)) return std::nullopt;
  return std::make_pair(Point{static_cast<double>(rootX), static_cast<double>(rootY)}, mask);
}

std::optional<CursorImage> CX11Connection::cursorImage() {
  if (!xfixesAvailable_) return std::nullopt;
  XFixesCursorImage* cursor = XFixesGetCursorImage(display_);
  if (!cursor) return std::nullopt;
  CursorImage out;
  out.image = RgbaImage(cursor->width, cursor->height);
  out.hotspot = {static_cast<double>(cursor->xhot), static_cast<double>(cursor->yhot)};
  fromArgb(cursor->pixels, cursor->width, cursor->height, out.image);
  XFree(cursor);
  return out;
}

std::optional<RgbaImage> CX11Connection::windowIcon(Window window) {
  auto data = cardinals(window, atom("_NET_WM_ICON"), XA_CARDINAL);
  if (!data || data->size() < 2) return std::nullopt;
  // The first icon of the list: width, height, then width x height ARGB values.
  const unsigned long width = (*data)[0], height = (*data)[1];
  if (width == 0 || height == 0 || width > kMaxIconSide || height > kMaxIconSide || (data->size() - 2) / width < height) {
    return std::nullopt;
  }
  RgbaImage out(static_cast<int>(width), static_cast<int>(height));
  fromArgb(data->data() + 2, static_cast<int>(width), static_cast<int>(height), out);
  return out;
}

}  // namespace desktop
