// VelnorQuenthInstaller: installs the meeting client in one pass.
#include <gtk/gtk.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Installer/AppDelegate.h"
#include "Installer/GtkInstallerWindow.h"
#include "commandline/CommandLine.h"
#include "mac/NSURLCredentialStorage.h"
#include "mac/NSUserDefaults.h"

int main(int argc, char** argv) {
  quenth::CommandSyntax syntax;
  syntax.program = "VelnorQuenthInstaller";
  syntax.synopsis = installer::kSynopsis;
  syntax.description =
      "Installs the meeting client in one pass, in a window when there is a display; its status\n"
      "lines go to standard output.\n"
      "  -silentlaunch YES        install with the window hidden, closing running clients, and end\n"
      "  -updatelaunch YES        install an update the client downloaded, then start the client\n"
      "  -quenthprotolink LINK    with -updatelaunch: the meeting link the started client opens\n"
      "Exit statuses: 0 installed, 1 not installed, 2 wrong options.\n";
  syntax.singleDash = quenth::CommandSyntax::SingleDash::kWords;
  quenth::CommandLine line(syntax, {});
  if (!line.parse(argc, argv)) return line.exitStatus();
  std::vector<const char*> words = {argc > 0 ? argv[0] : "VelnorQuenthInstaller"};
  for (const std::string& word : line.words()) words.push_back(word.c_str());
  if (auto error = installer::argumentError(static_cast<int>(words.size()), words.data())) return line.refused(*error);
  NSUserDefaults::standardUserDefaults().registerArgumentDomain(argc, argv);
  installer::InstallerWindow window(&std::cout);
  installer::InstallerEnvironment environment = installer::InstallerEnvironment::fromProcess();
  const bool silent = environment.silentLaunch;
  // A silent installation says nothing: neither do the programs its set-up runs start.
  if (silent) NSURLCredentialStorage::sayNothingInThisRun();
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
