#include "platform/osx/MacSystemServices.h"

#include <mntent.h>
#include <stdio.h>

#include <cstring>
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

int32_t GetDoubleClickThresholdMs() { return kDefaultDoubleClickMs; }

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
