// A demo meeting page's report as the browser process reads it: any bytes give a report or none.
#include "app/DemoMeeting.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto report = CDemoMeeting::parseReport(text)) {
    if (report->role != "publisher" && report->role != "player") __builtin_trap();
    CDemoMeeting demo("rtmp://127.0.0.1/live", 1);
    std::string news;
    demo.takeReport(text, &news);
    (void)demo.takePublisherStart();
    (void)demo.failed();
    (void)demo.exitStatus();
    (void)demo.summary();
  }
  return 0;
}
