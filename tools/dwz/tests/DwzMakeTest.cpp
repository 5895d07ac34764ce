// dwzmake as a user runs it: the list names every scene it writes, drawing makes its folder, and
// a JSON file that is not there is called missing.
#include "dwz/DwzScenes.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

quenth::testpeers::ProgramResult dwzmake(std::vector<std::string> args) {
    args.insert(args.begin(), DWZMAKE_PROGRAM);
    return quenth::testpeers::RunProgram(args, 60s);
}

TEST(DwzMakeProgram, ListNamesEverySceneItWrites) {
    const auto r = dwzmake({"--list"});
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    std::vector<std::string> listed;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) listed.push_back(line);
    EXPECT_EQ(listed, (std::vector<std::string>{"three-frames", "sprite-clips", "render-layers", "bitmap-fills",
                                                "placed-filters", "sound-tags"}));
    quenth::testpeers::TempDirectory dir("dwzmake");
    for (const std::string& name : listed) {
        const fs::path out = dir.Path() / (name + ".dwz");
        const auto written = dwzmake({name, out.string()});
        EXPECT_EQ(written.exit_code, 0) << written.Describe();
        EXPECT_GT(fs::file_size(out), 0u) << name;
    }
    EXPECT_EQ(dwzmake({"no-such-scene", (dir.Path() / "x.dwz").string()}).exit_code, 2);
}

TEST(DwzMakeProgram, DrawingMakesItsFolder) {
    quenth::testpeers::TempDirectory dir("dwzmake");
    const fs::path folder = dir.Path() / "not" / "there" / "yet";
    const auto r = dwzmake({"--draw", "three-frames", folder.string()});
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    for (int frame = 0; frame < 3; ++frame) EXPECT_TRUE(fs::is_regular_file(folder / ("three-frames-" + std::to_string(frame) + ".png")));
    // A file where the folder would be.
    const fs::path blocked = dir.Path() / "file";
    std::ofstream(blocked) << "x";
    const auto refused = dwzmake({"--draw", "three-frames", (blocked / "below").string()});
    EXPECT_EQ(refused.exit_code, 1) << refused.Describe();
    EXPECT_EQ(refused.errors.rfind("dwzmake: cannot make the folder " + (blocked / "below").string() + ": ", 0), 0u)
        << refused.Describe();
}

TEST(DwzMakeProgram, AMissingJsonFileIsCalledMissing) {
    quenth::testpeers::TempDirectory dir("dwzmake");
    const fs::path missing = dir.Path() / "scene.json";
    const fs::path out = dir.Path() / "out.dwz";
    auto r = dwzmake({"--json", missing.string(), out.string()});
    EXPECT_EQ(r.exit_code, 2) << r.Describe();
    EXPECT_EQ(r.errors, "dwzmake: " + missing.string() + ": no such file\n");
    r = dwzmake({"--json", dir.Path().string(), out.string()});
    EXPECT_EQ(r.exit_code, 2) << r.Describe();
    EXPECT_EQ(r.errors, "dwzmake: cannot read " + dir.Path().string() + "\n");
    std::ofstream(missing) << "{ not json";
    r = dwzmake({"--json", missing.string(), out.string()});
    EXPECT_EQ(r.exit_code, 2) << r.Describe();
    EXPECT_EQ(r.errors.rfind("dwzmake: " + missing.string() + ": ", 0), 0u) << r.Describe();
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
