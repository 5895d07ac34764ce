#pragma once
// Runs cases of this test program in a child on a private Xvfb with a home of its own, the
// switch that lets them run set: GTK's own allocations live to the end, so the child does not
// count leaks. Include after gtest.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/testing/XvfbServer.h"
#include "testpeers/runprogram.h"

namespace addinrun {

// The cases of `filter` pass (one of them) in the child; `environment` adds NAME=value entries.
inline void RunGtkCasesUnderXvfb(const char* innerSwitch, const std::string& filter,
                                 const std::vector<std::string>& environment = {}) {
    using namespace std::chrono_literals;
    desktop::testing::CXvfbServer server{1024, 768};
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> command{"/usr/bin/env",
                                     "DISPLAY=" + server.displayName(),
                                     "HOME=" + server.folder().Path().string(),
                                     "XDG_CONFIG_HOME=" + (server.folder().Path() / "config").string(),
                                     "NO_AT_BRIDGE=1",
                                     "ASAN_OPTIONS=detect_leaks=0",
                                     std::string(innerSwitch) + "=1"};
    command.insert(command.end(), environment.begin(), environment.end());
    command.push_back(self);
    command.push_back("--gtest_filter=" + filter);
    const auto result = quenth::testpeers::RunProgram(command, 180s);
    EXPECT_EQ(result.exit_code, 0) << result.Describe();
    EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.Describe();
}

}  // namespace addinrun
