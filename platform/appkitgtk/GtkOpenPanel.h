// A file-open sheet shown as GTK's file chooser over its window: the panel's allowed types are
// the chooser's filter, its accessory pop-up sits under the file list and its action runs when
// the participant picks another entry (the filter then follows the panel's types again). The
// chooser's answer ends the panel once; the panel lives as long as the chooser. Main thread only.
#pragma once

#include <memory>

class NSOpenPanel;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

class GtkOpenPanel {
 public:
  // Shows the chooser without waiting for it; `parent` may be null. Returns the chooser's dialog.
  static GtkWidget* show(const std::shared_ptr<NSOpenPanel>& panel, GtkWindow* parent);
};
