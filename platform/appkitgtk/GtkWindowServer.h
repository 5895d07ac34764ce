// The window server on GTK 3: every model window the application shows becomes a GTK window of
// the model's frame, title and style, drawn by the toolkit's renderer (so the screen shows what
// the headless drawing shows), its pointer and keys delivered to the model's views. Engine
// windows (models registered for a GTK window handle) are not drawn: the model's minimize,
// frame, style, order and full screen act on the engine's GtkWindow, and a size the user gives
// it reaches the model. Modal runs are nested GLib main loops. Main thread only.
#pragma once

#include "mac/NSWindow.h"

#include <map>
#include <memory>
#include <vector>

typedef struct _GMainLoop GMainLoop;
typedef struct _GtkWidget GtkWidget;

class GtkWindowServer final : public NSWindowServer {
 public:
  struct Options {
    // The engine's window handles are GtkWindow pointers (the WebKitGTK engine): only then are
    // they touched.
    bool engineHandlesAreGtkWindows = false;
  };
  // Installs the server when GTK has a display (gtk_init done); false (and nothing installed)
  // without one. The server lives to the end of the process.
  static bool install(const Options& options);
  static GtkWindowServer* installed();
  ~GtkWindowServer() override;

  void windowChanged(NSWindow& window, NSWindowChange change) override;
  void windowGone(NSWindow& window) override;
  void viewsChanged() override;
  void runModal(NSWindow& window) override;
  void stopModal() override;
  void activateApplication() override;
  // GTK's file chooser over the window (GtkOpenPanel).
  void beginSheet(NSWindow* window, const std::shared_ptr<NSOpenPanel>& panel) override;

  // The GTK window showing a model, none when it is not shown.
  GtkWidget* widgetFor(const NSWindow& window) const;
  // Redraws every shown window whose drawing changed.
  void refresh();

  struct Shown;
  struct Engine;

 private:
  explicit GtkWindowServer(const Options& options);
  void show(NSWindow& window);
  void hide(NSWindow& window);
  void place(NSWindow& window, Shown& shown);
  void applyToEngineWindow(NSWindow& window, NSWindowChange change);
  void scheduleRefresh();

  Options options_;
  std::map<const NSWindow*, std::unique_ptr<Shown>> shown_;
  std::map<const NSWindow*, std::unique_ptr<Engine>> engine_;
  // Windows taken off the screen from inside their own event handlers go at the next idle.
  std::vector<std::unique_ptr<Shown>> retired_;
  std::vector<GMainLoop*> modalLoops_;
  unsigned refreshSource_ = 0;
  bool refreshPending_ = false;
};
