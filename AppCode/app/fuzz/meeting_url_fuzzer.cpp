// A meeting server's URL as the demo meeting takes it from its switch: any bytes give a demo or a
// one-line error, never both.
#include "app/DemoMeeting.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string url(reinterpret_cast<const char*>(data), size);
  // A command line holds no NUL.
  url = url.substr(0, url.find('\0'));
  std::string program = "cefquenth", demo = "--demo-meeting", option = "--meeting-url=" + url;
  std::vector<char*> argv{program.data(), demo.data(), option.data()};
  auto line = CefCommandLine::CreateCommandLine();
  line->InitFromArgv(static_cast<int>(argv.size()), argv.data());
  std::string error;
  auto meeting = CDemoMeeting::fromCommandLine(line, true, error);
  if (static_cast<bool>(meeting) == !error.empty()) __builtin_trap();
  if (error.find('\n') != std::string::npos) __builtin_trap();
  return 0;
}
