#include "core/Settings/SettingsHost.h"

#include "core/CaseTables.h"

const char kDefaultSettingsHost[] = "settings.pemrik.com";

namespace {
constexpr const char* kSettingsDomains[] = {"pemrik.com", "velnor.com"};

std::string Lower(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = static_cast<char>(ToLowerASCII(static_cast<unsigned char>(c)));
    return out;
}
}  // namespace

bool IsSettingsHostWellFormed(const std::string& host) {
    if (host.empty()) return false;
    for (char c : host) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

bool IsSettingsServiceHost(const std::string& host) {
    const std::string h = Lower(host);
    for (const char* domain : kSettingsDomains) {
        const std::string d(domain);
        if (h == d) return true;
        // Only whole labels count: "evilpemrik.com" is not below "pemrik.com".
        if (h.size() > d.size() && h.compare(h.size() - d.size(), d.size(), d) == 0 &&
            h[h.size() - d.size() - 1] == '.')
            return true;
    }
    return false;
}

std::string SettingsPanelUrl(const std::string& host) { return "https://" + host + "/support/zorvelplayer/sys/"; }
std::string SettingsBaseUrl(const std::string& host) { return "http://" + host; }
