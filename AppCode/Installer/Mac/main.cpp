// VelnorQuenthInstaller: installs the meeting client in one pass.
#include <iostream>
#include <string>
#include <vector>

#include "Installer/AppDelegate.h"
#include "commandline/CommandLine.h"
#include "mac/NSUserDefaults.h"

int main(int argc, char** argv) {
  quenth::CommandSyntax syntax;
  syntax.program = "VelnorQuenthInstaller";
  syntax.synopsis = installer::kSynopsis;
  syntax.description =
      "Installs the meeting client in one pass; its status lines go to standard output.\n"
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
  installer::AppDelegate delegate(installer::InstallerEnvironment::fromProcess(), window);
  delegate.applicationWillFinishLaunching();
  delegate.applicationDidFinishLaunching();
  // Nobody can press a button of a window that is not drawn: the finished window closes itself.
  delegate.closeButtonClick();
}
