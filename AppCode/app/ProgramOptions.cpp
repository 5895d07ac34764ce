#include "app/ProgramOptions.h"

#include <initializer_list>
#include <string_view>

namespace {
using Kind = quenth::CommandOption::Kind;

constexpr std::string_view kEngineSwitch = "the browser engine's own switch";

const std::vector<quenth::CommandOption>& options() {
  static const std::vector<quenth::CommandOption> table = {
      {"demo-meeting", Kind::kFlag, "",
       "join the demo meeting: one page publishes the camera and the microphone, another plays a stream; a summary "
       "goes to standard output"},
      {"meeting-url", Kind::kValue, "URL",
       "the meeting server (rtmp://, rtmps:// or rtmpt://); else MeetingUrl in the Demo section of quenth.cfg, else "
       "--demo-server=URL"},
      {"demo-seconds", Kind::kValue, "N",
       "end the meeting after N seconds (default 10 without a display; with a display it runs until its windows are "
       "closed)"},
      {"demo-server", Kind::kValue, "URL", "the meeting server the launcher started (tools/demo-meeting)"},
      {"demo-stream", Kind::kValue, "NAME", "the stream to publish on (default quenthdemo)"},
      {"demo-play", Kind::kValue, "NAME",
       "the stream to play (default the one published): two people on one server meet with --demo-stream=a "
       "--demo-play=b and --demo-stream=b --demo-play=a"},
      {"check-url", Kind::kValue, "URL",
       "check URL as a meeting server's URL and exit (status 0, or 2 with the reason); an empty URL checks the "
       "MeetingUrl of quenth.cfg and prints it, masked, when there is one"},
      {"disable-gpu", Kind::kFlag, "", kEngineSwitch},
      {"disable-gpu-compositing", Kind::kFlag, "", kEngineSwitch},
      {"disable-plugins", Kind::kFlag, "", kEngineSwitch},
      {"enable-speech-input", Kind::kFlag, "", kEngineSwitch},
      {"disable-text-area-resize", Kind::kFlag, "", kEngineSwitch},
      {"enable-experimental-web-platform-features", Kind::kFlag, "", kEngineSwitch},
      {"autoplay-policy", Kind::kValue, "POLICY", kEngineSwitch},
      {"persist-session-cookies", Kind::kFlag, "", kEngineSwitch},
      {"enable-media-stream", Kind::kFlag, "", kEngineSwitch},
      {"use-mock-keychain", Kind::kFlag, "", kEngineSwitch},
  };
  return table;
}
}  // namespace

quenth::CommandLine CProgramOptions::commandLine() {
  quenth::CommandSyntax syntax;
  syntax.program = "cefquenth";
  syntax.synopsis =
      "cefquenth [--demo-meeting [--meeting-url=rtmp://host[:port]/application] [--demo-seconds=N]\n"
      "                 [--demo-stream=NAME] [--demo-play=NAME]]\n"
      "       cefquenth --check-url=URL\n"
      "       cefquenth -quenthprotolink LINK\n"
      "Without options: loads the start page from the loopback page server (without a display, then exits).";
  syntax.description =
      "  -quenthprotolink LINK     open the meeting link LINK (an http: or https: address) instead of the start\n"
      "                            page, as the detector starts the program; one that cannot load is named on\n"
      "                            standard error and the start page comes\n"
      "Exit statuses of the demo meeting: 0 media went both ways, 1 the page server or the browser engine did not\n"
      "start, 2 wrong options, 3 media did not go both ways, 4 the connection to the meeting server failed, was\n"
      "refused or was not answered in time.\n";
  syntax.singleDash = quenth::CommandSyntax::SingleDash::kWords;
  return quenth::CommandLine(syntax, options());
}

std::vector<std::string> CProgramOptions::canonical(const quenth::CommandLine& line, const std::string& program) {
  std::vector<std::string> out = {program};
  for (const quenth::CommandOption& option : options()) {
    const std::string name = "--" + std::string(option.name);
    if (option.kind == Kind::kFlag) {
      if (line.has(option.name)) out.push_back(name);
    } else if (const auto value = line.value(option.name)) {
      out.push_back(name + "=" + *value);
    }
  }
  // The words follow a "--", so that a plain word beginning with "--" stays one.
  bool plainDashed = false;
  for (const std::string& word : line.words()) plainDashed = plainDashed || word.rfind("--", 0) == 0;
  if (plainDashed) out.emplace_back("--");
  out.insert(out.end(), line.words().begin(), line.words().end());
  return out;
}
