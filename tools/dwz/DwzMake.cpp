// dwzmake <scene> <out.dwz> [--compressed] | --json <scene.json> <out.dwz> | --draw <scene> <dir> | --list |
// --legacy-library <out.dwz> | --document <file.abc> <Class> <out.dwz>: writes one of the scenes tests commit, a
// movie described in JSON (DwzJson.h), a scene's frames as cairo draws them (<dir>/<scene>-<frame>.png), the
// legacy engine's library movie (DwzLegacyLibrary.h), which the engine's build embeds, or a one-frame script
// movie of an ABC file whose main timeline is an instance of the class.
#include <algorithm>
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

constexpr int32_t kDocumentVersion = 12;
constexpr int32_t kDocumentStageTwips = 1600;
constexpr uint16_t kDocumentRate = 10 << 8;

// The ABC block and the class-binding tag that names the main timeline's class (character 0).
std::vector<uint8_t> DocumentMovie(const std::vector<uint8_t>& abc, const std::string& className) {
    DwzWriter writer(kDocumentVersion, SRECT{0, kDocumentStageTwips, 0, kDocumentStageTwips}, kDocumentRate);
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
    } else if (argc == 5 && std::strcmp(argv[1], "--document") == 0) {
        std::ifstream in(argv[2], std::ios::binary);
        const std::vector<uint8_t> abc((std::istreambuf_iterator<char>(in)), {});
        if (abc.empty()) {
            std::fprintf(stderr, "dwzmake: cannot read %s\n", argv[2]);
            return 2;
        }
        bytes = DocumentMovie(abc, argv[3]);
        argv[2] = argv[4];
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
                             "--document <file.abc> <Class> <out.dwz>\n");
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
