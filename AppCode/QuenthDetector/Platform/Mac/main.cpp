// Velnor Quenth Detector: the per-user daemon that answers meeting pages on a loopback port.
#include <cstdio>
#include <cstdlib>

#include "QuenthDetector/DetectorProcess.h"
#include "commandline/CommandLine.h"

int main(int argc, char** argv) {
  quenth::CommandSyntax syntax;
  syntax.program = "Velnor Quenth Detector";
  syntax.synopsis = "'Velnor Quenth Detector'";
  syntax.description =
      "Serves meeting pages on the first free loopback port of 10042, 29787, 11212 and 11752: it tells them\n"
      "whether the client is installed and launches it. Its login agent starts it.\n"
      "Exit statuses: 0 the server stopped, 2 no port was free (or wrong options), 255 the client was removed.\n";
  syntax.takesWords = false;
  quenth::CommandLine line(syntax, {});
  if (!line.parse(argc, argv)) return line.exitStatus();
  const int status = detector::detectorMain();
  std::fflush(stdout);
  // The watcher thread is never joined: leave without running static destructors under it.
  std::_Exit(status);
}
