// Bytes another application put on the clipboard: read as a reference record and as a target
// list turned into format names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/osx/clipboard/ClipboardFormats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 4) {
        const uint32_t pid = (uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) | (uint32_t{data[2]} << 8) | data[3];
        (void)clipboard::ReadReferenceRecord(data + 4, size - 4, pid);
    }
    (void)clipboard::ReadReferenceRecord(data, size, 0);
    std::vector<std::string> targets;
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            targets.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    targets.push_back(current);
    for (const std::string& format : clipboard::FormatsOfTargets(targets)) (void)clipboard::TargetOfFormat(format);
    return 0;
}
