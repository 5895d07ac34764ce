// VelnorQuenthInstaller: installs the meeting client in one pass.
#include <iostream>

#include "Installer/AppDelegate.h"
#include "mac/NSUserDefaults.h"

int main(int argc, char** argv) {
  if (auto error = installer::argumentError(argc, argv)) {
    std::cerr << "VelnorQuenthInstaller: " << *error << "\n" << installer::kUsage << std::endl;
    return installer::AppDelegate::kExitUsage;
  }
  NSUserDefaults::standardUserDefaults().registerArgumentDomain(argc, argv);
  installer::InstallerWindow window(&std::cout);
  installer::AppDelegate delegate(installer::InstallerEnvironment::fromProcess(), window);
  delegate.applicationWillFinishLaunching();
  delegate.applicationDidFinishLaunching();
  // Nobody can press a button of a window that is not drawn: the finished window closes itself.
  delegate.closeButtonClick();
}
