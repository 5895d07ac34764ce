// dwzmake <scene> <out.dwz> [--compressed] | --json <scene.json> <out.dwz> | --list: writes one of the
// scenes tests commit, or a movie described in JSON (DwzJson.h).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "dwz/DwzJson.h"
#include "dwz/DwzScenes.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const std::string& name : DwzSceneNames()) std::printf("%s\n", name.c_str());
        return 0;
    }
    std::vector<uint8_t> bytes;
    if (argc == 4 && std::strcmp(argv[1], "--json") == 0) {
        std::ifstream in(argv[2], std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        std::string error;
        bytes = DwzFromJson(text, &error);
        if (bytes.empty()) {
            std::fprintf(stderr, "dwzmake: %s: %s\n", argv[2], error.c_str());
            return 2;
        }
        argv[2] = argv[3];
    }
    bool compressed = bytes.empty() && argc == 4 && std::strcmp(argv[3], "--compressed") == 0;
    if (bytes.empty() && argc != 3 && !compressed) {
        std::fprintf(stderr, "usage: dwzmake <scene> <out.dwz> [--compressed] | --json <scene.json> <out.dwz> | --list\n");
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
