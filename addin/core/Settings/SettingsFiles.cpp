#include "core/Settings/SettingsFiles.h"

#include <cstring>
#include <mutex>

#include "core/CoreFileSystem.h"
#include "core/Settings/AdminConfigKeys.h"
#include "core/Settings/AdminSettings.h"
#include "core/Settings/ConfigFileReader.h"
#include "core/Settings/SupportFileVerifier.h"
#include "core/Settings/SupportHost.h"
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

// Applies the support keys of text and keeps it as the support text.
void AcceptSupportText(AdminSettings& settings, const std::string& text) {
    ScanConfigEntries(text.c_str(), text.size(),
                      [&](const char* entry) { ApplySupportEntry(settings, entry, text.c_str() + text.size()); });
    settings.supportText = text;
    settings.supportTextSet = true;
}

// The verifier is made on first use, from a root of its own, and kept until the last player
// goes (ReleaseSupportVerifier).
std::mutex g_verifierLock;
SupportFileVerifier* g_verifier = nullptr;

SupportFileVerifier* Verifier() {
    if (g_verifier != nullptr) return g_verifier;
    SupportHostRoot* root = nullptr;
    if (SupportHostRoot::Create(&root) != kSupportHostOk) return nullptr;
    g_verifier = new SupportFileVerifier(root);
    SupportHostRoot::Release(root);
    return g_verifier;
}

// Hands the verifier host services over settings and the folder; the accepted text, if any, is
// left in settings.supportReport.
int32_t RunSupportCheck(CoreFileSystem& fs, const ZorvelFileString& folder, AdminSettings& settings) {
    std::lock_guard<std::mutex> hold(g_verifierLock);
    SupportFileVerifier* verifier = Verifier();
    SupportCheckOperation check = nullptr;
    if (verifier == nullptr || verifier->Query(kSupportQueryCheck, &check) != kSupportHostOk)
        return kSupportCheckNotStarted;
    SupportHostRoot* root = nullptr;
    if (SupportHostRoot::Create(&root) != kSupportHostOk) return kSupportCheckNotStarted;
    int32_t result = kSupportCheckNotStarted;
    void* plain = nullptr;
    if (SupportHostRoot::Query(root, kSupportQueryPlainAllocator, &plain) == kSupportHostOk) {
        auto* allocator = static_cast<SupportHostAllocator*>(plain);
        SupportHostServices* services = nullptr;
        if (SupportHostServices::Create(allocator, &settings, &fs, &services) == kSupportHostOk) {
            const char* base = folder.GetUTF8();
            services->ops->setBasePath(services, base != nullptr ? base : "");
            result = check(verifier, services);
            services->ops->release(services);
        }
        allocator->ops->release(allocator);
    }
    SupportHostRoot::Release(root);
    return result;
}

}  // namespace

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
    int32_t result = kSupportCheckNotStarted;
    zvm::systemFreeIfNotNull(settings.supportReport);
    settings.supportReport = nullptr;
    if (hasSignature) result = RunSupportCheck(fs, folder, settings);
    if (settings.supportReport != nullptr) {
        char* accepted = settings.supportReport;
        settings.supportReport = nullptr;
        AcceptSupportText(settings, accepted);
        zvm::systemFree(accepted);
    }
    if (!settings.supportTextSet) {
        PlayerTrace("**********Sig file validation failed*************\n");
        if (hasConfig) {
            uint32_t size = 0;
            char* raw = fs.ReadWholeFile(config, &size);
            if (raw != nullptr) {
                AcceptSupportText(settings, std::string(raw, strnlen(raw, size)));
                zvm::systemFree(raw);
            }
        }
        if (!hasConfig) status |= kStatusNoSupportFile;
        if (!hasSignature) status |= kStatusNoSignature;
        if (hasConfig && hasSignature)
            status = result == kSupportCheckDone ? kStatusVerifyFailed : kStatusVerifyNotStarted;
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

void ReleaseSupportVerifier() {
    std::lock_guard<std::mutex> hold(g_verifierLock);
    delete g_verifier;
    g_verifier = nullptr;
}
