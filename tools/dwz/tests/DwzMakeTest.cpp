// dwzmake as a user runs it: the list names every scene it writes, drawing makes its folder, a
// JSON file that is not there is called missing, and a document movie takes its header's options
// and only a class its code defines.
#include "dwz/DwzScenes.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"
#include "zsc/codegen/ScriptCompiler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// An ABC file defining the classes Movie and game.Level.
void WriteAbc(const fs::path& path) {
    const CompileResult compiled = compileSources({{"movie.zs", "package { public class Movie {} }"},
                                                   {"level.zs", "package game { public class Level {} }"}});
    ASSERT_TRUE(compiled.ok()) << compiled.errorText();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(compiled.abc.data()), std::streamsize(compiled.abc.size()));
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

// The header of a movie file: version, stage in pixels and frame rate.
struct MovieHeader {
    int version = 0;
    int width = 0;
    int height = 0;
    double rate = 0;
};

MovieHeader ReadHeader(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
    MovieHeader h;
    if (b.size() < 9) return h;
    h.version = b[3];
    size_t bit = 8 * 8;
    const auto bits = [&](int n) {
        int64_t v = 0;
        for (int i = 0; i < n; ++i, ++bit) v = v << 1 | ((b[bit / 8] >> (7 - bit % 8)) & 1);
        return v;
    };
    const int n = int(bits(5));
    const int64_t xmin = bits(n), xmax = bits(n), ymin = bits(n), ymax = bits(n);
    const size_t at = (bit + 7) / 8;
    h.width = int((xmax - xmin) / 20);
    h.height = int((ymax - ymin) / 20);
    h.rate = (b[at] | b[at + 1] << 8) / 256.0;
    return h;
}

// A document movie's header: the defaults, each option, and the values it refuses with a reason.
TEST(DwzMakeProgram, DocumentsTakeTheirVersionSizeAndRate) {
    quenth::testpeers::TempDirectory dir("dwzmake");
    const fs::path abc = dir.Path() / "movie.abc";
    WriteAbc(abc);
    const fs::path out = dir.Path() / "movie.dwz";
    struct Case {
        std::vector<std::string> options;
        MovieHeader header;
    };
    const std::vector<Case> cases = {
        {{}, {12, 80, 80, 10}},
        {{"--movie-version", "26"}, {26, 80, 80, 10}},
        {{"--size", "320x240", "--rate", "25"}, {12, 320, 240, 25}},
        {{"--rate", "29.97", "--movie-version", "30", "--size", "1x8191"}, {30, 1, 8191, 7672 / 256.0}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--document", abc.string(), "Movie", out.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = dwzmake(args);
        ASSERT_EQ(r.exit_code, 0) << r.Describe();
        const MovieHeader h = ReadHeader(out);
        EXPECT_EQ(h.version, c.header.version) << r.command;
        EXPECT_EQ(h.width, c.header.width) << r.command;
        EXPECT_EQ(h.height, c.header.height) << r.command;
        EXPECT_DOUBLE_EQ(h.rate, c.header.rate) << r.command;
    }
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"--movie-version", "0"}, "dwzmake: --movie-version takes a number from 1 to 255, not 0\n"},
        {{"--movie-version", "256"}, "dwzmake: --movie-version takes a number from 1 to 255, not 256\n"},
        {{"--size", "80"}, "dwzmake: --size takes WIDTHxHEIGHT in pixels, each from 1 to 8191, not 80\n"},
        {{"--size", "0x80"}, "dwzmake: --size takes WIDTHxHEIGHT in pixels, each from 1 to 8191, not 0x80\n"},
        {{"--rate", "0"}, "dwzmake: --rate takes frames a second above 0 and at most 255, not 0\n"},
        {{"--rate", "fast"}, "dwzmake: --rate takes frames a second above 0 and at most 255, not fast\n"},
        {{"--rate"}, "dwzmake: --rate needs a value: --rate N\n"},
        {{"--colour", "red"}, "dwzmake: unknown option --colour\n"},
    };
    for (const auto& [options, message] : refused) {
        fs::remove(out);
        std::vector<std::string> args = {"--document", abc.string(), "Movie", out.string()};
        args.insert(args.end(), options.begin(), options.end());
        const auto r = dwzmake(args);
        EXPECT_EQ(r.exit_code, 2) << r.Describe();
        // The first line says why (the option parser's refusals go on with the usage).
        EXPECT_EQ(r.errors.substr(0, r.errors.find('\n') + 1), message);
        EXPECT_FALSE(fs::exists(out));
    }
}

// The document class must be one the ABC file defines, by its full name; bytes that are not an ABC
// file are refused as such. Nothing is written.
TEST(DwzMakeProgram, ADocumentClassTheCodeDoesNotDefineIsRefused) {
    quenth::testpeers::TempDirectory dir("dwzmake");
    const fs::path abc = dir.Path() / "movie.abc";
    WriteAbc(abc);
    const fs::path junk = dir.Path() / "junk.abc";
    std::ofstream(junk, std::ios::binary) << "abc bytes";
    const fs::path out = dir.Path() / "movie.dwz";
    struct Case {
        fs::path code;
        std::string documentClass;
        int status;
        std::string message;  // the start of the first line on standard error
    };
    const std::vector<Case> cases = {
        {abc, "game.Level", 0, ""},
        {abc, "Mvoie", 1, "dwzmake: " + abc.string() + " defines no class Mvoie (it defines Movie, game.Level)\n"},
        {abc, "Level", 1, "dwzmake: " + abc.string() + " defines no class Level ("},
        {junk, "Movie", 2, "dwzmake: " + junk.string() + " is not an ABC file: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.documentClass);
        fs::remove(out);
        const auto r = dwzmake({"--document", c.code.string(), c.documentClass, out.string()});
        EXPECT_EQ(r.exit_code, c.status) << r.Describe();
        EXPECT_EQ(r.errors.substr(0, c.message.size()), c.message) << r.Describe();
        EXPECT_EQ(fs::exists(out), c.status == 0);
    }
}

}  // namespace
