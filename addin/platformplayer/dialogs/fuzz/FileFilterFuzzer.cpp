// Any script file filters (newline-separated entries, as content passes them): the parser and the
// panel's type list keep to their pieces' bounds, and the saved path to its length.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platformplayer/dialogs/FileDialogs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> filters;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find('\n', start);
        filters.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::optional<std::vector<std::string>> types;
    FileTypeParser::AddExtension(&types, &filters);
    ZV_MacCocoaFileDialogManager manager;
    manager.setTypesToEnable(types ? &*types : nullptr);
    if (manager.types())
        for (const std::string& type : *manager.types())
            if (type.empty() || type.size() > 255 || type.find('*') != std::string::npos) __builtin_trap();
    const std::string saved = SaveResultPath(text, filters.empty() ? std::string() : "." + filters.back());
    if (saved.size() > 248 && saved.size() > text.size()) __builtin_trap();
    return 0;
}
