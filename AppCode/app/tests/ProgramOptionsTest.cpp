// The browser process's own switches: --help, and the refusal of the unknown with a reason that
// names what was typed.
#include "app/ProgramOptions.h"

#include <gtest/gtest.h>

TEST(ProgramOptions, HelpUnknownAndMalformedSwitches) {
  struct Case {
    std::vector<std::string> arguments;
    CProgramOptions::TVerdict verdict;
    std::string error;
  };
  using V = CProgramOptions::TVerdict;
  const Case cases[] = {
      {{}, V::kRun, ""},
      {{"--demo-meeting", "--meeting-url=rtmp://h/a", "--demo-seconds=3"}, V::kRun, ""},
      {{"--demo-meeting", "--demo-stream=a", "--demo-play=b"}, V::kRun, ""},
      {{"--demo-play"}, V::kRefused, "--demo-play needs a value: --demo-play=..."},
      // Single-dash user defaults, the launch link and plain arguments are not switches.
      {{"-quenthprotolink", "quenth://x", "-Key", "value", "page"}, V::kRun, ""},
      {{"--disable-gpu"}, V::kRun, ""},
      {{"--demo-meeting", "--help"}, V::kHelp, ""},
      {{"--seconds=3"}, V::kRefused, "unknown option --seconds=3"},
      {{"--help", "--bogus"}, V::kRefused, "unknown option --bogus"},
      {{"--meeting-url"}, V::kRefused, "--meeting-url needs a value: --meeting-url=..."},
      {{"--demo-meeting=yes"}, V::kRefused, "--demo-meeting=yes takes no value"},
      {{"--meteing-url=rtmp://h/a?token=S3cretXYZW"}, V::kRefused, ""},
      // After "--" nothing is a switch.
      {{"--", "--bogus"}, V::kRun, ""},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto verdict = CProgramOptions::check(c.arguments, error);
    EXPECT_EQ(verdict, c.verdict) << (c.arguments.empty() ? "" : c.arguments.front());
    if (!c.error.empty()) EXPECT_EQ(error, c.error);
    if (verdict == V::kRefused) EXPECT_EQ(error.find("S3cret"), std::string::npos) << error;
  }
  for (const char* named : {"--demo-seconds=N", "--demo-stream=NAME", "--demo-play=NAME"}) {
    EXPECT_NE(CProgramOptions::usage().find(named), std::string::npos) << named;
  }
}
