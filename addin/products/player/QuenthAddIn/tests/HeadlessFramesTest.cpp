// The program headless: "--frames DIR --seconds N" plays the movie without a display and writes
// numbered PNG files of each changed frame, which pngcheck accepts and whose pixels give the
// checksum the capture reported for the stage canvas. Bad command lines and missing movies end
// with a message and a failure status.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ProgramRun.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

namespace {

namespace fs = std::filesystem;
using namespace addinrun;
using quenth::testpeers::RunProgram;
constexpr auto kRunLimit = std::chrono::seconds(120);

class HeadlessProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // The program's defaults go to this test's folder; no display is there to be used.
        setenv("HOME", m_folder.Path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_folder.Path() / "config").c_str(), 1);
        unsetenv("DISPLAY");
    }
    fs::path Folder() const { return m_folder.Path(); }

private:
    quenth::testpeers::TempDirectory m_folder{"addinheadless"};
};

TEST_F(HeadlessProgram, FramesAreNumberedPngFilesWithTheCanvasChecksum) {
    const fs::path frames = Folder() / "frames";
    const auto run =
        RunProgram({Program(), "--frames", frames.string(), "--seconds", "1.5", KeyToneMovie()}, kRunLimit);
    ASSERT_EQ(run.exit_code, 0) << run.Describe();
    EXPECT_NE(run.output.find("ready\n"), std::string::npos) << run.output;
    const std::vector<FrameLine> lines = FrameLines(run.output);
    ASSERT_FALSE(lines.empty()) << run.output;
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].path, (frames / ("frame_" + std::to_string(i) + ".png")).string());
        const auto check = RunProgram({"/usr/bin/pngcheck", lines[i].path}, kRunLimit);
        EXPECT_EQ(check.exit_code, 0) << check.Describe();
        const Image image = ReadPng(lines[i].path);
        ASSERT_EQ(image.width, kStageSize);
        ASSERT_EQ(image.height, kStageSize);
        EXPECT_EQ(CanvasChecksum(image), lines[i].checksum) << lines[i].path;
    }
    // The first frame is the movie's square on its stage.
    const Image first = ReadPng(lines[0].path);
    EXPECT_EQ(first.At(40, 40), kGround);
    EXPECT_EQ(first.At(12, 12), kGround);
    EXPECT_NE(first.At(2, 2), kGround);
    // Nothing changed after it (no key came): one frame only.
    EXPECT_EQ(lines.size(), 1u) << run.output;
}

// A sprite swung past the viewer (data/passing3d.dwz) shows its part in front of the near plane:
// from the stage's left edge, where its far side shows small, to the right, where its cut side
// reaches past the whole height.
TEST_F(HeadlessProgram, ASpriteSwungPastTheViewerShowsItsPartInFront) {
    const fs::path frames = Folder() / "frames";
    const auto run = RunProgram(
        {Program(), "--frames", frames.string(), "--seconds", "1", std::string(ADDIN_TEST_DATA) + "/passing3d.dwz"},
        kRunLimit);
    ASSERT_EQ(run.exit_code, 0) << run.Describe();
    const std::vector<FrameLine> lines = FrameLines(run.output);
    ASSERT_FALSE(lines.empty()) << run.output;
    const Image first = ReadPng(lines[0].path);
    ASSERT_EQ(first.width, kStageSize);
    for (const auto& [x, y] :
         {std::pair{3, 40}, std::pair{40, 40}, std::pair{40, 12}, std::pair{77, 2}, std::pair{77, 77}})
        EXPECT_EQ(first.At(x, y), kMark) << x << "," << y;
    for (const auto& [x, y] : {std::pair{3, 8}, std::pair{3, 72}})
        EXPECT_EQ(first.At(x, y), 0xFFFFFFu) << x << "," << y;
}

TEST_F(HeadlessProgram, BadCommandLinesAndMissingMoviesFailWithAMessage) {
    struct Case {
        std::vector<std::string> words;
        int status;
        const char* message;
    };
    const std::string frames = (Folder() / "frames").string();
    for (const Case& c : {
             Case{{"--frames", frames}, 2, "--frames and --seconds go together"},
             Case{{"--frames", frames, "--seconds", "0", KeyToneMovie()}, 2, "positive number"},
             Case{{"a.dwz", "b.dwz"}, 2, "only one"},
             Case{{}, 2, "usage:"},
             Case{{"--frames", frames, "--seconds", "1", (Folder() / "missing.dwz").string()}, 1, "cannot open"},
             Case{{"--frames", frames, "--seconds", "1", "https://example.invalid/m.dwz"}, 1, "cannot open"},
             // Not a movie: this test's own source.
             Case{{"--frames", frames, "--seconds", "1", std::string(ADDIN_TEST_DATA) + "/keytone.zs"},
                  1,
                  "is not a movie"},
         }) {
        std::vector<std::string> command{Program()};
        command.insert(command.end(), c.words.begin(), c.words.end());
        const auto run = RunProgram(command, kRunLimit);
        EXPECT_EQ(run.exit_code, c.status) << run.Describe();
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.Describe();
    }
    // Without a display a window cannot be made.
    const auto windowed = RunProgram({Program(), KeyToneMovie()}, kRunLimit);
    EXPECT_EQ(windowed.exit_code, 1) << windowed.Describe();
    EXPECT_NE(windowed.errors.find("cannot open the display"), std::string::npos) << windowed.Describe();
    // "-donotlaunch 1" ends at once, whatever else is named.
    EXPECT_EQ(RunProgram({Program(), "-donotlaunch", "1", KeyToneMovie()}, kRunLimit).exit_code, 0);
}

// The uninstaller's "-donotlaunch 1" takes the saved login tokens with it: without a session
// bus they are the private file's, which the run leaves empty.
TEST_F(HeadlessProgram, DoNotLaunchRemovesTheSavedLoginTokens) {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", Folder().c_str(), 1);
    const fs::path folder = Folder() / "config" / "velnorquenthaddin";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    const fs::path tokens = folder / "tokens.json";
    std::ofstream(tokens)
        << "{\"https://meet.example.com:0\": \"token-one\", \"https://other.example.com:0\": \"token-two\"}\n";
    fs::permissions(tokens, fs::perms::owner_read | fs::perms::owner_write);
    const auto run = RunProgram({Program(), "-donotlaunch", "1"}, kRunLimit);
    EXPECT_EQ(run.exit_code, 0) << run.Describe();
    const std::string left = FileText(tokens);
    EXPECT_EQ(left.find("token-"), std::string::npos) << left;
    EXPECT_EQ(fs::status(tokens).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
