#pragma once

#include <string>

// The maker's settings service: its default host and the domains a configured host may use.
extern const char kDefaultSettingsHost[];
// True when host is made of letters, digits, '-' and '.' only.
bool IsSettingsHostWellFormed(const std::string& host);
// True when host is one of the settings-service domains or lies below one of them.
bool IsSettingsServiceHost(const std::string& host);
std::string SettingsPanelUrl(const std::string& host);
std::string SettingsBaseUrl(const std::string& host);
