// The programs' one command-line parser: help and version, both option forms, refusals.
#include "commandline/CommandLine.h"

#include <gtest/gtest.h>

#include <sstream>

using quenth::CommandLine;
using quenth::CommandOption;
using quenth::CommandSyntax;

namespace {
CommandLine tool(CommandSyntax::SingleDash dash = CommandSyntax::SingleDash::kShortOptions, bool words = true) {
  CommandSyntax syntax;
  syntax.program = "tool";
  syntax.synopsis = "tool [-o FILE] [--seconds=N] [--quiet] FILES...";
  syntax.description = "Exit statuses: 0 done, 2 wrong options.";
  syntax.singleDash = dash;
  syntax.takesWords = words;
  return CommandLine(syntax, {{"seconds", CommandOption::Kind::kValue, "N", "stop after N seconds"},
                              {"out", CommandOption::Kind::kValue, "FILE", "write FILE", 'o'},
                              {"quiet", CommandOption::Kind::kFlag, "", "say nothing"}});
}

struct Parsed {
  bool proceed;
  int status;
  std::string out, err;
};

Parsed run(CommandLine& line, const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const bool proceed = line.parse(args, out, err);
  return {proceed, line.exitStatus(), out.str(), err.str()};
}
}  // namespace

TEST(CommandLine, HelpAndVersionEndWithStatusZeroOnStandardOutput) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"-h"}, {"-help", "movie.dwz"},
                                               {"a.txt", "--help", "--bogus"}}) {
    CommandLine line = tool(CommandSyntax::SingleDash::kWords);
    const Parsed r = run(line, args);
    EXPECT_FALSE(r.proceed) << args[0];
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("usage: tool [-o FILE]"), 0u) << r.out;
    EXPECT_NE(r.out.find("  --seconds=N               stop after N seconds\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  -o FILE, --out=FILE       write FILE\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Exit statuses: 0 done"), std::string::npos) << r.out;
    EXPECT_TRUE(r.err.empty());
  }
  CommandLine line = tool();
  const Parsed r = run(line, {"--version"});
  EXPECT_FALSE(r.proceed);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "tool " + std::string(CommandLine::version()) + "\n");
  EXPECT_EQ(CommandLine::version().find_first_not_of("0123456789."), std::string_view::npos) << CommandLine::version();
}

TEST(CommandLine, BothOptionFormsAndWords) {
  struct Case {
    std::vector<std::string> args;
    std::string seconds, out;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {{"--seconds=5", "--out=x"}, "5", "x", {}},
      {{"--seconds", "5", "--out", "x", "a"}, "5", "x", {"a"}},
      {{"-o", "x", "a", "--seconds=", "b"}, "", "x", {"a", "b"}},
      // The last value counts; "--" makes the rest words, dashes and all; "-" is a word.
      {{"--seconds=1", "--seconds", "2", "-", "--", "--out=y", "-o"}, "2", "", {"-", "--out=y", "-o"}},
      // A value that looks like an option is still the value.
      {{"--out", "--quiet"}, "", "--quiet", {}},
  };
  for (const Case& c : cases) {
    CommandLine line = tool();
    const Parsed r = run(line, c.args);
    ASSERT_TRUE(r.proceed) << r.err;
    EXPECT_EQ(line.value("seconds").value_or(""), c.seconds) << c.args[0];
    EXPECT_EQ(line.value("out").value_or(""), c.out) << c.args[0];
    EXPECT_EQ(line.words(), c.words) << c.args[0];
    EXPECT_FALSE(line.has("quiet"));
  }
  CommandLine line = tool();
  ASSERT_TRUE(run(line, {"--quiet", "--seconds=3", "--seconds=4"}).proceed);
  EXPECT_TRUE(line.has("quiet"));
  EXPECT_EQ(line.values("seconds"), (std::vector<std::string>{"3", "4"}));
}

TEST(CommandLine, WrongArgumentsAreRefusedWithStatusTwoAndTheUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string sentence;
    bool words = true;
  };
  const Case cases[] = {
      {{"--bogus"}, "tool: unknown option --bogus\n"},
      // The value is not repeated: it may be a secret.
      {{"--token=S3cret"}, "tool: unknown option --token\n"},
      {{"-x"}, "tool: unknown option -x\n"},
      {{"--seconds"}, "tool: --seconds needs a value: --seconds N\n"},
      {{"-o"}, "tool: -o needs a value: -o FILE\n"},
      {{"--quiet=yes"}, "tool: --quiet takes no value\n"},
      {{"--help=1"}, "tool: unknown option --help\n"},
      {{"--version=1"}, "tool: unknown option --version\n"},
      // After the inputs, or with a value, it is no version request: nothing would be done.
      {{"a.txt", "--version", "26"}, "tool: --version goes alone: it takes no value and no other words\n"},
      {{"--version", "a.txt"}, "tool: --version goes alone: it takes no value and no other words\n"},
      {{"file"}, "tool: takes options only; argument 1 is none\n", false},
  };
  for (const Case& c : cases) {
    CommandLine line = tool(CommandSyntax::SingleDash::kShortOptions, c.words);
    const Parsed r = run(line, c.args);
    EXPECT_FALSE(r.proceed) << c.args[0];
    EXPECT_EQ(r.status, CommandLine::kUsageStatus);
    EXPECT_EQ(r.err.find(c.sentence + "usage: tool "), 0u) << r.err;
    EXPECT_EQ(r.err.find("S3cret"), std::string::npos);
    EXPECT_TRUE(r.out.empty());
  }
}

TEST(CommandLine, SingleDashWordsStayTheProgramsWhenItReadsThem) {
  CommandLine line = tool(CommandSyntax::SingleDash::kWords);
  ASSERT_TRUE(run(line, {"-quenthprotolink", "http://h/x", "-o", "out", "-donotlaunch", "1", "--quiet"}).proceed);
  EXPECT_EQ(line.words(), (std::vector<std::string>{"-quenthprotolink", "http://h/x", "-donotlaunch", "1"}));
  EXPECT_EQ(line.value("out"), "out");
  EXPECT_TRUE(line.has("quiet"));
}
