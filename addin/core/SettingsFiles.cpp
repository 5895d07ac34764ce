#include "core/SettingsFiles.h"

#include <cstring>

#include "core/AdminConfigKeys.h"
#include "core/AdminSettings.h"
#include "core/ConfigFileReader.h"
#include "core/CoreFileSystem.h"
#include "core/SupportFileVerifier.h"
#include "core/SupportHost.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/SystemAlloc.h"

namespace {

constexpr char kSupportFile[] = "ss.cfg";
constexpr char kSignatureFile[] = "ss.sgn";
constexpr int kStatusNoSupportFile = 1;
constexpr int kStatusNoSignature = 2;
constexpr int kStatusVerifyFailed = 8;
constexpr int kStatusVerifyNotStarted = 12;

ZorvelFileString InFolder(const ZorvelFileString& folder, const char* name) {
    ZorvelFileString path(folder);
    path.AppendComponent(name);
    return path;
}

// Reads a settings file as UTF-8 text and hands every entry to apply.
bool ReadEntries(CoreFileSystem& fs, const ZorvelFileString& path,
                 const std::function<void(const char* entry, const char* text, size_t length)>& apply) {
    uint32_t size = 0;
    char* text = fs.ReadTextFile(path, &size);
    if (text == nullptr) return false;
    const size_t length = std::strlen(text);
    ScanConfigEntries(text, length, [&](const char* entry) { apply(entry, text, length); });
    zvm::systemFree(text);
    return true;
}

}  // namespace

bool SupportHost::ReadFile(const char* name, std::string* bytes) {
    uint32_t size = 0;
    char* data = m_fileSystem.ReadWholeFile(InFolder(ZorvelFileString(m_folder.c_str()), name), &size);
    if (data == nullptr) return false;
    bytes->assign(data, size);
    zvm::systemFree(data);
    return true;
}

void SupportHost::AcceptSupportText(const std::string& text) {
    ScanConfigEntries(text.c_str(), text.size(),
                      [&](const char* entry) { ApplySupportEntry(m_settings, entry, text.c_str() + text.size()); });
    m_settings.supportText = text;
    m_settings.supportTextSet = true;
}

bool ReadAdminConfig(CoreFileSystem& fs, const ZorvelFileString& folder, AdminSettings& settings,
                     const char* fileName) {
    if (folder.IsEmpty()) return false;
    return ReadEntries(
        fs, InFolder(folder, fileName != nullptr ? fileName : kAdminConfigFile),
        [&](const char* entry, const char* text, size_t length) { ApplyAdminEntry(settings, entry, text + length); });
}

bool ReadOemConfig(CoreFileSystem& fs, const ZorvelFileString& folder, AdminSettings& settings,
                   const std::function<void(const char* entry, const char* text, size_t length)>& other) {
    if (folder.IsEmpty()) return false;
    return ReadEntries(fs, InFolder(folder, kOemConfigFile), [&](const char* entry, const char* text, size_t length) {
        ApplyOemEntry(settings, entry, text + length, [&](const char* e) {
            if (other) other(e, text, length);
        });
    });
}

bool ReadSupportConfig(CoreFileSystem& fs, const ZorvelFileString& folder, AdminSettings& settings,
                       std::string* report) {
    report->clear();
    settings.supportText.clear();
    settings.supportTextSet = false;
    const ZorvelFileString config = InFolder(folder, kSupportFile);
    const ZorvelFileString signature = InFolder(folder, kSignatureFile);
    const bool hasConfig = !folder.IsEmpty() && fs.FileExists(config);
    const bool hasSignature = !folder.IsEmpty() && fs.FileExists(signature);

    int status = 0;
    SupportFileVerifier::Result result = SupportFileVerifier::kNotStarted;
    if (hasSignature) {
        SupportHost host(fs, folder.GetUTF8() != nullptr ? folder.GetUTF8() : "", settings);
        result = SupportFileVerifier().Verify(host);
    }
    if (result != SupportFileVerifier::kVerified || !settings.supportTextSet) {
        PlayerTrace("**********Sig file validation failed*************\n");
        if (hasConfig) {
            uint32_t size = 0;
            char* raw = fs.ReadWholeFile(config, &size);
            if (raw != nullptr) {
                SupportHost host(fs, "", settings);
                host.AcceptSupportText(std::string(raw, strnlen(raw, size)));
                zvm::systemFree(raw);
            }
        }
        if (!hasConfig) status |= kStatusNoSupportFile;
        if (!hasSignature) status |= kStatusNoSignature;
        if (hasConfig && hasSignature)
            status = result == SupportFileVerifier::kFailed ? kStatusVerifyFailed : kStatusVerifyNotStarted;
    }
    *report = "Status = " + std::to_string(status) + "\r\n";
    if (settings.extendedReport != 0) *report += "Is64Bit = 1\r\n";
    *report += settings.supportText;
    return settings.supportTextSet;
}

bool ReadConfigFile(
    CoreFileSystem& fs, const ZorvelFileString& path,
    const std::function<void(void* context, const char* entry, const char* text, size_t length)>& handler,
    void* context) {
    return ReadEntries(fs, path, [&](const char* entry, const char* text, size_t length) {
        if (handler) handler(context, entry, text, length);
    });
}
