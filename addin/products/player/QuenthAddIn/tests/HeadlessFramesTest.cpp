// The program headless: "--frames DIR --seconds N" plays the movie without a display and writes
// numbered PNG files of each changed frame, which pngcheck accepts and whose pixels give the
// checksum the capture reported for the stage canvas; a movie's own stage captures write their
// pictures there too. Bad command lines and missing movies end with a message and a failure
// status.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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
        addinrun::UseOwnHome(m_folder.Path());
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

// The words of a traced line.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The movie's StageCapture objects, run headless (the automation's pictures go to the frames
// folder): its settings as script reads them back, three pictures of the moving box from a
// "multiple" capture, one clipped picture taken during a "current" call, each file a PNG that
// pngcheck accepts and whose pixels are the stage's with the checksum the event carried.
TEST_F(HeadlessProgram, StageCapturesWriteAndAnnounceThePicturesOfTheStage) {
    // The box's colour: the bytes of the usual mark's add up to the ground's, so a checksum does
    // not tell the two apart where one moves over the other.
    constexpr uint32_t kBox = 0xF0F0F0;
    const fs::path frames = Folder() / "frames";
    const auto run =
        RunProgram({Program(), "--frames", frames.string(), "--seconds", "4", StageCaptureMovie()}, kRunLimit);
    ASSERT_EQ(run.exit_code, 0) << run.Describe();
    ASSERT_NE(run.output.find("done\n"), std::string::npos) << run.output;
    for (const char* line : {"captureSource null 2007\n", "captureSource window 2008\n", "captureSource stage\n",
                             "base 0 null\n", "base 1 null\n", "base 2 null\n", "base 3 shot 1-x.y_z\n",
                             "base 4 null\n", "clip empty null\n", "clip outside null\n", "clip kept 10 21 30 40\n",
                             "clip none null\n", "pts 10.5\n", "fresh 80 80 f0f0f0 2040c0\n"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
    // An unknown capture text armed nothing.
    EXPECT_EQ(run.output.find("idle heard"), std::string::npos) << run.output;

    // The stage as the program's own capture wrote it, by checksum.
    std::map<uint32_t, std::string> stageFrames;
    for (const FrameLine& frame : FrameLines(run.output)) stageFrames[frame.checksum] = frame.path;
    std::vector<std::vector<std::string>> shots;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("shot ", 0) == 0) shots.push_back(Words(line));
    ASSERT_EQ(shots.size(), 3u) << run.output;
    for (size_t i = 0; i < shots.size(); ++i) {
        const std::vector<std::string>& shot = shots[i];
        ASSERT_EQ(shot.size(), 8u) << run.output;
        EXPECT_EQ(shot[1], "shot_" + std::to_string(i) + ".png");
        // The picture script got is the frame's: 80 x 80 with the box where it was.
        EXPECT_EQ(shot[3] + " " + shot[4] + " " + shot[5], "80 80 f0f0f0");
        // Neither bubbling nor cancelable.
        EXPECT_EQ(shot[6] + " " + shot[7], "false false");
        const std::string path = (frames / shot[1]).string();
        EXPECT_EQ(RunProgram({"/usr/bin/pngcheck", path}, kRunLimit).exit_code, 0) << path;
        const Image image = ReadPng(path);
        ASSERT_EQ(image.width, kStageSize) << path;
        ASSERT_EQ(image.height, kStageSize) << path;
        const uint32_t checksum = static_cast<uint32_t>(std::stoul(shot[2], nullptr, 16));
        EXPECT_EQ(CanvasChecksum(image), checksum) << path;
        const int32_t boxLeft = 20 * static_cast<int32_t>(i + 1);
        EXPECT_EQ(image.At(boxLeft + 5, 5), kBox) << path;
        EXPECT_EQ(image.At(boxLeft - 5, 5), kGround) << path;
        EXPECT_EQ(image.At(40, 60), kGround) << path;
        // Pixel for pixel the stage the program drew.
        ASSERT_EQ(stageFrames.count(checksum), 1u) << path << "\n" << run.output;
        EXPECT_EQ(ReadPng(stageFrames[checksum]).pixels, image.pixels) << path;
    }
    // Cancelled after three: no fourth file.
    EXPECT_FALSE(fs::exists(frames / "shot_3.png"));

    // The clipped "current" picture came during the call, the clip's pixels only.
    const size_t begin = run.output.find("current begin\n");
    const size_t clip = run.output.find("\nclip clip_0.png ");
    const size_t end = run.output.find("current end\n");
    ASSERT_NE(clip, std::string::npos) << run.output;
    EXPECT_TRUE(begin < clip && clip < end) << run.output;
    const std::vector<std::string> clipWords =
        Words(run.output.substr(clip + 1, run.output.find('\n', clip + 1) - clip - 1));
    ASSERT_EQ(clipWords.size(), 7u) << run.output;
    EXPECT_EQ(clipWords[3] + " " + clipWords[4] + " " + clipWords[5] + " " + clipWords[6], "20 10 f0f0f0 2040c0");
    const std::string clipPath = (frames / "clip_0.png").string();
    EXPECT_EQ(RunProgram({"/usr/bin/pngcheck", clipPath}, kRunLimit).exit_code, 0);
    const Image clipped = ReadPng(clipPath);
    ASSERT_EQ(clipped.width, 20);
    ASSERT_EQ(clipped.height, 10);
    EXPECT_EQ(CanvasChecksum(clipped), static_cast<uint32_t>(std::stoul(clipWords[2], nullptr, 16)));
    // The stage had not changed since the third shot.
    const Image stage = ReadPng((frames / "shot_2.png").string());
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 20; ++x) ASSERT_EQ(clipped.At(x, y), stage.At(55 + x, y)) << x << "," << y;
}

TEST_F(HeadlessProgram, BadCommandLinesAndMissingMoviesFailWithAMessage) {
    struct Case {
        std::vector<std::string> words;
        int status;
        const char* message;
    };
    const std::string frames = (Folder() / "frames").string();
    for (const Case& c : {
             Case{{"--frames", frames}, 2, "--frames needs --seconds"},
             Case{{"--frames", frames, "--seconds", "0", KeyToneMovie()}, 2, "positive number"},
             Case{{"a.dwz", "b.dwz"}, 2, "only one"},
             Case{{},
                  2,
                  "velnorquenthaddin: no movie named: give a movie file, a file: URL or a quenthpro: link\nusage:"},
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
    // Without a display a window cannot be made, timed or not.
    for (const std::vector<std::string>& timed : {std::vector<std::string>{}, {"--seconds", "1"}}) {
        std::vector<std::string> command{Program(), KeyToneMovie()};
        command.insert(command.end(), timed.begin(), timed.end());
        const auto windowed = RunProgram(command, kRunLimit);
        EXPECT_EQ(windowed.exit_code, 1) << windowed.Describe();
        EXPECT_NE(windowed.errors.find("cannot open the display: DISPLAY is not set"), std::string::npos)
            << windowed.Describe();
    }
    // A display nobody serves is named, with why it cannot be opened, after a second try.
    setenv("DISPLAY", ":64999", 1);
    const auto unserved = RunProgram({Program(), KeyToneMovie()}, kRunLimit);
    unsetenv("DISPLAY");
    EXPECT_EQ(unserved.exit_code, 1) << unserved.Describe();
    EXPECT_NE(unserved.errors.find("cannot open the display \":64999\": "), std::string::npos) << unserved.Describe();
    EXPECT_NE(unserved.errors.find(" (tried twice)"), std::string::npos) << unserved.Describe();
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
