// The installer window on GTK: the status text (red for a failure), the progress bar and the
// close button, following the window model; the steps run on the main thread between updates,
// so each change is drawn before the next step starts. The close button (or closing the window)
// calls `onClose`.
#pragma once

#include "Installer/InstallerWindow.h"

#include <functional>

typedef struct _GtkWidget GtkWidget;

namespace installer {

class GtkInstallerWindow {
 public:
  static constexpr const char* kTitle = "Velnor Quenth Installer";
  // Needs GTK initialised on a display.
  GtkInstallerWindow(InstallerWindow& model, std::function<void()> onClose);
  ~GtkInstallerWindow();
  GtkInstallerWindow(const GtkInstallerWindow&) = delete;
  GtkInstallerWindow& operator=(const GtkInstallerWindow&) = delete;
  // Runs until the close button ends the installer.
  void waitForClose();

 private:
  void update();
  InstallerWindow& model_;
  std::function<void()> onClose_;
  GtkWidget* window_ = nullptr;
  GtkWidget* status_ = nullptr;
  GtkWidget* progress_ = nullptr;
  GtkWidget* close_ = nullptr;
};

}  // namespace installer
