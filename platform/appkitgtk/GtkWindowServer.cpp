#include "appkitgtk/GtkWindowServer.h"

#include "appkit/NSButton.h"
#include "appkit/NSEvent.h"
#include "appkit/NSGraphicsContext.h"
#include "appkit/NSPointer.h"
#include "appkit/NSWindowRenderer.h"
#include "appkitgtk/GtkOpenPanel.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {
// How often shown windows are compared with their models: text and images set without a redraw
// request show within this time.
constexpr unsigned kRefreshMs = 100;
// The title bar the model counts in a titled window's frame (frameRectForContentRect).
constexpr double kModelTitleBar = 28;
constexpr guint kPrimaryButton = 1;
// Windows at the status level and above (toasts) are notifications: kept out of task lists.
constexpr long kStatusLevel = 25;

GtkWindowServer* g_installed = nullptr;

GdkRectangle monitorArea(bool workArea) {
  GdkRectangle area{0, 0, 0, 0};
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
  if (monitor == nullptr && display != nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return area;
  if (workArea) gdk_monitor_get_workarea(monitor, &area);
  else gdk_monitor_get_geometry(monitor, &area);
  return area;
}

int rounded(double v) { return static_cast<int>(std::lround(v)); }

// Model screen coordinates (origin at the bottom left of the primary monitor, y up) to GDK's
// (top left, y down): the top edge of a frame.
int topOf(const NSRect& frame) {
  const GdkRectangle screen = monitorArea(false);
  return screen.y + screen.height - rounded(frame.y + frame.height);
}

bool titled(const NSWindow& window) { return (window.styleMask() & NSWindowStyleMaskTitled) != 0; }

// A window without a title (a borderless palette) is named by its accessibility title, which is
// what the window manager's lists and assistive tools read.
std::string nameOf(const NSWindow& window) {
  return window.title().empty() ? window.accessibilityTitle : window.title();
}

// The key codes the models know, from GDK's key values; -1 for the rest.
int macKeyCode(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
      return kVK_Tab;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      return kVK_Return;
    case GDK_KEY_space:
      return kVK_Space;
    case GDK_KEY_Escape:
      return kVK_Escape;
    default:
      return -1;
  }
}

NSButton* buttonWithKeyEquivalent(NSView* view, const std::string& key) {
  if (view == nullptr || view->isHidden()) return nullptr;
  if (auto* button = dynamic_cast<NSButton*>(view); button != nullptr && button->keyEquivalent == key) return button;
  for (NSView* child : view->subviews()) {
    if (NSButton* found = buttonWithKeyEquivalent(child, key)) return found;
  }
  return nullptr;
}

// What a key does that no monitor took: Tab moves along the key views, Return and Space press
// the focused button (Return else the default button), Escape the cancel button.
void defaultKeyAction(NSWindow& window, int code) {
  NSView* responder = window.firstResponder();
  if (code == kVK_Tab) {
    if (responder != nullptr && responder->nextKeyView != nullptr) window.makeFirstResponder(responder->nextKeyView);
    return;
  }
  NSButton* button = nullptr;
  if (code == kVK_Return || code == kVK_Space) button = dynamic_cast<NSButton*>(responder);
  if (button == nullptr && code == kVK_Return) button = buttonWithKeyEquivalent(window.contentView(), "\r");
  if (button == nullptr && code == kVK_Escape) button = buttonWithKeyEquivalent(window.contentView(), "\x1b");
  if (button != nullptr) button->mouseDown();
}
}  // namespace

struct GtkWindowServer::Shown {
  NSWindow* model = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* area = nullptr;
  std::unique_ptr<NSPointer> pointer;
  // What the area shows now, and a newer drawing the next whole draw takes.
  std::optional<NSBitmap> drawn;
  std::optional<NSBitmap> next;
};

struct GtkWindowServer::Engine {
  NSWindow* model = nullptr;
  GtkWindow* window = nullptr;
  // The content size last seen: a configure event of another size is the user's, unless the
  // model's own size is still on its way (the sizes before it are the window system's).
  int width = -1, height = -1;
  bool asking = false;
  int askedWidth = 0, askedHeight = 0;
};

namespace {
bool stillShown(NSWindow* model) {
  GtkWindowServer* server = GtkWindowServer::installed();
  return server != nullptr && server->widgetFor(*model) != nullptr;
}

// Whether a draw's clip is the whole area (an expose after a move or an uncovering is a part).
bool drawsWholeArea(GtkWidget* widget, cairo_t* cr) {
  cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
  const bool whole = clip->status == CAIRO_STATUS_SUCCESS && clip->num_rectangles == 1 &&
                     clip->rectangles[0].x <= 0 && clip->rectangles[0].y <= 0 &&
                     clip->rectangles[0].x + clip->rectangles[0].width >= gtk_widget_get_allocated_width(widget) &&
                     clip->rectangles[0].y + clip->rectangles[0].height >= gtk_widget_get_allocated_height(widget);
  cairo_rectangle_list_destroy(clip);
  return whole;
}

void paint(cairo_t* cr, const NSBitmap& bitmap) {
  const int stride = bitmap.width() * 4;
  auto* pixels = reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(bitmap.pixels().data()));
  cairo_surface_t* image = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, bitmap.width(),
                                                               bitmap.height(), stride);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_paint(cr);
  cairo_surface_destroy(image);
}

gboolean onDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* shown = static_cast<GtkWindowServer::Shown*>(data);
  if (shown->drawn && !drawsWholeArea(widget, cr)) {
    // A part repaints what the rest of the area shows; a newer drawing waits for a whole draw,
    // or the area would show two drawings while the server believes it shows the newer one.
    paint(cr, *shown->drawn);
    if (shown->next) gtk_widget_queue_draw(widget);
    return TRUE;
  }
  NSBitmap bitmap = shown->next ? std::move(*shown->next) : NSWindowRenderer::render(*shown->model);
  shown->next.reset();
  paint(cr, bitmap);
  shown->drawn = std::move(bitmap);
  return TRUE;
}

NSPoint modelPoint(const GtkWindowServer::Shown& shown, double x, double y) {
  return NSPoint{x, shown.model->frame().height - y};
}

// Handlers may close (and destroy) the model: they look it up again before touching it.
gboolean onButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* shown = static_cast<GtkWindowServer::Shown*>(data);
  if (event->type != GDK_BUTTON_PRESS || event->button != kPrimaryButton) return FALSE;
  const NSPoint point = modelPoint(*shown, event->x, event->y);
  NSView* hit = shown->pointer->hitTest(point);
  if (shown->model->isMovableByWindowBackground() && (hit == nullptr || hit == shown->model->contentView())) {
    // A press on the background drags the window.
    gtk_window_begin_move_drag(GTK_WINDOW(shown->window), static_cast<gint>(event->button),
                               static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
    return TRUE;
  }
  shown->pointer->click(point);
  if (GtkWindowServer* server = GtkWindowServer::installed()) server->refresh();
  return TRUE;
}

gboolean onMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto* shown = static_cast<GtkWindowServer::Shown*>(data);
  shown->pointer->moveTo(modelPoint(*shown, event->x, event->y));
  if (GtkWindowServer* server = GtkWindowServer::installed()) server->refresh();
  return FALSE;
}

gboolean onLeave(GtkWidget*, GdkEventCrossing*, gpointer data) {
  static_cast<GtkWindowServer::Shown*>(data)->pointer->leave();
  if (GtkWindowServer* server = GtkWindowServer::installed()) server->refresh();
  return FALSE;
}

gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
  NSWindow* model = static_cast<GtkWindowServer::Shown*>(data)->model;
  const int code = macKeyCode(event->keyval);
  if (code < 0) return FALSE;
  if (!NSEvent::dispatchKeyDown(model, code) && stillShown(model)) defaultKeyAction(*model, code);
  if (GtkWindowServer* server = GtkWindowServer::installed()) server->refresh();
  return TRUE;
}

// A window whose frame (with the window manager's decoration, which the model does not count)
// reaches below the work area is moved up, so that none of it is off the screen.
gboolean onOwnConfigure(GtkWidget* widget, GdkEventConfigure*, gpointer) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (window == nullptr) return FALSE;
  GdkRectangle frame{0, 0, 0, 0};
  gdk_window_get_frame_extents(window, &frame);
  const GdkRectangle work = monitorArea(true);
  const int below = frame.y + frame.height - (work.y + work.height);
  if (below > 0 && frame.y - below >= work.y) {
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    gtk_window_move(GTK_WINDOW(widget), x, y - below);
  }
  return FALSE;
}

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
  // The model decides; its close takes the window off the screen.
  static_cast<GtkWindowServer::Shown*>(data)->model->close();
  return TRUE;
}

gboolean onEngineConfigure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  auto* engine = static_cast<GtkWindowServer::Engine*>(data);
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
  if (width == engine->width && height == engine->height) return FALSE;
  const bool first = engine->width < 0;
  engine->width = width;
  engine->height = height;
  if (engine->asking) {
    engine->asking = width != engine->askedWidth || height != engine->askedHeight;
    return FALSE;
  }
  if (first) return FALSE;
  NSRect frame = engine->model->frame();
  frame.width = width;
  frame.height = height + (titled(*engine->model) ? kModelTitleBar : 0);
  engine->model->windowSystemDidResize(frame);
  return FALSE;
}

gboolean onEngineState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* engine = static_cast<GtkWindowServer::Engine*>(data);
  const bool iconified = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) != 0 && !iconified) engine->model->deminiaturize();
  return FALSE;
}

gboolean refreshTick(gpointer) {
  if (GtkWindowServer* server = GtkWindowServer::installed()) server->refresh();
  return G_SOURCE_CONTINUE;
}
}  // namespace

bool GtkWindowServer::install(const Options& options) {
  if (g_installed != nullptr) return true;
  if (gdk_display_get_default() == nullptr) return false;
  g_installed = new GtkWindowServer(options);
  NSWindowServer::install(g_installed);
  // The models place windows on the real screen now.
  const GdkRectangle screen = monitorArea(false), work = monitorArea(true);
  if (work.width > 0 && work.height > 0) {
    NSScreen::setMainScreen(NSRect{double(work.x - screen.x), double(screen.y + screen.height - work.y - work.height),
                                   double(work.width), double(work.height)});
  }
  // GTK's font caches outlive the toolkit's drawing.
  NSGraphicsContext::keepFontsAtExit();
  // Below GTK's redraw and events: a drawing slower than the period would otherwise keep the
  // tick due at every iteration, and the windows would never be painted.
  g_installed->refreshSource_ = g_timeout_add_full(G_PRIORITY_DEFAULT_IDLE, kRefreshMs, refreshTick, nullptr, nullptr);
  return true;
}

GtkWindowServer* GtkWindowServer::installed() { return g_installed; }

GtkWindowServer::GtkWindowServer(const Options& options) : options_(options) {}
GtkWindowServer::~GtkWindowServer() = default;

void GtkWindowServer::beginSheet(NSWindow* window, const std::shared_ptr<NSOpenPanel>& panel) {
  GtkWindow* parent = nullptr;
  if (window != nullptr) {
    if (auto engine = engine_.find(window); engine != engine_.end()) parent = engine->second->window;
    else if (GtkWidget* shown = widgetFor(*window)) parent = GTK_WINDOW(shown);
  }
  GtkOpenPanel::show(panel, parent);
}

GtkWidget* GtkWindowServer::widgetFor(const NSWindow& window) const {
  auto it = shown_.find(&window);
  return it == shown_.end() ? nullptr : it->second->window;
}

void GtkWindowServer::windowChanged(NSWindow& window, NSWindowChange change) {
  if (change == NSWindowChange::attached) {
    if (!options_.engineHandlesAreGtkWindows || window.nativeHandle() == nullptr || engine_.count(&window)) return;
    auto engine = std::make_unique<Engine>();
    engine->model = &window;
    engine->window = GTK_WINDOW(window.nativeHandle());
    g_signal_connect(engine->window, "configure-event", G_CALLBACK(onEngineConfigure), engine.get());
    g_signal_connect(engine->window, "window-state-event", G_CALLBACK(onEngineState), engine.get());
    // The engine destroys its window when the browser closes; the model outlives it.
    g_signal_connect_swapped(engine->window, "destroy", G_CALLBACK(+[](gpointer data) {
                               if (GtkWindowServer* server = GtkWindowServer::installed()) {
                                 server->engine_.erase(static_cast<Engine*>(data)->model);
                               }
                             }),
                             engine.get());
    engine_[&window] = std::move(engine);
    return;
  }
  if (window.nativeHandle() != nullptr) {
    applyToEngineWindow(window, change);
    return;
  }
  switch (change) {
    case NSWindowChange::order:
      if (window.isVisible() && !window.isClosed()) show(window);
      else hide(window);
      return;
    case NSWindowChange::closed:
      hide(window);
      return;
    default:
      break;
  }
  auto it = shown_.find(&window);
  if (it == shown_.end()) return;
  GtkWindow* gtk = GTK_WINDOW(it->second->window);
  switch (change) {
    case NSWindowChange::frame:
      place(window, *it->second);
      break;
    case NSWindowChange::title:
      gtk_window_set_title(gtk, nameOf(window).c_str());
      break;
    case NSWindowChange::style:
      gtk_window_set_decorated(gtk, titled(window));
      break;
    case NSWindowChange::level:
      gtk_window_set_keep_above(gtk, window.level() > 0);
      break;
    default:
      break;
  }
  scheduleRefresh();
}

void GtkWindowServer::applyToEngineWindow(NSWindow& window, NSWindowChange change) {
  auto it = engine_.find(&window);
  if (it == engine_.end()) return;
  Engine& engine = *it->second;
  GtkWindow* gtk = engine.window;
  switch (change) {
    case NSWindowChange::miniaturize:
      gtk_window_iconify(gtk);
      break;
    case NSWindowChange::frame: {
      const NSRect frame = window.frame();
      if (frame == NSScreen::mainScreenVisibleFrame()) {
        gtk_window_maximize(gtk);
        break;
      }
      const int width = rounded(frame.width);
      const int height = rounded(frame.height - (titled(window) ? kModelTitleBar : 0));
      if (width < 1 || height < 1) break;
      gtk_window_unmaximize(gtk);
      gtk_window_move(gtk, rounded(frame.x), topOf(frame));
      gtk_window_resize(gtk, width, height);
      // A size the window has already brings no configure event.
      engine.asking = width != engine.width || height != engine.height;
      engine.askedWidth = width;
      engine.askedHeight = height;
      break;
    }
    case NSWindowChange::style:
      gtk_window_set_decorated(gtk, titled(window));
      gtk_window_set_resizable(gtk, (window.styleMask() & NSWindowStyleMaskResizable) != 0);
      break;
    case NSWindowChange::fullScreen:
      if ((window.styleMask() & NSWindowStyleMaskFullScreen) != 0) gtk_window_fullscreen(gtk);
      else gtk_window_unfullscreen(gtk);
      break;
    case NSWindowChange::order:
      if (window.isVisible()) gtk_window_present(gtk);
      else gtk_widget_hide(GTK_WIDGET(gtk));
      break;
    case NSWindowChange::level:
      gtk_window_set_keep_above(gtk, window.level() > 0);
      break;
    case NSWindowChange::title:
      gtk_window_set_title(gtk, window.title().c_str());
      break;
    default:
      break;
  }
}

void GtkWindowServer::show(NSWindow& window) {
  if (shown_.count(&window)) {
    gtk_window_present(GTK_WINDOW(shown_[&window]->window));
    return;
  }
  const NSWindow* parent = nullptr;
  for (auto& [model, entry] : shown_) {
    const auto& children = model->childWindows();
    if (std::find(children.begin(), children.end(), &window) != children.end()) parent = model;
  }
  auto shown = std::make_unique<Shown>();
  shown->model = &window;
  shown->pointer = std::make_unique<NSPointer>(window);
  // A child window (a popover) goes with its parent: the window manager does not place it.
  shown->window = gtk_window_new(parent != nullptr ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk = GTK_WINDOW(shown->window);
  gtk_window_set_title(gtk, nameOf(window).c_str());
  gtk_window_set_decorated(gtk, titled(window));
  gtk_window_set_resizable(gtk, FALSE);
  gtk_window_set_keep_above(gtk, window.level() > 0);
  if (parent == nullptr && window.level() >= kStatusLevel) {
    gtk_window_set_type_hint(gtk, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
    gtk_window_set_skip_taskbar_hint(gtk, TRUE);
    gtk_window_set_skip_pager_hint(gtk, TRUE);
  }
  if (parent != nullptr) gtk_window_set_transient_for(gtk, GTK_WINDOW(shown_[parent]->window));
  if (!window.isOpaque()) {
    GdkScreen* screen = gtk_widget_get_screen(shown->window);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen); rgba != nullptr && gdk_screen_is_composited(screen)) {
      gtk_widget_set_visual(shown->window, rgba);
    }
    gtk_widget_set_app_paintable(shown->window, TRUE);
  }
  shown->area = gtk_drawing_area_new();
  gtk_widget_set_can_focus(shown->area, TRUE);
  gtk_widget_add_events(shown->area, GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK |
                                         GDK_KEY_PRESS_MASK);
  gtk_container_add(GTK_CONTAINER(shown->window), shown->area);
  Shown* raw = shown.get();
  g_object_set_data(G_OBJECT(shown->window), "shown", raw);
  g_signal_connect(shown->area, "draw", G_CALLBACK(onDraw), raw);
  g_signal_connect(shown->area, "button-press-event", G_CALLBACK(onButtonPress), raw);
  g_signal_connect(shown->area, "motion-notify-event", G_CALLBACK(onMotion), raw);
  g_signal_connect(shown->area, "leave-notify-event", G_CALLBACK(onLeave), raw);
  g_signal_connect(shown->window, "key-press-event", G_CALLBACK(onKeyPress), raw);
  g_signal_connect(shown->window, "delete-event", G_CALLBACK(onDelete), raw);
  if (parent == nullptr) g_signal_connect(shown->window, "configure-event", G_CALLBACK(onOwnConfigure), nullptr);
  shown_[&window] = std::move(shown);
  place(window, *raw);
  gtk_widget_show_all(raw->window);
  gtk_widget_grab_focus(raw->area);
}

void GtkWindowServer::place(NSWindow& window, Shown& shown) {
  const NSRect frame = window.frame();
  const int width = std::clamp(rounded(frame.width), 1, NSWindowRenderer::kMaxSide);
  const int height = std::clamp(rounded(frame.height), 1, NSWindowRenderer::kMaxSide);
  gtk_widget_set_size_request(shown.area, width, height);
  gtk_window_resize(GTK_WINDOW(shown.window), width, height);
  gtk_window_move(GTK_WINDOW(shown.window), rounded(frame.x), topOf(frame));
  gtk_widget_queue_draw(shown.area);
}

void GtkWindowServer::hide(NSWindow& window) {
  auto it = shown_.find(&window);
  if (it == shown_.end()) return;
  std::unique_ptr<Shown> shown = std::move(it->second);
  shown_.erase(it);
  g_signal_handlers_disconnect_by_data(shown->area, shown.get());
  g_signal_handlers_disconnect_by_data(shown->window, shown.get());
  gtk_widget_destroy(shown->window);
  // The handler that closed it may still be running on it.
  retired_.push_back(std::move(shown));
  scheduleRefresh();
}

void GtkWindowServer::windowGone(NSWindow& window) {
  hide(window);
  auto it = engine_.find(&window);
  if (it == engine_.end()) return;
  g_signal_handlers_disconnect_by_data(it->second->window, it->second.get());
  engine_.erase(it);
}

void GtkWindowServer::viewsChanged() { scheduleRefresh(); }

void GtkWindowServer::scheduleRefresh() {
  if (refreshPending_) return;
  refreshPending_ = true;
  g_idle_add(
      +[](gpointer) -> gboolean {
        if (GtkWindowServer* server = GtkWindowServer::installed()) {
          server->refreshPending_ = false;
          server->retired_.clear();
          server->refresh();
        }
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

void GtkWindowServer::refresh() {
  for (auto& [model, shown] : shown_) {
    // An accessibility title is a field, set without telling anybody.
    const std::string name = nameOf(*model);
    const gchar* title = gtk_window_get_title(GTK_WINDOW(shown->window));
    if (title == nullptr || name != title) gtk_window_set_title(GTK_WINDOW(shown->window), name.c_str());
    NSBitmap now = NSWindowRenderer::render(*model);
    if (shown->drawn && now.width() == shown->drawn->width() && now.pixels() == shown->drawn->pixels()) {
      // Back to what is shown: a drawing still waiting is older than the model.
      shown->next.reset();
      continue;
    }
    shown->next = std::move(now);
    gtk_widget_queue_draw(shown->area);
  }
}

void GtkWindowServer::runModal(NSWindow& window) {
  if (!shown_.count(&window)) show(window);
  if (GtkWidget* widget = widgetFor(window)) gtk_window_set_modal(GTK_WINDOW(widget), TRUE);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  modalLoops_.push_back(loop);
  g_main_loop_run(loop);
  // stopModal took it off the stack.
  g_main_loop_unref(loop);
  if (GtkWidget* widget = widgetFor(window)) gtk_window_set_modal(GTK_WINDOW(widget), FALSE);
}

void GtkWindowServer::activateApplication() {
  // Presenting with the current time lets the window manager raise and focus the windows.
  const guint32 now = GDK_CURRENT_TIME;
  for (auto& [model, shown] : shown_) {
    if (gtk_window_get_transient_for(GTK_WINDOW(shown->window)) == nullptr) {
      gtk_window_present_with_time(GTK_WINDOW(shown->window), now);
    }
  }
}

void GtkWindowServer::stopModal() {
  if (modalLoops_.empty()) return;
  GMainLoop* loop = modalLoops_.back();
  modalLoops_.pop_back();
  g_main_loop_quit(loop);
}
