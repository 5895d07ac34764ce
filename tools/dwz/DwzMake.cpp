// dwzmake <scene> <out.dwz> [--compressed] | --json <scene.json> <out.dwz> | --draw <scene> <dir> | --list |
// --legacy-library <out.dwz> | --document <file.abc> <Class> <out.dwz> [--movie-version N] [--size WxH]
// [--rate N]: writes one of the scenes tests commit, a movie described in JSON (DwzJson.h), a scene's frames as
// cairo draws them (<dir>/<scene>-<frame>.png), the legacy engine's library movie (DwzLegacyLibrary.h), which
// the engine's build embeds, or a one-frame script movie of an ABC file whose main timeline is an instance of
// the class (version 12, 80 x 80 pixels, 10 frames a second unless its options say otherwise).
#include "commandline/CommandLine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include "dwz/DwzJson.h"
#include "dwz/DwzLegacyLibrary.h"
#include "dwz/DwzSceneDrawing.h"
#include "core/splay/DwzTags.h"
#include "dwz/DwzScenes.h"
#include "dwz/DwzWriter.h"
#include "zsc/asm/Disassembler.h"

namespace {

int DrawFrames(const std::string& scene, const std::string& dir) {
    int32_t frames = DwzSceneFrameCount(scene);
    if (frames == 0) {
        std::fprintf(stderr, "dwzmake: no drawing of a scene named %s\n", scene.c_str());
        return 2;
    }
    std::error_code made;
    std::filesystem::create_directories(dir, made);
    if (made) {
        std::fprintf(stderr, "dwzmake: cannot make the folder %s: %s\n", dir.c_str(), made.message().c_str());
        return 1;
    }
    for (int32_t frame = 0; frame < frames; ++frame) {
        std::string path = dir + "/" + scene + "-" + std::to_string(frame) + ".png";
        cairo_surface_t* image = DwzSceneImage(scene, frame);
        cairo_status_t status = cairo_surface_write_to_png(image, path.c_str());
        cairo_surface_destroy(image);
        if (status != CAIRO_STATUS_SUCCESS) {
            std::fprintf(stderr, "dwzmake: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

// A document movie's header unless its options say otherwise.
constexpr int32_t kDocumentVersion = 12;
constexpr int32_t kDocumentStagePixels = 80;
constexpr double kDocumentRate = 10;
constexpr int32_t kTwipsPerPixel = 20;
// The header's bounds: a version byte, a stage the rectangle record and the player take, and
// a rate in 8.8 fixed point.
constexpr int32_t kMaxVersion = 255;
constexpr int32_t kMaxStagePixels = 8191;
constexpr double kMaxRate = 255;

struct DocumentOptions {
    int32_t version = kDocumentVersion;
    int32_t width = kDocumentStagePixels;
    int32_t height = kDocumentStagePixels;
    double rate = kDocumentRate;
};

bool ParseInt(const std::string& text, int32_t low, int32_t high, int32_t* out) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const int32_t value = std::stoi(text);
    if (value < low || value > high) return false;
    *out = value;
    return true;
}

// The values of "--movie-version N", "--size WxH" and "--rate N" (each optional).
bool ParseDocumentOptions(const std::optional<std::string>& version, const std::optional<std::string>& size,
                          const std::optional<std::string>& rateText, DocumentOptions* options, std::string* error) {
    if (version && !ParseInt(*version, 1, kMaxVersion, &options->version)) {
        *error = "--movie-version takes a number from 1 to " + std::to_string(kMaxVersion) + ", not " + *version;
        return false;
    }
    if (size) {
        const size_t x = size->find('x');
        if (x == std::string::npos || !ParseInt(size->substr(0, x), 1, kMaxStagePixels, &options->width) ||
            !ParseInt(size->substr(x + 1), 1, kMaxStagePixels, &options->height)) {
            *error = "--size takes WIDTHxHEIGHT in pixels, each from 1 to " + std::to_string(kMaxStagePixels) +
                     ", not " + *size;
            return false;
        }
    }
    if (rateText) {
        char* end = nullptr;
        const double rate = std::strtod(rateText->c_str(), &end);
        if (rateText->empty() || *end != 0 || !(rate > 0) || rate > kMaxRate) {
            *error = "--rate takes frames a second above 0 and at most " + std::to_string(int(kMaxRate)) + ", not " +
                     *rateText;
            return false;
        }
        options->rate = rate;
    }
    return true;
}

// The ABC block and the class-binding tag that names the main timeline's class (character 0).
// The classes an ABC file defines, as "package.Name" (or "Name" in the unnamed package); false
// with the reason when the bytes are not an ABC file.
bool DefinedClasses(const std::vector<uint8_t>& bytes, std::vector<std::string>* classes, std::string* error) {
    AbcBuilder abc;
    *error = readAbc(bytes.data(), bytes.size(), abc);
    if (!error->empty()) return false;
    const auto text = [&](uint32_t index) {
        return index >= 1 && index <= abc.strings().size() ? abc.strings()[index - 1] : std::string();
    };
    for (size_t i = 0; i < abc.classCount(); ++i) {
        const uint32_t name = abc.instanceAt(static_cast<uint32_t>(i)).name;
        if (name < 1 || name > abc.multinames().size()) continue;
        const AbcMultiname& multiname = abc.multinames()[name - 1];
        const std::string local = text(multiname.name);
        const std::string package = multiname.ns >= 1 && multiname.ns <= abc.namespaces().size()
                                        ? text(abc.namespaces()[multiname.ns - 1].second)
                                        : std::string();
        classes->push_back(package.empty() ? local : package + "." + local);
    }
    return true;
}

std::vector<uint8_t> DocumentMovie(const std::vector<uint8_t>& abc, const std::string& className,
                                   const DocumentOptions& options) {
    DwzWriter writer(static_cast<uint8_t>(options.version),
                     SRECT{0, options.width * kTwipsPerPixel, 0, options.height * kTwipsPerPixel},
                     static_cast<uint16_t>(std::lround(options.rate * 256)));
    writer.FileAttributes(kDwzAttrScriptVM);
    writer.DoAbc(0, "main", abc);
    // One binding (a count of 1), to character 0, then the class name and its terminator.
    std::vector<uint8_t> binding(4 + className.size() + 1, 0);
    binding[0] = 1;
    std::copy(className.begin(), className.end(), binding.begin() + 4);
    writer.Tag(kTagSymbolClass, binding);
    writer.ShowFrame();
    return writer.Finish(false);
}

}  // namespace

int main(int argc, char** argv) {
    using Kind = quenth::CommandOption::Kind;
    quenth::CommandSyntax syntax;
    syntax.program = "dwzmake";
    syntax.synopsis = "dwzmake <scene> <out.dwz> [--compressed] | --json <scene.json> <out.dwz> | --draw <scene> <dir> |\n"
                      "               --list | --legacy-library <out.dwz> |\n"
                      "               --document <file.abc> <Class> <out.dwz> [--movie-version N] [--size WxH] [--rate N]";
    syntax.description =
        "Writes one of the scenes tests commit, a movie described in JSON, a scene's frames as cairo draws them\n"
        "(<dir>/<scene>-<frame>.png), the legacy engine's library movie, or a one-frame script movie of an ABC file\n"
        "whose main timeline is an instance of the class (version 12, 80x80 pixels, 10 frames a second unless\n"
        "--movie-version, --size and --rate say otherwise; StageVideo planes need version 26 or later).\n"
        "Exit statuses: 0 written, 1 the output could not be written, 2 usage and input errors.\n";
    quenth::CommandLine line(syntax, {
        {"compressed", Kind::kFlag, "", "write the scene compressed"},
        {"json", Kind::kValue, "FILE", "the movie that FILE describes in JSON"},
        {"draw", Kind::kValue, "SCENE", "draw the frames of SCENE into a folder"},
        {"list", Kind::kFlag, "", "list the scenes' names"},
        {"legacy-library", Kind::kFlag, "", "the legacy engine's library movie"},
        {"document", Kind::kValue, "FILE", "a one-frame movie of the ABC file FILE and a class"},
        {"movie-version", Kind::kValue, "N", "the document movie's version, 1 to 255"},
        {"size", Kind::kValue, "WxH", "the document movie's stage in pixels, each side 1 to 8191"},
        {"rate", Kind::kValue, "N", "the document movie's frames a second, above 0 and at most 255"},
    });
    if (!line.parse(argc, argv)) return line.exitStatus();
    const std::vector<std::string>& words = line.words();
    int modes = 0;
    for (const char* mode : {"json", "draw", "list", "legacy-library", "document"}) modes += line.has(mode) ? 1 : 0;
    if (modes > 1) return line.refused("give one of --json, --draw, --list, --legacy-library and --document");
    if (!line.has("document"))
        for (const char* option : {"movie-version", "size", "rate"})
            if (line.has(option)) return line.refused(std::string("--") + option + " goes with --document");
    auto wordsAre = [&](std::size_t count, const char* what) {
        if (words.size() == count) return 0;
        return line.refused(std::string("give ") + what);
    };
    if (line.has("list")) {
        if (int refused = wordsAre(0, "nothing after --list")) return refused;
        for (const std::string& name : DwzWrittenSceneNames()) std::printf("%s\n", name.c_str());
        return 0;
    }
    if (const auto scene = line.value("draw")) {
        if (int refused = wordsAre(1, "the folder to draw into")) return refused;
        return DrawFrames(scene->c_str(), words[0].c_str());
    }
    std::vector<uint8_t> bytes;
    std::string output;
    if (const auto json = line.value("json")) {
        if (int refused = wordsAre(1, "the movie to write")) return refused;
        const char* path = json->c_str();
        std::error_code looked;
        if (!std::filesystem::exists(path, looked)) {
            std::fprintf(stderr, "dwzmake: %s: no such file\n", path);
            return 2;
        }
        std::ifstream in(path, std::ios::binary);
        if (!in || std::filesystem::is_directory(path, looked)) {
            std::fprintf(stderr, "dwzmake: cannot read %s\n", path);
            return 2;
        }
        std::string text((std::istreambuf_iterator<char>(in)), {});
        std::string error;
        bytes = DwzFromJson(text, &error);
        if (bytes.empty()) {
            std::fprintf(stderr, "dwzmake: %s: %s\n", path, error.c_str());
            return 2;
        }
        output = words[0];
    } else if (const auto document = line.value("document")) {
        if (int refused = wordsAre(2, "the class and the movie to write")) return refused;
        DocumentOptions options;
        std::string error;
        if (!ParseDocumentOptions(line.value("movie-version"), line.value("size"), line.value("rate"), &options,
                                  &error)) {
            std::fprintf(stderr, "dwzmake: %s\n", error.c_str());
            return 2;
        }
        std::ifstream in(*document, std::ios::binary);
        const std::vector<uint8_t> abc((std::istreambuf_iterator<char>(in)), {});
        if (abc.empty()) {
            std::fprintf(stderr, "dwzmake: cannot read %s\n", document->c_str());
            return 2;
        }
        // A movie whose document class its code does not define would play nothing.
        std::vector<std::string> classes;
        if (!DefinedClasses(abc, &classes, &error)) {
            std::fprintf(stderr, "dwzmake: %s is not an ABC file: %s\n", document->c_str(), error.c_str());
            return 2;
        }
        if (std::find(classes.begin(), classes.end(), words[0]) == classes.end()) {
            std::string defined;
            for (const std::string& name : classes) defined += (defined.empty() ? "" : ", ") + name;
            std::fprintf(stderr, "dwzmake: %s defines no class %s (%s)\n", document->c_str(), words[0].c_str(),
                         defined.empty() ? "it defines no class" : ("it defines " + defined).c_str());
            return 1;
        }
        bytes = DocumentMovie(abc, words[0], options);
        output = words[1];
    } else if (line.has("legacy-library")) {
        if (int refused = wordsAre(1, "the movie to write")) return refused;
        std::string error;
        bytes = MakeLegacyLibraryMovie(&error);
        if (bytes.empty()) {
            std::fprintf(stderr, "dwzmake: the legacy library does not assemble: %s\n", error.c_str());
            return 2;
        }
        output = words[0];
    } else {
        if (int refused = wordsAre(2, "a scene and the movie to write")) return refused;
        bytes = MakeDwzScene(words[0].c_str(), line.has("compressed"));
        if (bytes.empty()) {
            std::fprintf(stderr, "dwzmake: no scene named %s\n", words[0].c_str());
            return 2;
        }
        output = words[1];
    }
    FILE* out = std::fopen(output.c_str(), "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "dwzmake: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
