// Movies of random tags (a fixed seed): one whose end tag comes before its first frame's end can
// never show that frame and ends with the parse error and status 1; any other either plays with
// status 0 or ends with status 1 and the sentence that says why.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "dwz/DwzWriter.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

namespace {

namespace fs = std::filesystem;
using namespace addinrun;
using namespace std::chrono_literals;
using quenth::testpeers::RunProgram;

// A legacy movie of one to six tags with random codes below 100 (the end tag one time in ten) and
// random bodies of up to 48 bytes, then a frame's end. `endsFirst`: an end tag came before it.
std::vector<uint8_t> RandomMovie(std::mt19937& random, bool* endsFirst) {
    DwzWriter writer(10, SRECT{0, 40 * 20, 0, 40 * 20}, 30 << 8);
    *endsFirst = false;
    const int tags = std::uniform_int_distribution<int>(1, 6)(random);
    for (int t = 0; t < tags; ++t) {
        const bool end = std::uniform_int_distribution<int>(0, 9)(random) == 0;
        // Not a frame's end: the first frame would end with it.
        const int code = end ? 0 : std::uniform_int_distribution<int>(2, 99)(random);
        std::vector<uint8_t> body(std::uniform_int_distribution<size_t>(0, 48)(random));
        for (uint8_t& b : body) b = static_cast<uint8_t>(random());
        writer.Tag(code, body);
        *endsFirst = *endsFirst || end;
    }
    writer.ShowFrame();
    return writer.Finish(false);
}

TEST(AddinRandomTags, AMovieWhoseFirstFrameNeverEndsGivesTheParseErrorAndStatusOne) {
    quenth::testpeers::TempDirectory folder("addin-random-tags");
    addinrun::UseOwnHome(folder.Path());
    std::mt19937 random(20270104);
    int endingFirst = 0;
    for (int i = 0; i < 30; ++i) {
        const std::string name = "random-" + std::to_string(i) + ".dwz";
        const fs::path movie = folder.Path() / name;
        bool endsFirst = false;
        const std::vector<uint8_t> bytes = RandomMovie(random, &endsFirst);
        endingFirst += endsFirst ? 1 : 0;
        std::ofstream(movie, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        const auto run = RunProgram(
            {Program(), "--frames", (folder.Path() / "frames").string(), "--seconds", "0.5", movie.string()}, 300s);
        SCOPED_TRACE(run.Describe());
        if (endsFirst) {
            EXPECT_EQ(run.exit_code, 1);
            EXPECT_NE(run.errors.find(name + " is damaged: its first frame cannot be read\n"), std::string::npos);
        } else if (run.exit_code != 0) {
            EXPECT_EQ(run.exit_code, 1);
            EXPECT_NE(run.errors.find("velnorquenthaddin: "), std::string::npos) << "no sentence says why";
        }
    }
    // The seed makes some of each.
    EXPECT_GE(endingFirst, 2);
    EXPECT_LE(endingFirst, 28);
}

}  // namespace
