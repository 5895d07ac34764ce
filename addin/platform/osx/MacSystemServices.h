#pragma once

#include <cstdint>
#include <memory>

class MacBundle;

// Where system frameworks are looked up (on Linux, a folder of bundles in the same layout).
constexpr char kSystemFrameworksFolder[] = "/System/Library/Frameworks/";
constexpr int32_t kFrameworkLoadFailed = -4960;
constexpr int32_t kDefaultDoubleClickMs = 480;

// Loads the framework bundle "<frameworks folder><name>" and its executable: 0 and the bundle, or
// kFrameworkLoadFailed and null.
int32_t LoadFrameworkBundle(const char* name, std::unique_ptr<MacBundle>* outBundle);
// The double-click interval; Linux keeps no such user setting for us, so the default.
int32_t GetDoubleClickThresholdMs();
// Whether path lies on one of the mounted volumes (a mount point with '/' appended starts it).
bool IsOnMountedVolume(const char* path);
