// dwzmake <scene> <out.dwz> [--compressed] | --list: writes one of the scenes tests commit.
#include <cstdio>
#include <cstring>
#include <string>

#include "dwz/DwzScenes.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const std::string& name : DwzSceneNames()) std::printf("%s\n", name.c_str());
        return 0;
    }
    bool compressed = argc == 4 && std::strcmp(argv[3], "--compressed") == 0;
    if (argc != 3 && !compressed) {
        std::fprintf(stderr, "usage: dwzmake <scene> <out.dwz> [--compressed] | --list\n");
        return 2;
    }
    std::vector<uint8_t> bytes = MakeDwzScene(argv[1], compressed);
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
