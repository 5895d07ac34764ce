#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

class MacBundle;

// Where system frameworks are looked up (on Linux, a folder of bundles in the same layout).
constexpr char kSystemFrameworksFolder[] = "/System/Library/Frameworks/";
constexpr int32_t kFrameworkLoadFailed = -4960;
constexpr int32_t kDefaultDoubleClickMs = 480;

// Loads the framework bundle "<frameworks folder><name>" and its executable: 0 and the bundle, or
// kFrameworkLoadFailed and null.
int32_t LoadFrameworkBundle(const char* name, std::unique_ptr<MacBundle>* outBundle);
// The user's double-click interval in milliseconds: gtk-double-click-time of the [Settings] group
// in $XDG_CONFIG_HOME/gtk-3.0/settings.ini (~/.config without the variable), the desktop's own
// preference file; kDefaultDoubleClickMs without the file or the value.
int32_t GetDoubleClickThresholdMs();
// The interval that settings file text sets, or none.
std::optional<int32_t> ParseDoubleClickSetting(std::string_view text);
// Whether path lies on one of the mounted volumes (a mount point with '/' appended starts it).
bool IsOnMountedVolume(const char* path);
