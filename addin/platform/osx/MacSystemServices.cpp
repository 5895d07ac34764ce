#include "platform/osx/MacSystemServices.h"

#include <mntent.h>
#include <stdio.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/osx/MacBundle.h"

int32_t LoadFrameworkBundle(const char* name, std::unique_ptr<MacBundle>* outBundle) {
    outBundle->reset();
    if (name == nullptr || *name == 0) return kFrameworkLoadFailed;
    std::unique_ptr<MacBundle> bundle = MacBundle::CreateWithPath(std::string(kSystemFrameworksFolder) + name);
    if (!bundle || !bundle->LoadExecutable()) return kFrameworkLoadFailed;
    *outBundle = std::move(bundle);
    return 0;
}

namespace {
constexpr char kDoubleClickKey[] = "gtk-double-click-time";
constexpr char kSettingsGroup[] = "[Settings]";
// A settings file is a few lines; a larger one is read no further.
constexpr std::streamsize kMaxSettingsBytes = 64 * 1024;

std::string_view Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A decimal count of milliseconds that fits in 32 bits.
std::optional<int32_t> Milliseconds(std::string_view text) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(value);
}
}  // namespace

std::optional<int32_t> ParseDoubleClickSetting(std::string_view text) {
    std::optional<int32_t> found;
    bool inSettings = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = Trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            inSettings = line == kSettingsGroup;
            continue;
        }
        const size_t equals = line.find('=');
        if (!inSettings || equals == std::string_view::npos || Trimmed(line.substr(0, equals)) != kDoubleClickKey)
            continue;
        // The last line of the key wins, as where the desktop reads it.
        if (std::optional<int32_t> value = Milliseconds(Trimmed(line.substr(equals + 1)))) found = value;
    }
    return found;
}

int32_t GetDoubleClickThresholdMs() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    std::string folder;
    if (config != nullptr && *config == '/') {
        folder = config;
    } else if (home != nullptr && *home != 0) {
        folder = std::string(home) + "/.config";
    } else {
        return kDefaultDoubleClickMs;
    }
    std::ifstream file(folder + "/gtk-3.0/settings.ini", std::ios::binary);
    if (!file) return kDefaultDoubleClickMs;
    std::string text(static_cast<size_t>(kMaxSettingsBytes), '\0');
    file.read(text.data(), kMaxSettingsBytes);
    text.resize(static_cast<size_t>(file.gcount()));
    return ParseDoubleClickSetting(text).value_or(kDefaultDoubleClickMs);
}

bool IsOnMountedVolume(const char* path) {
    if (path == nullptr) return false;
    FILE* mounts = setmntent("/proc/self/mounts", "r");
    if (mounts == nullptr) return false;
    bool found = false;
    mntent entry{};
    char buffer[4096];
    while (!found && getmntent_r(mounts, &entry, buffer, sizeof buffer) != nullptr) {
        std::string volume = entry.mnt_dir;
        if (volume.empty() || volume.back() != '/') volume += '/';
        found = std::strncmp(path, volume.c_str(), volume.size()) == 0;
    }
    endmntent(mounts);
    return found;
}
