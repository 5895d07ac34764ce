#include <cstring>
#include <string>

#include "core/PlayerHost/CoreGlobals.h"
#include "core/PlayerHost/PlatformHook.h"
#include "core/Settings/SettingsFiles.h"
#include "core/StringRoutines.h"
#include "platform/PlayerTrace.h"

namespace {

bool InList(const SettingsList& list, const char* host) {
    if (host == nullptr) return false;
    for (const std::string& entry : list) {
        if (StrEqualNoCase(entry.c_str(), host)) return true;
    }
    return false;
}

}  // namespace

bool CoreGlobals::IsFileUploadEnabledDomain(const char* host) const {
    return InList(m_settings.fileUploadEnabledDomains, host);
}
bool CoreGlobals::IsFileDownloadEnabledDomain(const char* host) const {
    return InList(m_settings.fileDownloadEnabledDomains, host);
}
bool CoreGlobals::IsAVHardwareEnabledDomain(const char* host) const {
    return InList(m_settings.avHardwareEnabledDomains, host);
}
bool CoreGlobals::IsScreenShareEnabledDomain(const char* host) const {
    return InList(m_settings.screenShareEnabledDomains, host);
}

bool CoreGlobals::IsProductDisabled(const char* product) const {
    if (product == nullptr) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    const std::string& all = m_settings.productDisabled;
    size_t start = 0;
    while (start <= all.size()) {
        const size_t comma = all.find(',', start);
        const std::string entry = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (entry == product) return true;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return false;
}

char* CoreGlobals::GetProductDownloadUrl(const char* product) const {
    if (product == nullptr) return nullptr;
    const std::string& all = m_settings.productDownloadBaseUrl;
    for (const std::string& name : {std::string(product), std::string("default")}) {
        const std::string tag = "[" + name + "]";
        for (size_t at = all.find('['); at != std::string::npos; at = all.find('[', at + 1)) {
            if (all.size() - at < tag.size() || StrCompareNoCaseN(all.c_str() + at, tag.c_str(), tag.size()) != 0)
                continue;
            const size_t from = at + tag.size();
            const size_t to = all.find('[', from);
            return StrDup(all.substr(from, to == std::string::npos ? std::string::npos : to - from).c_str());
        }
    }
    return nullptr;
}

bool CoreGlobals::ReadAdminConfig(CoreFileSystem& fs, const ZorvelFileString& folder, const char* fileName) {
    return ::ReadAdminConfig(fs, folder, m_settings, fileName);
}

bool CoreGlobals::ReadOemConfig(CoreFileSystem& fs, const ZorvelFileString& folder) {
    return ::ReadOemConfig(fs, folder, m_settings, [this](const char* entry, const char* text, size_t length) {
        if (m_hook != nullptr) m_hook->ReadOemProperty(entry, text, length);
    });
}

bool CoreGlobals::ReadSupportConfig(CoreFileSystem& fs, const ZorvelFileString& folder) {
    return ::ReadSupportConfig(fs, folder, m_settings, &m_supportReport);
}
