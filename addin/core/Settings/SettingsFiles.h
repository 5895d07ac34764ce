#pragma once

#include <functional>
#include <string>

#include "core/ZorvelFileString.h"

struct AdminSettings;
class CoreFileSystem;

constexpr char kAdminConfigFile[] = "tqs.cfg";
constexpr char kAppConfigFile[] = "velnorquenthaddin.cfg";
constexpr char kOemConfigFile[] = "oem.cfg";

// Reads fileName (default tqs.cfg) in folder with the administrator keys; false when the folder
// is empty or the file cannot be read.
bool ReadAdminConfig(CoreFileSystem& fs, const ZorvelFileString& folder, AdminSettings& settings,
                     const char* fileName = nullptr);
// oem.cfg; entries of no OEM key go to other.
bool ReadOemConfig(CoreFileSystem& fs, const ZorvelFileString& folder, AdminSettings& settings,
                   const std::function<void(const char* entry, const char* text, size_t length)>& other);
// ss.cfg with its signature; builds the support report. True when there was support text.
bool ReadSupportConfig(CoreFileSystem& fs, const ZorvelFileString& folder, AdminSettings& settings,
                       std::string* report);
// Drops the support-file verifier the first check made; the next check makes a new one.
void ReleaseSupportVerifier();
// The generic reader: handler(context, entry, text, length) for every entry.
bool ReadConfigFile(
    CoreFileSystem& fs, const ZorvelFileString& path,
    const std::function<void(void* context, const char* entry, const char* text, size_t length)>& handler,
    void* context);
