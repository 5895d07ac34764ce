#include "platform/osx/Mac/camera/CameraNames.h"

#include <algorithm>
#include <cctype>

#include "core/camera/CoreCamera.h"
#include "platform/osx/Mac/camera/PlatformCameraManager.h"

namespace {

constexpr int32_t kMaxDevices = 9999;
constexpr size_t kMaxIdentifierDigits = 4;

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The number an identifier names when it is written canonically in decimal; -1 otherwise.
int32_t CanonicalIndex(const std::string& id) {
    if (id.empty() || id.size() > kMaxIdentifierDigits || (id.size() > 1 && id[0] == '0')) return -1;
    if (!std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) return -1;
    return std::stoi(id);
}

}  // namespace

std::string DefaultCameraName(PlatformCameraManager& manager, std::string* defaultCamera) {
    const std::string stored = defaultCamera != nullptr ? *defaultCamera : std::string();
    for (int32_t i = 0; i < kMaxDevices; ++i) {
        const std::string id = std::to_string(i);
        CoreCamera* core = manager.FindCamera(id.c_str());
        if (core == nullptr || core->device() == nullptr || core->IsScreen()) break;
        const std::string name = core->device()->GetName();
        if (!stored.empty()) {
            if (name == stored) return id;
            continue;
        }
        const std::string lower = Lower(name);
        if (lower.find("vfw") == std::string::npos && lower.find("ati") == std::string::npos) {
            if (defaultCamera != nullptr) *defaultCamera = name;
            return id;
        }
    }
    return "0";
}

std::vector<std::optional<std::string>> CameraNames(PlatformCameraManager& manager) {
    std::vector<std::optional<std::string>> names;
    for (PlatformCamera* camera : manager.Cameras()) {
        const int32_t index = CanonicalIndex(camera->coreCamera()->name());
        if (index < 0) continue;
        if (names.size() <= static_cast<size_t>(index)) names.resize(static_cast<size_t>(index) + 1);
        names[static_cast<size_t>(index)] = camera->GetName();
    }
    return names;
}
