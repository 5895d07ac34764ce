#include "core/AdminSettings.h"

#include "core/SettingsHost.h"

AdminSettings::AdminSettings()
    : settingsHost(kDefaultSettingsHost), settingsPanelUrl(SettingsPanelUrl(kDefaultSettingsHost)),
      settingsBaseUrl(SettingsBaseUrl(kDefaultSettingsHost)) {}

void AdminSettings::Reset() { *this = AdminSettings(); }
