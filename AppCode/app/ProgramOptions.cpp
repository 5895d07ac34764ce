#include "app/ProgramOptions.h"

#include "app_base/StringUtils.h"

#include <fmt/format.h>

#include <string_view>

namespace {
struct TSwitch {
  std::string_view name;
  bool takesValue;
};

// The program's own switches, and those it gives the engine itself (a relaunch passes them on).
constexpr TSwitch kSwitches[] = {
    {"help", false},
    {"demo-meeting", false},
    {"meeting-url", true},
    {"demo-seconds", true},
    {"demo-server", true},
    {"demo-stream", true},
    {"demo-play", true},
    {"disable-gpu", false},
    {"disable-gpu-compositing", false},
    {"disable-plugins", false},
    {"enable-speech-input", false},
    {"disable-text-area-resize", false},
    {"enable-experimental-web-platform-features", false},
    {"autoplay-policy", true},
    {"persist-session-cookies", false},
    {"enable-media-stream", false},
    {"use-mock-keychain", false},
};
}  // namespace

CProgramOptions::TVerdict CProgramOptions::check(const std::vector<std::string>& arguments, std::string& error) {
  bool help = false;
  for (const std::string& argument : arguments) {
    if (argument == "--") break;
    if (argument.rfind("--", 0) != 0) continue;
    const std::string_view body = std::string_view(argument).substr(2);
    const size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    const TSwitch* known = nullptr;
    for (const TSwitch& entry : kSwitches) {
      if (entry.name == name) known = &entry;
    }
    // What the user typed, masked where it may hold a meeting URL's secrets.
    const std::string shown = CStringUtils::OneLogLine(
        equals == std::string_view::npos
            ? argument
            : fmt::format("--{}={}", name, CStringUtils::MaskUrlSecrets(body.substr(equals + 1))));
    if (known == nullptr) {
      error = fmt::format("unknown option {}", shown);
      return TVerdict::kRefused;
    }
    if (known->takesValue && equals == std::string_view::npos) {
      error = fmt::format("{} needs a value: --{}=...", shown, name);
      return TVerdict::kRefused;
    }
    if (!known->takesValue && equals != std::string_view::npos) {
      error = fmt::format("{} takes no value", shown);
      return TVerdict::kRefused;
    }
    help = help || name == "help";
  }
  return help ? TVerdict::kHelp : TVerdict::kRun;
}

std::string CProgramOptions::usage() {
  return "usage: cefquenth [--demo-meeting [--meeting-url=rtmp://host[:port]/application] [--demo-seconds=N]\n"
         "                 [--demo-stream=NAME] [--demo-play=NAME]]\n"
         "\n"
         "Without options: loads the start page from the loopback page server (without a display, then exits).\n"
         "  --help                 this text\n"
         "  --demo-meeting         join the demo meeting: one page publishes the camera and the microphone,\n"
         "                         another plays a stream; a summary goes to standard output\n"
         "  --meeting-url=URL      the meeting server (rtmp://, rtmps:// or rtmpt://); else MeetingUrl in the\n"
         "                         Demo section of quenth.cfg, else --demo-server=URL\n"
         "  --demo-seconds=N       end the meeting after N seconds (default 10 without a display; with a\n"
         "                         display it runs until its windows are closed)\n"
         "  --demo-stream=NAME     the stream to publish on (default quenthdemo)\n"
         "  --demo-play=NAME       the stream to play (default the one published): two people on one server\n"
         "                         meet with --demo-stream=a --demo-play=b and --demo-stream=b --demo-play=a\n"
         "Exit statuses of the demo meeting: 0 media went both ways, 2 wrong options, 3 media did not go\n"
         "both ways, 4 the connection to the meeting server failed, was refused or was not answered in time.\n";
}
