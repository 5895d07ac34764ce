#include "core/OSInfo.h"

#include <sys/utsname.h>
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr int32_t kMajorWithoutParts = 10;
constexpr uint64_t kPartMask = 0xFFFF;
constexpr int kPackShiftMinor = 16;
constexpr int kPackShiftPatch = 32;
constexpr char kNoLanguage[] = "xu";
constexpr int kLanguageCacheSize = 10;  // nine characters and the NUL
constexpr uint32_t kTicksPerSecond = 60;
constexpr uint64_t kNanosPerTick = 1000000000ull / kTicksPerSecond;
constexpr int kCanonicalSize = 64;

constexpr const char* kSupported[] = {
    "en_gb", "zh-CN", "zh-TW", "pt_pt", "cs", "de", "en", "es", "fr", "it", "ja", "ko",
    "nl",    "pl",    "pt",    "ru",    "sv", "tr", "ar", "bg", "da", "el", "et", "fi",
    "he",    "hr",    "hu",    "lt",    "lv", "nb", "ro", "sk", "sl", "sr", "th", "uk",
};

struct PrefixCode {
    const char* prefix;
    const char* code;
};
constexpr PrefixCode kPrefixes[] = {
    {"zh-Hans", "zh-CN"}, {"en-GB", "en_gb"}, {"pt-PT", "pt_pt"}, {"zh-Hant", "zh-TW"}, {"nn", "nb"},
};
constexpr const char* kTwoLetter[] = {
    "ar", "bg", "cs", "da", "de", "el", "en", "es", "et", "fi", "fr", "he", "hr", "hu", "it", "ja",
    "ko", "lt", "lv", "nb", "nl", "pl", "pt", "ro", "ru", "sk", "sl", "sr", "sv", "th", "tr", "uk",
};

// POSIX names whose canonical form is not the plain language_REGION.
constexpr PrefixCode kCanonicalForms[] = {
    {"zh_CN", "zh-Hans_CN"}, {"zh_SG", "zh-Hans_SG"}, {"zh_TW", "zh-Hant_TW"},
    {"zh_HK", "zh-Hant_HK"}, {"en_GB", "en-GB"},      {"pt_PT", "pt-PT"},
};

int32_t ReadPart(const std::string& part) { return static_cast<int32_t>(std::strtol(part.c_str(), nullptr, 10)); }

std::once_flag g_languageOnce;
char g_language[kLanguageCacheSize] = {};

}  // namespace

void ParseProductVersion(const char* text, int32_t* major, int32_t* minor, int32_t* patch) {
    std::string parts[3];
    int count = 0;
    if (text != nullptr && *text != 0) {
        std::string all(text);
        size_t at = 0;
        while (count < 3) {
            const size_t dot = all.find('.', at);
            parts[count++] = all.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
            if (dot == std::string::npos) break;
            at = dot + 1;
        }
    }
    *major = count > 0 ? ReadPart(parts[0]) : kMajorWithoutParts;
    *minor = count > 1 ? ReadPart(parts[1]) : 0;
    *patch = count > 2 ? ReadPart(parts[2]) : 0;
}

void GetOSVersionParts(int32_t* major, int32_t* minor, int32_t* patch) {
    *major = *minor = *patch = 0;
    utsname name{};
    if (uname(&name) != 0) return;
    // The release begins "6.1.0-18-amd64": the numbers up to the first character that is
    // neither a digit nor a dot.
    std::string release(name.release);
    release = release.substr(0, release.find_first_not_of("0123456789."));
    ParseProductVersion(release.c_str(), major, minor, patch);
}

uint64_t PackOSVersion(int32_t major, int32_t minor, int32_t patch) {
    return (static_cast<uint64_t>(major) & kPartMask) | (static_cast<uint64_t>(minor) & kPartMask) << kPackShiftMinor |
           (static_cast<uint64_t>(patch) & kPartMask) << kPackShiftPatch;
}

uint64_t GetOSVersion() {
    int32_t major = 0, minor = 0, patch = 0;
    GetOSVersionParts(&major, &minor, &patch);
    return PackOSVersion(major, minor, patch);
}

const char* MapLocaleToLanguageCode(const char* identifier) {
    if (identifier == nullptr || std::strlen(identifier) <= 1) return kNoLanguage;
    for (const PrefixCode& p : kPrefixes)
        if (std::strncmp(identifier, p.prefix, std::strlen(p.prefix)) == 0) return p.code;
    for (const char* code : kTwoLetter)
        if (std::strncmp(identifier, code, 2) == 0) return code;
    return kNoLanguage;
}

void CanonicalLocaleIdentifier(const char* posixName, char* out, int outSize) {
    if (outSize <= 0) return;
    std::string name = posixName != nullptr ? posixName : "";
    name = name.substr(0, name.find_first_of(".@"));  // codeset and modifier go
    for (const PrefixCode& form : kCanonicalForms) {
        if (name == form.prefix) {
            name = form.code;
            break;
        }
    }
    std::strncpy(out, name.c_str(), static_cast<size_t>(outSize) - 1);
    out[outSize - 1] = 0;
}

const char* GetPreferredLanguage() {
    std::call_once(g_languageOnce, [] {
        std::string first;
        for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = std::getenv(variable);
            if (value == nullptr || *value == 0) continue;
            first = std::string(value).substr(0, std::string(value).find(':'));
            if (!first.empty()) break;
        }
        char canonical[kCanonicalSize];
        CanonicalLocaleIdentifier(first.c_str(), canonical, sizeof canonical);
        std::strncpy(g_language, MapLocaleToLanguageCode(canonical), kLanguageCacheSize - 1);
    });
    return g_language;
}

bool IsSupportedLanguage(const char* code) {
    if (code == nullptr) return false;
    for (const char* supported : kSupported)
        if (std::strcmp(code, supported) == 0) return true;
    return false;
}

uint32_t GetSystemTicks() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const uint64_t nanos = static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
    return static_cast<uint32_t>(nanos / kNanosPerTick);
}
