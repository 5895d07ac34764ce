// The browser process's own switches on the shared parser: the user defaults' words and the
// launch link pass, both option forms reach the engine as "--name=value".
#include "app/ProgramOptions.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(ProgramOptions, WordsPassAndBothFormsBecomeTheEnginesForm) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> canonical;  // after the program's name
  };
  const Case cases[] = {
      {{}, {}},
      {{"--demo-meeting", "--meeting-url", "rtmp://h/a", "--demo-seconds=3"},
       {"--demo-meeting", "--meeting-url=rtmp://h/a", "--demo-seconds=3"}},
      // Single-dash user defaults, the launch link and plain arguments are the program's words.
      {{"-quenthprotolink", "quenth://x", "-Key", "value", "page", "--disable-gpu"},
       {"--disable-gpu", "-quenthprotolink", "quenth://x", "-Key", "value", "page"}},
      {{"--", "--bogus"}, {"--", "--bogus"}},
  };
  for (const Case& c : cases) {
    quenth::CommandLine line = CProgramOptions::commandLine();
    std::ostringstream out, err;
    ASSERT_TRUE(line.parse(c.arguments, out, err)) << err.str();
    std::vector<std::string> expected = {"cefquenth"};
    expected.insert(expected.end(), c.canonical.begin(), c.canonical.end());
    EXPECT_EQ(CProgramOptions::canonical(line, "cefquenth"), expected);
  }
  quenth::CommandLine line = CProgramOptions::commandLine();
  std::ostringstream out, err;
  EXPECT_FALSE(line.parse({"--meteing-url=rtmp://h/a?token=S3cretXYZW"}, out, err));
  EXPECT_EQ(line.exitStatus(), 2);
  EXPECT_EQ(err.str().find("cefquenth: unknown option --meteing-url\nusage: cefquenth"), 0u) << err.str();
  for (const char* named : {"--demo-seconds=N", "--demo-stream=NAME", "--demo-play=NAME", "--check-url=URL",
                            "-quenthprotolink LINK"}) {
    EXPECT_NE(line.usage().find(named), std::string::npos) << named;
  }
}
