// The window server on a private Xvfb with openbox: a model window shows under its title with the
// renderer's pixels, takes clicks and keys into its views, and goes when the window manager
// closes it; a modal run blocks until a click in its window ends it, and all of them end with the
// program; an engine window follows
// its model's minimize, maximize, full screen and style, and a size the user gives it reaches
// the model. GTK runs in a child process of this test.
#include <gtest/gtest.h>

#include "appkit/NSButton.h"
#include "appkit/NSEvent.h"
#include "appkit/NSWindowRenderer.h"
#include "appkitgtk/GtkWindowServer.h"
#include "appkitgtk/testing/GtkScreenProbe.h"

#include <gtk/gtk.h>

// After gtest and GTK: X11's macros would change their names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {
using appkitgtk::testing::GtkScreenProbe;
using appkitgtk::testing::pumpUntil;
constexpr const char kInnerSwitch[] = "APPKITGTK_UNDER_XVFB";

// A window of a coloured panel and one button, as a dialog builds it.
struct TestDialog : NSWindowDelegate {
  explicit TestDialog(const std::string& title) {
    window.setTitle(title);
    window.setFrame(NSRect{100, 300, 240, 120}, false);
    window.setBackgroundColor(NSColor{0.9, 0.9, 0.9, 1});
    content.setFrame(NSRect{0, 0, 240, 120});
    panel.setLayerBackgroundColor(NSColor{0.1, 0.4, 0.8, 1});
    button.setLayerBackgroundColor(NSColor{0.8, 0.2, 0.1, 1});
    button.action = [this](NSButton*) { ++clicks; };
    content.addSubview(&panel);
    content.addSubview(&button);
    window.setContentView(&content);
    window.setDelegate(this);
    window.makeFirstResponder(&button);
  }
  void windowWillClose(NSWindow*) override { closed = true; }

  NSWindow window;
  NSView content;
  NSView panel{NSRect{0, 60, 240, 60}};
  // 20..100 across, 10..40 up from the bottom: 80..110 down from the top.
  NSButton button{NSRect{20, 10, 80, 30}};
  int clicks = 0;
  bool closed = false;
};

bool sameAsRenderer(GtkScreenProbe& probe, unsigned long x11, const NSWindow& model) {
  const NSBitmap drawn = NSWindowRenderer::render(model);
  std::vector<uint32_t> expected;
  for (uint32_t p : drawn.pixels()) expected.push_back(p & 0xffffff);
  return probe.capture(x11, drawn.width(), drawn.height()) == expected;
}

bool hasState(GtkScreenProbe& probe, unsigned long x11, const std::string& state) {
  const auto states = probe.states(x11);
  return std::find(states.begin(), states.end(), state) != states.end();
}
}  // namespace

TEST(GtkWindowServer, WindowsUnderXvfb) { appkitgtk::testing::RunCasesUnderXvfb(kInnerSwitch, "GtkWindowServer.Inside"); }

TEST(GtkWindowServer, Inside) {
  if (std::getenv(kInnerSwitch) == nullptr) GTEST_SKIP() << "run by WindowsUnderXvfb";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  ASSERT_TRUE(GtkWindowServer::install(GtkWindowServer::Options{.engineHandlesAreGtkWindows = true}));
  GtkScreenProbe probe;

  // Shown: found by its title, drawn as the renderer draws it, its button clicked and keyed.
  {
    TestDialog dialog("Window server test");
    dialog.window.makeKeyAndOrderFront();
    const unsigned long x11 = probe.waitForWindow("Window server test");
    ASSERT_NE(x11, 0u);
    EXPECT_TRUE(pumpUntil([&] { return sameAsRenderer(probe, x11, dialog.window); }));
    // A change of the model shows without anybody asking for a redraw.
    dialog.panel.setLayerBackgroundColor(NSColor{0.2, 0.7, 0.3, 1});
    EXPECT_TRUE(pumpUntil([&] { return sameAsRenderer(probe, x11, dialog.window); }));

    probe.click(x11, 30, 95);
    EXPECT_TRUE(pumpUntil([&] { return dialog.clicks == 1; }));
    probe.click(x11, 150, 95);  // beside the button: nothing
    probe.key(x11, XK_Return);  // the focused button
    EXPECT_TRUE(pumpUntil([&] { return dialog.clicks == 2; }));

    std::vector<int> keys;
    const NSEvent::MonitorId monitor = NSEvent::addLocalMonitorForKeyDown([&](NSWindow* window, int code) {
      if (window == &dialog.window) keys.push_back(code);
      return true;
    });
    probe.key(x11, XK_Tab);
    probe.key(x11, XK_Escape);
    EXPECT_TRUE(pumpUntil([&] { return keys.size() == 2; }));
    EXPECT_EQ(keys, (std::vector<int>{kVK_Tab, kVK_Escape}));
    NSEvent::removeMonitor(monitor);

    // A window movable by its background follows a drag that starts beside the views.
    dialog.window.setMovableByWindowBackground(true);
    int left = 0, top = 0, width = 0, height = 0;
    ASSERT_TRUE(probe.geometry(x11, left, top, width, height));
    probe.drag(x11, 200, 95, 60, 40);
    int movedX = 0, movedY = 0;
    EXPECT_TRUE(pumpUntil([&] {
      int w = 0, h = 0;
      return probe.geometry(x11, movedX, movedY, w, h) && movedX == left + 60 && movedY == top + 40;
    })) << "from " << left << "," << top << " to " << movedX << "," << movedY;
    EXPECT_EQ(dialog.clicks, 2) << "the drag is no click";

    probe.requestClose(x11);
    EXPECT_TRUE(pumpUntil([&] { return dialog.closed; }));
    EXPECT_TRUE(probe.waitUntilGone("Window server test"));
  }

  // A window whose drawing takes longer than the server's refresh period is still painted: the
  // refresh, always due again, must not keep GTK's redraw from running.
  {
    struct SlowView : NSView {
      using NSView::NSView;
      void drawRect(NSGraphicsContext&) override { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }
    };
    TestDialog slow("Slow drawing test");
    SlowView view{NSRect{140, 10, 20, 20}};
    slow.content.addSubview(&view);
    slow.window.makeKeyAndOrderFront();
    const unsigned long x11 = probe.waitForWindow("Slow drawing test");
    ASSERT_NE(x11, 0u);
    EXPECT_TRUE(pumpUntil([&] { return sameAsRenderer(probe, x11, slow.window); }));
    slow.window.close();
    EXPECT_TRUE(probe.waitUntilGone("Slow drawing test"));
  }

  // A modal run returns once the click in its window stops it, not before.
  {
    TestDialog modal("Modal test");
    modal.button.action = [&](NSButton*) {
      ++modal.clicks;
      modal.window.close();
      NSApplication::sharedApplication().stopModal();
    };
    struct Clicker {
      GtkScreenProbe* probe;
      bool clicked = false;
    } clicker{&probe};
    g_idle_add(
        +[](gpointer data) -> gboolean {
          auto* c = static_cast<Clicker*>(data);
          if (const unsigned long x11 = c->probe->waitForWindow("Modal test")) {
            c->probe->click(x11, 30, 95);
            c->clicked = true;
          }
          return G_SOURCE_REMOVE;
        },
        &clicker);
    modal.window.makeKeyAndOrderFront();
    NSApplication::sharedApplication().runModalForWindow(&modal.window);
    EXPECT_TRUE(clicker.clicked);
    EXPECT_EQ(modal.clicks, 1);
    EXPECT_TRUE(probe.waitUntilGone("Modal test"));
  }

  // The program ending ends every modal run, a nested one and the one around it, unanswered.
  {
    TestDialog outer("Outer modal test"), inner("Inner modal test");
    struct Nest {
      TestDialog* inner;
      bool innerReturned = false;
    } nest{&inner};
    g_idle_add(
        +[](gpointer data) -> gboolean {
          auto* n = static_cast<Nest*>(data);
          // Inside the inner run: the end comes while both wait.
          g_idle_add(
              +[](gpointer) -> gboolean {
                NSApplication::sharedApplication().endAllModalSessions();
                return G_SOURCE_REMOVE;
              },
              nullptr);
          NSApplication::sharedApplication().runModalForWindow(&n->inner->window);
          n->innerReturned = true;
          return G_SOURCE_REMOVE;
        },
        &nest);
    NSApplication::sharedApplication().runModalForWindow(&outer.window);
    EXPECT_TRUE(nest.innerReturned);
    EXPECT_EQ(NSApplication::sharedApplication().modalDepth(), 0);
    EXPECT_EQ(outer.clicks + inner.clicks, 0);
  }

  // An engine window follows its model.
  {
    GtkWidget* engine = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(engine), "Engine window");
    gtk_window_set_default_size(GTK_WINDOW(engine), 400, 300);
    gtk_widget_show_all(engine);
    NSWindow* model = NSView::registerWindowForHandle(engine)->window();
    ASSERT_NE(model, nullptr);
    std::vector<NSRect> resized;
    model->didResize = [&](NSWindow& window) { resized.push_back(window.frame()); };
    const unsigned long x11 = probe.waitForWindow("Engine window");
    ASSERT_NE(x11, 0u);

    model->setFrame(NSRect{50, 200, 500, 328}, true);
    EXPECT_TRUE(pumpUntil([&] {
      int x = 0, y = 0, w = 0, h = 0;
      return probe.geometry(x11, x, y, w, h) && w == 500 && h == 300;
    }));
    EXPECT_TRUE(resized.empty()) << "the model's own size is not the user's";
    model->setFrame(*NSScreen::mainScreenVisibleFrame(), true);
    EXPECT_TRUE(pumpUntil([&] { return hasState(probe, x11, "_NET_WM_STATE_MAXIMIZED_VERT"); }));
    model->setFrame(NSRect{50, 200, 500, 328}, true);
    EXPECT_TRUE(pumpUntil([&] { return !hasState(probe, x11, "_NET_WM_STATE_MAXIMIZED_VERT"); }));
    model->toggleFullScreen();
    EXPECT_TRUE(pumpUntil([&] { return hasState(probe, x11, "_NET_WM_STATE_FULLSCREEN"); }));
    model->toggleFullScreen();
    EXPECT_TRUE(pumpUntil([&] { return !hasState(probe, x11, "_NET_WM_STATE_FULLSCREEN"); }));
    model->setStyleMask(NSWindowStyleMaskBorderless);
    EXPECT_TRUE(pumpUntil([&] { return !gtk_window_get_decorated(GTK_WINDOW(engine)); }));
    model->setStyleMask(NSWindowStyleMaskTitled | NSWindowStyleMaskResizable);
    resized.clear();

    // The user (here the window manager) resizes it: the model hears the new content size.
    gtk_window_resize(GTK_WINDOW(engine), 640, 360);
    EXPECT_TRUE(pumpUntil([&] { return !resized.empty() && resized.back().width == 640; }));
    EXPECT_EQ(resized.back().height, 360 + 28);

    model->miniaturize();
    EXPECT_TRUE(pumpUntil([&] { return hasState(probe, x11, "_NET_WM_STATE_HIDDEN"); }));
    gtk_widget_destroy(engine);
  }
}
