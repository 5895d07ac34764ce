#include "platform/osx/clipboard/ClipboardFormats.h"

#include <algorithm>
#include <cstring>

namespace clipboard {
namespace {

struct FlavorRow {
    const char* flavor;
    const char* target;
};

// Search order everywhere: the first matching row wins. The X11 targets stand for the system's
// pasteboard types: the image, link and file-list targets that X11 programs offer.
constexpr FlavorRow kFlavors[] = {
    {"vex:text", "UTF8_STRING"}, {"vex:html", "text/html"},     {"vex:rtf", "text/rtf"},
    {"vex:bitmap", "image/png"}, {"vex:url", "text/x-moz-url"}, {"vex:file list", "text/uri-list"},
};

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

std::string TargetOfFormat(const std::string& format) {
    for (const FlavorRow& row : kFlavors) {
        if (format == row.flavor) return row.target;
    }
    return format;
}

std::optional<std::string> FlavorOfTarget(const std::string& target) {
    if (StartsWith(target, kReferencePrefix)) return target.substr(std::strlen(kReferencePrefix));
    if (StartsWith(target, kSerializationPrefix)) return target.substr(std::strlen(kSerializationPrefix));
    for (const FlavorRow& row : kFlavors) {
        if (target == row.target) return std::string(row.flavor);
    }
    return std::nullopt;
}

std::vector<std::string> FormatsOfTargets(const std::vector<std::string>& targets) {
    std::vector<std::string> formats;
    for (const std::string& target : targets) {
        std::optional<std::string> flavor = FlavorOfTarget(target);
        if (!flavor || std::find(formats.begin(), formats.end(), *flavor) != formats.end()) continue;
        formats.push_back(*flavor);
    }
    return formats;
}

std::vector<uint8_t> MakeReferenceRecord(uint32_t pid, uint64_t key) {
    std::vector<uint8_t> record(kReferenceRecordSize, 0);
    for (int i = 0; i < 4; ++i) record[i] = static_cast<uint8_t>(pid >> (24 - 8 * i));
    for (int i = 0; i < 8; ++i) record[8 + i] = static_cast<uint8_t>(key >> (8 * i));
    return record;
}

std::optional<uint64_t> ReadReferenceRecord(const uint8_t* data, size_t size, uint32_t pid) {
    if (data == nullptr || size != kReferenceRecordSize) return std::nullopt;
    uint32_t writer = 0;
    for (int i = 0; i < 4; ++i) writer = (writer << 8) | data[i];
    if (writer != pid) return std::nullopt;
    uint64_t key = 0;
    for (int i = 7; i >= 0; --i) key = (key << 8) | data[8 + i];
    return key;
}

}  // namespace clipboard
