#include "CorpusProgram.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

std::vector<CorpusProgram> loadCorpus() {
    std::vector<CorpusProgram> out;
    for (const auto& entry : std::filesystem::directory_iterator(ZSC_PROGRAMS_DIR)) {
        if (entry.path().extension() != ".zs") continue;
        std::filesystem::path expected = entry.path();
        expected.replace_extension(".out");
        out.push_back({entry.path().stem().string(), readFile(entry.path()), readFile(expected)});
    }
    std::sort(out.begin(), out.end(), [](const CorpusProgram& a, const CorpusProgram& b) { return a.name < b.name; });
    return out;
}
