// The program headless plays what movies ask of it: legacy frame actions (data/legacy, written
// by dwzmake from their JSON scenes) stop, play, go to frames, trace and quit; a script movie
// quits through fscommand; both engines' trace lines keep to the trace budget; the first picture
// is the movie's first frame.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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
// A run that should end by itself is given far longer than the run limit: only the movie's
// command can end it in time.
constexpr const char kUntilQuit[] = "600";
// The trace budget: lines a second.
constexpr size_t kTraceLinesPerSecond = 200;

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string LegacyMovie(const std::string& name) { return std::string(ADDIN_TEST_DATA) + "/legacy/" + name + ".dwz"; }

// The lines of the output that are not the capture's frame lines.
std::vector<std::string> TraceLines(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("frame /", 0) != 0) lines.push_back(line);
    return lines;
}

size_t Count(const std::vector<std::string>& lines, const std::string& line) {
    size_t n = 0;
    for (const std::string& each : lines) n += each == line ? 1 : 0;
    return n;
}

class MoviePlayProgram : public ::testing::Test {
protected:
    void SetUp() override { addinrun::UseOwnHome(m_folder.Path()); }
    quenth::testpeers::ProgramResult Play(const std::string& movie, const char* seconds) {
        return RunProgram({Program(), "--frames", (m_folder.Path() / "frames").string(), "--seconds", seconds, movie},
                          kRunLimit);
    }
    fs::path Folder() const { return m_folder.Path(); }

private:
    quenth::testpeers::TempDirectory m_folder{"addinmovieplay"};
};

// Each movie's frames trace what ran; its actions decide which frames run, and how often.
TEST_F(MoviePlayProgram, LegacyFrameActionsRunInTheProgramsPlayer) {
    struct Case {
        const char* movie;
        const char* seconds;
        std::vector<std::string> traced;  // in this order, each once
        std::vector<std::string> never;
    };
    const std::vector<Case> cases = {
        // Frame 2 stops: frame 3 never comes, nothing loops.
        {"stop", "1", {"one", "stopping"}, {"three"}},
        // Frame 2 stops and plays on; frame 3 stops.
        {"play", "1", {"one", "two", "three"}, {}},
        // Frame 1 goes to frame 3 and stops there: frames 2 and 4 never run.
        {"goto", "1", {"one", "three"}, {"two", "four"}},
        // Frame 1 asks the host to quit: the run ends long before its time, with status 0.
        {"geturl", kUntilQuit, {"quitting", "two"}, {"three"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.movie);
        const auto run = Play(LegacyMovie(c.movie), c.seconds);
        ASSERT_EQ(run.exit_code, 0) << run.Describe();
        const std::vector<std::string> lines = TraceLines(run.output);
        EXPECT_EQ(lines, c.traced) << run.output;
        for (const std::string& line : c.never) EXPECT_EQ(Count(lines, line), 0u) << line;
        // Nothing went wrong, so the program had nothing to say: the runtime's trace is the log's.
        EXPECT_EQ(run.errors, "");
    }
}

// A script movie ends itself through fscommand("quit") on its third frame, after a null
// command raised its argument error and an always allowed command went out.
TEST_F(MoviePlayProgram, AScriptMovieQuitsThroughFscommand) {
    const auto run = Play(std::string(ADDIN_TEST_DATA) + "/quit.dwz", kUntilQuit);
    ASSERT_EQ(run.exit_code, 0) << run.Describe();
    const std::vector<std::string> expected = {"frame 1", "null 2007", "trapAllKeys sent", "frame 2", "frame 3"};
    EXPECT_EQ(TraceLines(run.output), expected) << run.output;
}

// A movie that traces 1000 lines at once: the budget's lines reach standard output, the rest are
// counted in one warning. The legacy engine's and the script VM's trace alike.
TEST_F(MoviePlayProgram, TraceKeepsToItsBudget) {
    const auto run = Play(LegacyMovie("tracelimit"), "1");
    ASSERT_EQ(run.exit_code, 0) << run.Describe();
    const std::vector<std::string> lines = TraceLines(run.output);
    EXPECT_EQ(Count(lines, "line"), kTraceLinesPerSecond) << run.output;
    EXPECT_EQ(Count(lines, "Warning: trace over its limit: 801 lines (3206 bytes) dropped"), 1u) << run.output;

    const auto script = Play(std::string(ADDIN_TEST_DATA) + "/tracelimit.dwz", "1");
    ASSERT_EQ(script.exit_code, 0) << script.Describe();
    const std::vector<std::string> scriptLines = TraceLines(script.output);
    EXPECT_EQ(Count(scriptLines, "line"), kTraceLinesPerSecond) << script.output;
    EXPECT_EQ(Count(scriptLines, "Warning: trace over its limit: 801 lines (3206 bytes) dropped"), 1u) << script.output;
}

// A movie that traces 1000 lines and then throws: its uncaught error reaches standard error
// past the trace budget the lines used up, and not the trace.
TEST_F(MoviePlayProgram, AnUncaughtErrorIsToldWhileTheTraceIsOverItsBudget) {
    const auto run = Play(std::string(ADDIN_TEST_DATA) + "/errorflood.dwz", "1");
    ASSERT_EQ(run.exit_code, 0) << run.Describe();
    const std::vector<std::string> lines = TraceLines(run.output);
    EXPECT_EQ(Count(lines, "line"), kTraceLinesPerSecond) << run.output;
    EXPECT_EQ(Count(lines, "Error: after the flood"), 0u) << run.output;
    EXPECT_NE(run.errors.find("Error: after the flood\n"), std::string::npos) << run.errors;
}

// The first PNG is the movie's first frame (its ground alone), the second the frame that placed
// the square.
TEST_F(MoviePlayProgram, TheFirstPictureIsTheFirstFrame) {
    const auto run = Play(LegacyMovie("stop"), "1");
    ASSERT_EQ(run.exit_code, 0) << run.Describe();
    const std::vector<FrameLine> frames = FrameLines(run.output);
    ASSERT_EQ(frames.size(), 2u) << run.output;
    const Image first = ReadPng(frames[0].path);
    const Image second = ReadPng(frames[1].path);
    ASSERT_EQ(first.width, kStageSize);
    EXPECT_EQ(first.At(15, 15), kGround);
    EXPECT_EQ(second.At(15, 15), 0xFFC020u);
    EXPECT_EQ(second.At(40, 40), kGround);
}

// Writes bytes to a file of the test's folder.
void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The runtime's log is written only when the settings ask for it: "PlayerLogging=1" in the user's
// velnorquenthaddin.cfg puts the runtime's trace in velnorquenthaddin.log in the home folder, as the
// README says; without it no run writes a log file.
TEST_F(MoviePlayProgram, TheRuntimeLogIsWrittenWhereTheReadmeSaysOnceItIsTurnedOn) {
    const fs::path log = Folder() / "velnorquenthaddin.log";
    const std::string movie = std::string(ADDIN_TEST_DATA) + "/parameters.dwz";
    ASSERT_EQ(Play(movie, "0.2").exit_code, 0);
    EXPECT_FALSE(fs::exists(log));
    fs::create_directories(Folder() / "config" / "VelnorQuenthAddin");
    std::ofstream(Folder() / "config" / "VelnorQuenthAddin" / "velnorquenthaddin.cfg") << "PlayerLogging=1\n";
    const auto run = Play(movie, "0.2");
    ASSERT_EQ(run.exit_code, 0) << run.Describe();
    const std::string text = FileText(log);
    EXPECT_EQ(text.rfind("#Version: 1.0", 0), 0u) << text.substr(0, 200);
    EXPECT_NE(text.find("\tPLAYER_TRACE\tCore Player constructor"), std::string::npos) << text.substr(0, 400);
}

// A query on a local movie's file URL is the movie's parameters, not part of the file's name (its
// escapes decoded); the fragment is neither.
TEST_F(MoviePlayProgram, AFileUrlsQueryIsTheMoviesParameters) {
    const std::string url = "file://" + std::string(ADDIN_TEST_DATA) + "/parameters.dwz?b=2&a=x%20y#top";
    const auto run = Play(url, "0.3");
    ASSERT_EQ(run.exit_code, 0) << run.Describe();
    EXPECT_EQ(TraceLines(run.output), (std::vector<std::string>{"parameter a x y", "parameter b 2"})) << run.Describe();
}

// Movies cut short, one whose first frame does not parse and one whose script fails verification
// end at once with status 1 and a sentence that says so, instead of a blank stage.
TEST_F(MoviePlayProgram, BrokenMoviesEndWithTheirMessageAndStatusOne) {
    const std::vector<uint8_t> stop = ReadFileBytes(LegacyMovie("stop"));
    const std::vector<uint8_t> compressed = ReadFileBytes(std::string(ADDIN_TEST_DATA) + "/threeframes-compressed.dwz");
    ASSERT_EQ(stop.size(), 117u);
    ASSERT_EQ(compressed.size(), 139u);
    WriteFile(Folder() / "cut.dwz", std::vector<uint8_t>(stop.begin(), stop.begin() + 40));
    WriteFile(Folder() / "cut-compressed.dwz", std::vector<uint8_t>(compressed.begin(), compressed.begin() + 60));
    // The shape tag of the first frame (at byte 24, a DefineShape3 of 28 bytes) made a long tag
    // whose length runs far past the file's end.
    std::vector<uint8_t> overlong = stop;
    ASSERT_EQ(overlong[24] | overlong[25] << 8, (32 << 6) | 28);
    overlong[24] = static_cast<uint8_t>((32 << 6 | 0x3F) & 0xFF);
    overlong[25] = static_cast<uint8_t>((32 << 6 | 0x3F) >> 8);
    const uint8_t length[4] = {0xA0, 0x86, 0x01, 0x00};  // 100000
    overlong.insert(overlong.begin() + 26, length, length + 4);
    overlong[4] = static_cast<uint8_t>(overlong.size());
    WriteFile(Folder() / "overlong.dwz", overlong);

    struct Case {
        std::string movie;
        std::string message;
    };
    const std::vector<Case> cases = {
        {(Folder() / "cut.dwz").string(), "cut.dwz is truncated: 40 of 117 bytes"},
        // The file's size, not only the inflated length its header declares.
        {(Folder() / "cut-compressed.dwz").string(),
         "cut-compressed.dwz is truncated: the file's 60 compressed bytes hold 59 of the 140 bytes the movie declares"},
        {(Folder() / "overlong.dwz").string(), "overlong.dwz is damaged: its first frame cannot be read"},
        {std::string(ADDIN_TEST_DATA) + "/spriteclips.dwz",
         "spriteclips.dwz cannot be played: its script failed verification"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.movie);
        const auto run = Play(c.movie, kUntilQuit);
        EXPECT_EQ(run.exit_code, 1) << run.Describe();
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
        EXPECT_EQ(FrameLines(run.output).size(), 0u) << run.output;
    }
}

// A movie whose constructor exhausts the heap (held to 64 MiB here) ends the run with the page
// heap's status and message, and the program's sentence, not with an abort.
TEST_F(MoviePlayProgram, AConstructorThatExhaustsTheHeapEndsWithTheOutOfMemoryStatus) {
    constexpr int kOutOfMemoryStatus = 128;
    setenv("HALGC_HEAP_LIMIT", "16384", 1);  // pages of 4 KiB
    const auto run = Play(std::string(ADDIN_TEST_DATA) + "/outofmemory.dwz", "5");
    unsetenv("HALGC_HEAP_LIMIT");
    EXPECT_EQ(run.exit_code, kOutOfMemoryStatus) << run.Describe();
    // The heap's own line goes where its log goes.
    EXPECT_NE((run.output + run.errors).find("error: out of memory"), std::string::npos) << run.Describe();
    EXPECT_NE(run.errors.find("outofmemory.dwz ran out of memory as it started"), std::string::npos) << run.errors;
}

// A movie that asks for StageVideo planes where its version gives none hears why in its trace;
// the same movie written for version 26 has its planes and no such line.
TEST_F(MoviePlayProgram, StageVideoSaysWhyAnOldMovieHasNoPlanes) {
    const auto old = Play(std::string(ADDIN_TEST_DATA) + "/stagevideo12.dwz", "1");
    ASSERT_EQ(old.exit_code, 0) << old.Describe();
    const std::vector<std::string> expected = {
        "Warning: stage.stageVideos is empty: a movie of version 12 has no StageVideo planes here; version 26 or "
        "later has them",
        "planes 0", "planes 0"};
    EXPECT_EQ(TraceLines(old.output), expected);
    const auto current = Play(std::string(ADDIN_TEST_DATA) + "/stagevideo26.dwz", "1");
    ASSERT_EQ(current.exit_code, 0) << current.Describe();
    EXPECT_EQ(TraceLines(current.output), (std::vector<std::string>{"planes 8", "planes 8"}));
}

// The recording movie's file is taken already: setFinalPath answers nothing to script, and the
// user reads why.
TEST_F(MoviePlayProgram, ARefusedRecordingPathSaysWhy) {
    fs::create_directories(Folder() / "Documents");
    std::ofstream(Folder() / "Documents" / "recording.mp4") << "taken";
    const auto run = Play(std::string(ADDIN_TEST_DATA) + "/recording.dwz", "1");
    ASSERT_EQ(run.exit_code, 0) << run.Describe();
    EXPECT_EQ(Count(TraceLines(run.output), "path false"), 1u) << run.output;
    EXPECT_NE(run.errors.find("velnorquenthaddin: the recording cannot go to \"recording.mp4\": something of that "
                              "name is there already\n"),
              std::string::npos)
        << run.errors;
}

// With --verbose the runtime's trace reaches standard error too.
TEST_F(MoviePlayProgram, VerboseRunsShowTheRuntimesTrace) {
    const auto run = RunProgram(
        {Program(), "--verbose", "--frames", (Folder() / "frames").string(), "--seconds", "1", LegacyMovie("stop")},
        kRunLimit);
    ASSERT_EQ(run.exit_code, 0) << run.Describe();
    EXPECT_NE(run.errors.find("SetDataComplete(success=true len=117)"), std::string::npos) << run.errors;
}

}  // namespace
