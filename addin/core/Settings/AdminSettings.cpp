#include "core/Settings/AdminSettings.h"

#include "core/Settings/SettingsHost.h"

AdminSettings::AdminSettings()
    : settingsHost(kDefaultSettingsHost), settingsPanelUrl(SettingsPanelUrl(kDefaultSettingsHost)),
      settingsBaseUrl(SettingsBaseUrl(kDefaultSettingsHost)) {}

void AdminSettings::Reset() { *this = AdminSettings(); }
