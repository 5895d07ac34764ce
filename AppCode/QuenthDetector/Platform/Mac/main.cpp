// Velnor Quenth Detector: the per-user daemon that answers meeting pages on a loopback port.
#include <cstdio>
#include <cstdlib>

#include "QuenthDetector/DetectorProcess.h"

int main() {
  const int status = detector::detectorMain();
  std::fflush(stdout);
  // The watcher thread is never joined: leave without running static destructors under it.
  std::_Exit(status);
}
