// A renderer stand-in for the logger tests: sends its lines to the browser process whose id is
// argv[1] through the interprocess log queue. Each further argument is one line, "level:text";
// "long" is a line of 3000 bytes.
#include "app_base/Logger.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (!CLogger::initLogging(std::atoi(argv[1]))) return 3;
  // Lines logged before the queue is open are dropped; wait until one gets through.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!CLogger::logString(kLogInfo, "renderer ready")) {
    if (std::chrono::steady_clock::now() > deadline) {
      CLogger::deInitLogging();
      return 4;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "long") {
      std::string text(2048, 'a');
      text += std::string(952, 'b');
      CLogger::logString(kLogWarning, text);
      continue;
    }
    size_t colon = arg.find(':');
    CLogger::logString(static_cast<TLogLevel>(std::atoi(arg.substr(0, colon).c_str())), arg.substr(colon + 1), true);
  }
  // Lines still pending when the pipeline stops are not sent; let the thread catch up first.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  CLogger::deInitLogging();
  return 0;
}
