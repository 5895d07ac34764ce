// dwzmake <scene> <out.dwz> [--compressed] | --json <scene.json> <out.dwz> | --draw <scene> <dir> | --list |
// --legacy-library <out.dwz> | --document <file.abc> <Class> <out.dwz> [--version N] [--size WxH] [--rate N]:
// writes one of the scenes tests commit, a movie described in JSON (DwzJson.h), a scene's frames as cairo
// draws them (<dir>/<scene>-<frame>.png), the legacy engine's library movie (DwzLegacyLibrary.h), which the
// engine's build embeds, or a one-frame script movie of an ABC file whose main timeline is an instance of
// the class (version 12, 80 x 80 pixels, 10 frames a second unless its options say otherwise).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "dwz/DwzJson.h"
#include "dwz/DwzLegacyLibrary.h"
#include "dwz/DwzSceneDrawing.h"
#include "core/splay/DwzTags.h"
#include "dwz/DwzScenes.h"
#include "dwz/DwzWriter.h"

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

// "--version N", "--size WxH" and "--rate N" after the document's three arguments.
bool ParseDocumentOptions(int argc, char** argv, int first, DocumentOptions* options, std::string* error) {
    for (int i = first; i < argc; i += 2) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            *error = option + " needs a value";
            return false;
        }
        const std::string value = argv[i + 1];
        if (option == "--version") {
            if (!ParseInt(value, 1, kMaxVersion, &options->version)) {
                *error = "--version takes a number from 1 to " + std::to_string(kMaxVersion) + ", not " + value;
                return false;
            }
        } else if (option == "--size") {
            const size_t x = value.find('x');
            if (x == std::string::npos || !ParseInt(value.substr(0, x), 1, kMaxStagePixels, &options->width) ||
                !ParseInt(value.substr(x + 1), 1, kMaxStagePixels, &options->height)) {
                *error = "--size takes WIDTHxHEIGHT in pixels, each from 1 to " + std::to_string(kMaxStagePixels) +
                         ", not " + value;
                return false;
            }
        } else if (option == "--rate") {
            char* end = nullptr;
            const double rate = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != 0 || !(rate > 0) || rate > kMaxRate) {
                *error = "--rate takes frames a second above 0 and at most " + std::to_string(int(kMaxRate)) +
                         ", not " + value;
                return false;
            }
            options->rate = rate;
        } else {
            *error = "no option " + option + " for --document";
            return false;
        }
    }
    return true;
}

// The ABC block and the class-binding tag that names the main timeline's class (character 0).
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
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const std::string& name : DwzWrittenSceneNames()) std::printf("%s\n", name.c_str());
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--draw") == 0) return DrawFrames(argv[2], argv[3]);
    std::vector<uint8_t> bytes;
    if (argc == 4 && std::strcmp(argv[1], "--json") == 0) {
        std::error_code looked;
        if (!std::filesystem::exists(argv[2], looked)) {
            std::fprintf(stderr, "dwzmake: %s: no such file\n", argv[2]);
            return 2;
        }
        std::ifstream in(argv[2], std::ios::binary);
        if (!in || std::filesystem::is_directory(argv[2], looked)) {
            std::fprintf(stderr, "dwzmake: cannot read %s\n", argv[2]);
            return 2;
        }
        std::string text((std::istreambuf_iterator<char>(in)), {});
        std::string error;
        bytes = DwzFromJson(text, &error);
        if (bytes.empty()) {
            std::fprintf(stderr, "dwzmake: %s: %s\n", argv[2], error.c_str());
            return 2;
        }
        argv[2] = argv[3];
    } else if (argc >= 5 && std::strcmp(argv[1], "--document") == 0) {
        DocumentOptions options;
        std::string error;
        if (!ParseDocumentOptions(argc, argv, 5, &options, &error)) {
            std::fprintf(stderr, "dwzmake: %s\n", error.c_str());
            return 2;
        }
        std::ifstream in(argv[2], std::ios::binary);
        const std::vector<uint8_t> abc((std::istreambuf_iterator<char>(in)), {});
        if (abc.empty()) {
            std::fprintf(stderr, "dwzmake: cannot read %s\n", argv[2]);
            return 2;
        }
        bytes = DocumentMovie(abc, argv[3], options);
        argv[2] = argv[4];
        argc = 3;
    } else if (argc == 3 && std::strcmp(argv[1], "--legacy-library") == 0) {
        std::string error;
        bytes = MakeLegacyLibraryMovie(&error);
        if (bytes.empty()) {
            std::fprintf(stderr, "dwzmake: the legacy library does not assemble: %s\n", error.c_str());
            return 2;
        }
    }
    bool compressed = bytes.empty() && argc == 4 && std::strcmp(argv[3], "--compressed") == 0;
    if (bytes.empty() && argc != 3 && !compressed) {
        std::fprintf(stderr, "usage: dwzmake <scene> <out.dwz> [--compressed] | --json <scene.json> <out.dwz> | "
                             "--draw <scene> <dir> | --list | --legacy-library <out.dwz> | "
                             "--document <file.abc> <Class> <out.dwz> [--version N] [--size WxH] [--rate N]\n");
        return 2;
    }
    if (bytes.empty()) bytes = MakeDwzScene(argv[1], compressed);
    if (bytes.empty()) {
        std::fprintf(stderr, "dwzmake: no scene named %s\n", argv[1]);
        return 2;
    }
    FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "dwzmake: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
