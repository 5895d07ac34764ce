// Every program of the project takes --help and -h (usage on standard output, status 0) and
// --version (the project's version, status 0), refuses an unknown option with status 2 and its
// usage, and reads an option's value in both forms (--name=value and --name value): a value the
// program refuses after parsing shows it was read.
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct Built {
  const char* target;
  const char* path;
};
constexpr Built kBuilt[] = {
#include "programs.inc"
};

struct Program {
  std::string target;
  std::string name;  // what its messages begin with
  // An option given a value that the program refuses, the words after it, and what it then says;
  // empty for a program without a valued option.
  std::string option, value;
  std::vector<std::string> after;
  std::string refusal;
};

const std::vector<Program>& programs() {
  static const std::vector<Program> table = {
      {"cefquenth", "cefquenth", "--check-url", "http://h/a", {}, "is not an rtmp://, rtmps:// or rtmpt:// URL"},
      {"velnorquenthaddin", "velnorquenthaddin", "--seconds", "0", {"m.dwz"}, "--seconds needs a positive number"},
      {"detector", "Velnor Quenth Detector", "", "", {}, ""},
      {"installer", "VelnorQuenthInstaller", "", "", {}, ""},
      {"mediaplay", "mediaplay", "--kind", "bogus", {"x.mp4"}, "--kind is hls, dash or mp4"},
      {"dwzmake", "dwzmake", "--json", "/nonexistent/scene.json", {"out.dwz"}, "/nonexistent/scene.json: no such file"},
      {"zsc", "zsc", "--classes", "/nonexistent/classes.txt", {"a.zs"}, "cannot read /nonexistent/classes.txt"},
      {"zvmnatgen_program", "zvmnatgen", "--name", "1st",
       {"--abc", "a", "--manifest", "m", "--classes", "c", "--include", "i", "--header", "h", "--source", "s"},
       "--name needs a C++ identifier"},
      {"zvmasm", "zvmasm", "", "", {}, ""},
      {"zvmdis", "zvmdis", "", "", {}, ""},
      {"zvmrun", "zvmrun", "--mode", "bogus", {"a.zs"}, "unknown mode bogus"},
      {"hbcasmtool", "hbcasm", "", "", {}, ""},
  };
  return table;
}

class ProgramsCommandLine : public ::testing::Test {
 protected:
  quenth::testpeers::ProgramResult run(const std::string& path, const std::vector<std::string>& args) {
    // A private home and no display: nothing of the user's is read or started.
    std::vector<std::string> cmd = {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "XDG_CONFIG_HOME",
                                    "-u", "XDG_STATE_HOME", "-u", "XDG_CACHE_HOME", "HOME=" + dir.Path().string(), path};
    cmd.insert(cmd.end(), args.begin(), args.end());
    return quenth::testpeers::RunProgram(cmd, 60s);
  }
  quenth::testpeers::TempDirectory dir{"programs"};
};

TEST_F(ProgramsCommandLine, EveryProgramTakesTheSameForms) {
  std::map<std::string, std::string> built;
  for (const Built& b : kBuilt) built[b.target] = b.path;
  for (const Program& p : programs()) {
    SCOPED_TRACE(p.target);
    const auto found = built.find(p.target);
    if (found == built.end()) continue;  // not in this configuration
    const std::string& path = found->second;
    for (const char* help : {"--help", "-h"}) {
      const auto r = run(path, {help});
      EXPECT_EQ(r.exit_code, 0) << r.Describe();
      EXPECT_EQ(r.output.rfind("usage: ", 0), 0u) << r.Describe();
      EXPECT_NE(r.output.find("--version"), std::string::npos) << r.Describe();
      EXPECT_NE(r.output.find("Exit statuses"), std::string::npos) << r.Describe();
    }
    const auto version = run(path, {"--version"});
    EXPECT_EQ(version.exit_code, 0) << version.Describe();
    EXPECT_EQ(version.output, p.name + " " + QUENTH_VERSION + "\n") << version.Describe();
    const auto unknown = run(path, {"--bogus=1"});
    EXPECT_EQ(unknown.exit_code, 2) << unknown.Describe();
    EXPECT_EQ(unknown.errors.rfind(p.name + ": unknown option --bogus\nusage: ", 0), 0u) << unknown.Describe();
    EXPECT_EQ(unknown.output, "") << unknown.Describe();
    if (p.option.empty()) continue;
    for (const std::vector<std::string>& given :
         {std::vector<std::string>{p.option + "=" + p.value}, std::vector<std::string>{p.option, p.value}}) {
      std::vector<std::string> args = given;
      args.insert(args.end(), p.after.begin(), p.after.end());
      const auto r = run(path, args);
      EXPECT_EQ(r.exit_code, 2) << r.Describe();
      EXPECT_NE(r.errors.find(p.refusal), std::string::npos) << r.Describe();
    }
  }
  for (const Built& b : kBuilt) {
    bool row = false;
    for (const Program& p : programs()) row = row || p.target == b.target;
    EXPECT_TRUE(row) << b.target << " has no row";
  }
}

}  // namespace
