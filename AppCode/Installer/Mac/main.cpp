// VelnorQuenthInstaller: installs the meeting client in one pass.
#include <gtk/gtk.h>

#include <iostream>
#include <memory>

#include "Installer/AppDelegate.h"
#include "Installer/GtkInstallerWindow.h"
#include "mac/NSUserDefaults.h"

int main(int argc, char** argv) {
  if (auto error = installer::argumentError(argc, argv)) {
    std::cerr << "VelnorQuenthInstaller: " << *error << "\n" << installer::kUsage << std::endl;
    return installer::AppDelegate::kExitUsage;
  }
  NSUserDefaults::standardUserDefaults().registerArgumentDomain(argc, argv);
  installer::InstallerWindow window(&std::cout);
  installer::InstallerEnvironment environment = installer::InstallerEnvironment::fromProcess();
  const bool silent = environment.silentLaunch;
  installer::AppDelegate delegate(std::move(environment), window);
  // With a display the window shows; the status lines stay for a run without one.
  std::unique_ptr<installer::GtkInstallerWindow> shown;
  if (!silent && gtk_init_check(nullptr, nullptr)) {
    shown = std::make_unique<installer::GtkInstallerWindow>(window, [&delegate] { delegate.closeButtonClick(); });
  }
  delegate.applicationWillFinishLaunching();
  delegate.applicationDidFinishLaunching();
  // The participant closes the finished window; nobody can press a button of a window that is
  // not drawn, so without one it closes itself.
  if (shown) shown->waitForClose();
  delegate.closeButtonClick();
}
