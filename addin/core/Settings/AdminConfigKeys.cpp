#include "core/Settings/AdminConfigKeys.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>

#include "core/CaseTables.h"
#include "core/LogFileSettings.h"
#include "core/RuntimeLog.h"
#include "core/Settings/AdminSettings.h"
#include "core/Settings/ConfigFileReader.h"
#include "core/Settings/ProcessSettings.h"
#include "core/Settings/SettingsHost.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/GCHeap.h"

namespace {

constexpr int32_t kMillisPerSecond = 1000;
constexpr int32_t kMinRequestTimeoutSeconds = 1;
constexpr int32_t kMaxRequestTimeoutSeconds = 30;
constexpr int32_t kMaxLocalStorageLimit = 5;
constexpr int32_t kMaxPercent = 100;
constexpr int32_t kMaxScreenShareFps = 20;
constexpr int32_t kMaxCameraFps = 30;
constexpr int32_t kMaxKeyFrameFrequency = 3600;
constexpr int32_t kMaxJitSetting = 2;
constexpr uint32_t kPagesPerMegabyte = 256;
constexpr uint32_t kHeapLimitMask = 0xFFFFF;  // 20 bits of pages
constexpr const char* kLanguages[] = {"en", "cs", "de", "es", "fr",    "it",    "ja",    "ko", "nl",
                                      "pl", "pt", "ru", "sv", "tr",    "zh-CN", "zh-TW", "da", "pt_pt",
                                      "nb", "hu", "el", "fi", "en_gb", "ar",    "he",    "sk", "bg",
                                      "sl", "ro", "hr", "uk", "lv",    "lt",    "th",    "et", "sr"};

struct Entry {
    const char* entry;
    const char* end;
    size_t keyLength;
    std::string Value() const { return ConfigValueAfter(entry, keyLength, end); }
    bool Bool() const { return ParseConfigBool(Value()); }
    int32_t Int(bool* parsed = nullptr) const { return ParseConfigInt(Value(), parsed); }
    int32_t Clamped(int32_t low, int32_t high) const { return std::clamp(Int(), low, high); }
};

using Handler = void (*)(AdminSettings&, const Entry&);
struct Key {
    const char* name;
    Handler apply;
};

uint8_t TriFromBool(bool value, uint8_t yes) { return value ? yes : static_cast<uint8_t>(kTriNo); }

int32_t Milliseconds(int32_t seconds) {
    const int64_t ms = int64_t{seconds} * kMillisPerSecond;
    return static_cast<int32_t>(
        std::clamp<int64_t>(ms, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

uint16_t Small(int32_t v) {
    return static_cast<uint16_t>(std::clamp<int32_t>(v, 0, std::numeric_limits<uint16_t>::max()));
}

void SetSettingsHost(AdminSettings& s, const Entry& e) {
    const std::string host = e.Value();
    if (!IsSettingsHostWellFormed(host)) {
        PlayerTrace("Illegal SettingsHost characters in tqs.cfg!\n");
        return;
    }
    if (!IsSettingsServiceHost(host)) {
        PlayerTrace("Illegal SettingsHost domain in tqs.cfg!\n");
        return;
    }
    s.settingsHost = host;
    s.settingsPanelUrl = SettingsPanelUrl(host);
    s.settingsBaseUrl = SettingsBaseUrl(host);
}

void AppendProductDisabled(AdminSettings& s, const Entry& e) {
    std::string value = e.Value();
    for (char& c : value) c = static_cast<char>(ToLowerASCII(static_cast<unsigned char>(c)));
    if (!s.productDisabled.empty()) s.productDisabled += ",";
    s.productDisabled += value;
}

void AppendProductDownloadBaseUrl(AdminSettings& s, const Entry& e) {
    const std::string value = e.Value();
    s.productDownloadBaseUrl += value.find('[') == std::string::npos ? "[default]" + value : value;
}

void SetAs3Jit(AdminSettings& s, const Entry& e) {
    const int32_t v = e.Int();
    if (v > kMaxJitSetting || v < 0) ZORVEL_ASSERT_FAILED();
    s.as3JitCode = v == 0 ? 2 : v == 2 ? 1 : 0;
}

void SetLegacyDomainMatching(AdminSettings& s, const Entry& e) {
    const int32_t v = e.Int();
    if (v == 1)
        s.legacyDomainMatching = kTriLegacyYes;
    else if (v == 0)
        s.legacyDomainMatching = kTriNo;
}

void SetPlayerLogging(AdminSettings&, const Entry& e) {
    const int32_t v = e.Int();
    if (v != 0 && v != 1) return;
    ProcessLogSettings().playerLogging = v == 1;
    SetPlayerLoggingCategories(v == 1);
}

void SetNetworkRequestTimeout(AdminSettings& s, const Entry& e) {
    const int32_t v = e.Int();
    s.networkRequestTimeoutMs = Milliseconds(std::clamp(v, kMinRequestTimeoutSeconds, kMaxRequestTimeoutSeconds));
}

void SetDefaultLanguage(AdminSettings& s, const Entry& e) {
    const std::string value = e.Value();
    for (const char* language : kLanguages) {
        if (value == language) s.defaultLanguage = value;
    }
}

void SetMuteAccelerometer(AdminSettings& s, const Entry& e) {
    const int32_t v = e.Int();
    if (v == 0 || v == 1) s.muteAccelerometer = static_cast<uint8_t>(v);
}

#define QK_BOOL(member) [](AdminSettings& s, const Entry& e) { s.member = e.Bool(); }
#define QK_STRING(member) [](AdminSettings& s, const Entry& e) { s.member = e.Value(); }
#define QK_LIST(member) [](AdminSettings& s, const Entry& e) { s.member.push_front(e.Value()); }
#define QK_ENCODER_BOOL(member) [](AdminSettings&, const Entry& e) { ProcessEncoderSettings().member = e.Bool(); }
#define QK_ENCODER_CLAMP(member, low, high)                                                                            \
    [](AdminSettings&, const Entry& e) { ProcessEncoderSettings().member = e.Clamped(low, high); }

const Key kAdminKeys[] = {
    {"SettingsHost", SetSettingsHost},
    {"AVHardwareDisable", QK_BOOL(avHardwareDisable)},
    {"LocalFileReadDisable", QK_BOOL(localFileReadDisable)},
    {"AVHardwareEnabledDomain", QK_LIST(avHardwareEnabledDomains)},
    {"RTMFPP2PDisable", QK_BOOL(rtmfpP2PDisable)},
    {"RTMFPTURNProxy", QK_STRING(rtmfpTurnProxy)},
    {"RTMFPGroupsDisable", QK_BOOL(rtmfpGroupsDisable)},
    {"HLSSecurityRestrictionDisable", QK_BOOL(hlsSecurityRestrictionDisable)},
    {"MuteAccelerometer", SetMuteAccelerometer},
    {"DisableSockets", QK_BOOL(disableSockets)},
    {"EnableSocketsTo", QK_LIST(enableSocketsTo)},
    {"FileUploadDisable", QK_BOOL(fileUploadDisable)},
    {"FileDownloadDisable", QK_BOOL(fileDownloadDisable)},
    {"FileUploadEnabledDomain", QK_LIST(fileUploadEnabledDomains)},
    {"FileDownloadEnabledDomain", QK_LIST(fileDownloadEnabledDomains)},
    {"ScreenShareDisable", QK_BOOL(screenShareDisable)},
    {"ScreenShareEnabledDomain", QK_LIST(screenShareEnabledDomains)},
    {"LogAudioMessages", QK_BOOL(logAudioMessages)},
    {"UseEnhancedAudio", QK_BOOL(useEnhancedAudio)},
    {"NoAVProcessing", QK_BOOL(noAVProcessing)},
    {"AutoUpdateDisable", QK_BOOL(autoUpdateDisable)},
    {"AutoUpdateEnableForPreRelease", QK_BOOL(autoUpdateEnableForPreRelease)},
    {"AutoUpdateEnableForInternalSAU", QK_BOOL(autoUpdateEnableForInternalSAU)},
    {"SilentAutoUpdateServerDomain", [](AdminSettings& s, const Entry&) { s.silentAutoUpdateServerDomain = true; }},
    {"AutoUpdateInterval", [](AdminSettings& s, const Entry& e) { s.autoUpdateInterval = e.Int(); }},
    {"AutoUpdateVersionUrl", QK_STRING(autoUpdateVersionUrl)},
    {"CodeSignRootCert", [](AdminSettings& s, const Entry& e) { s.codeSignRootCert.SetUTF8(e.Value().c_str()); }},
    {"DwzSignRootCert", [](AdminSettings& s, const Entry& e) { s.dwzSignRootCert.SetUTF8(e.Value().c_str()); }},
    {"DisableProductDownload", QK_BOOL(disableProductDownload)},
    {"CodeSignLogFile",
     [](AdminSettings& s, const Entry& e) {
         const char* after = e.entry + e.keyLength;
         s.codeSignLogFile = after < e.end && *after != 0 && *after != '\r' && *after != '\n';
     }},
    {"ProductDisabled", AppendProductDisabled},
    {"ProductDownloadBaseUrl", AppendProductDownloadBaseUrl},
    {"LocalStorageLimit",
     [](AdminSettings& s, const Entry& e) {
         const int32_t v = e.Int();
         if (v >= 0 && v <= kMaxLocalStorageLimit) s.localStorageLimit = v;
     }},
    {"LegacyDomainMatching", SetLegacyDomainMatching},
    {"FullScreenDisable", QK_BOOL(fullScreenDisable)},
    {"FullScreenInteractiveDisable", QK_BOOL(fullScreenInteractiveDisable)},
    {"OverrideUserInvokedActions", QK_BOOL(overrideUserInvokedActions)},
    {"LocalFileLegacyAction",
     [](AdminSettings& s, const Entry& e) { s.localFileLegacyAction = TriFromBool(e.Bool(), kTriLegacyYes); }},
    {"AllowUserLocalTrust", QK_BOOL(allowUserLocalTrust)},
    {"Convert8kAnd16kAudio", QK_BOOL(convert8kAnd16kAudio)},
    {"FullFramerateWhenInvisible", QK_BOOL(fullFramerateWhenInvisible)},
    {"CacheSizeBindings", [](AdminSettings& s, const Entry& e) { s.cacheSizeBindings = Small(e.Int()); }},
    {"CacheSizeMethods", [](AdminSettings& s, const Entry& e) { s.cacheSizeMethods = Small(e.Int()); }},
    {"CacheSizeMetadata", [](AdminSettings& s, const Entry& e) { s.cacheSizeMetadata = Small(e.Int()); }},
    {"EnableIncrementalValidation", QK_BOOL(enableIncrementalValidation)},
    {"DisableIncrementalGC", [](AdminSettings& s, const Entry& e) { s.incrementalGC = !e.Bool(); }},
    {"DisableDRC", [](AdminSettings& s, const Entry& e) { s.deferredRefCounting = !e.Bool(); }},
    {"ThirdPartyStorage",
     [](AdminSettings& s, const Entry& e) { s.thirdPartyStorage = TriFromBool(e.Bool(), kTriYes); }},
    {"ScriptStuckTimeout", [](AdminSettings& s, const Entry& e) { s.scriptStuckTimeoutMs = Milliseconds(e.Int()); }},
    {"DisableDeviceFontEnumeration", QK_BOOL(disableDeviceFontEnumeration)},
    {"AS3JIT", SetAs3Jit},
    {"GCOption",
     [](AdminSettings& s, const Entry& e) {
         s.gcOption = e.Value();
         if (zvm::GCHeap* heap = zvm::GCHeap::instance()) {
             // A malformed or unknown option changes nothing.
             bool wrongSyntax = false;
             heap->config().parseOption(s.gcOption.c_str(), wrongSyntax, nullptr);
         }
     }},
    {"AS3OSR",
     [](AdminSettings& s, const Entry& e) {
         s.as3Osr = e.Int();
         if (s.as3Osr < 0) ZORVEL_ASSERT_FAILED();
     }},
    {"AS3CSE", QK_BOOL(as3Cse)},
    {"AS3Inline", QK_BOOL(as3Inline)},
    {"AS3Hardening", QK_BOOL(as3Hardening)},
    {"AS3Prof",
     [](AdminSettings& s, const Entry& e) {
         s.as3Prof = e.Int();
         if (s.as3Prof < 0) ZORVEL_ASSERT_FAILED();
     }},
    {"AS3SSE", QK_BOOL(as3Sse)},
    {"DisableZVM1Loading",
     [](AdminSettings& s, const Entry& e) { s.disableZvm1Loading = TriFromBool(e.Bool(), kTriYes); }},
    {"AssetCacheSize",
     [](AdminSettings& s, const Entry& e) {
         s.assetCacheSize = e.Int();
         s.assetCacheSizeSet = true;
     }},
    {"OverrideGPUValidation", QK_BOOL(overrideGpuValidation)},
    {"DisableHardwareAcceleration", QK_BOOL(disableHardwareAcceleration)},
    {"PlayerLogging", SetPlayerLogging},
    {"SingleLogFile", [](AdminSettings&, const Entry& e) { ProcessLogSettings().singleLogFile = e.Bool(); }},
    {"LogSizeLimit", [](AdminSettings&, const Entry& e) { ProcessLogSettings().logSizeLimitKB = e.Int(); }},
    {"XSDownloadURL", QK_STRING(xsDownloadUrl)},
    {"DisableOverlayCapture", QK_BOOL(disableOverlayCapture)},
    {"SS_UseVP6", QK_ENCODER_BOOL(ssUseVP6)},
    {"SS_UseH264", QK_ENCODER_BOOL(ssUseH264)},
    {"SS_Quality", QK_ENCODER_CLAMP(ssQuality, 0, kMaxPercent)},
    {"SS_Performance", QK_ENCODER_CLAMP(ssPerformance, 0, kMaxPercent)},
    {"SS_FPS", QK_ENCODER_CLAMP(ssFps, 1, kMaxScreenShareFps)},
    {"SS_Dynamic_FPS", QK_ENCODER_BOOL(ssDynamicFps)},
    {"SS_DisplayTimes", QK_ENCODER_BOOL(ssDisplayTimes)},
    {"SS_KeyFrameFrequency", QK_ENCODER_CLAMP(ssKeyFrameFrequency, 0, kMaxKeyFrameFrequency)},
    {"Camera_UseVP6", QK_ENCODER_BOOL(cameraUseVP6)},
    {"Camera_Quality", QK_ENCODER_CLAMP(cameraQuality, 0, kMaxPercent)},
    {"Camera_Performance", QK_ENCODER_CLAMP(cameraPerformance, 0, kMaxPercent)},
    {"Camera_FPS", QK_ENCODER_CLAMP(cameraFps, 1, kMaxCameraFps)},
    {"Camera_KeyFrameFrequency", QK_ENCODER_CLAMP(cameraKeyFrameFrequency, 0, kMaxKeyFrameFrequency)},
    {"LimitFramerate", QK_BOOL(limitFramerate)},
    {"PreloadRobotDwz", QK_LIST(preloadRobotDwz)},
    {"NetworkRequestTimeout", SetNetworkRequestTimeout},
    {"DisableHWVideoPlanes", QK_BOOL(disableHwVideoPlanes)},
    {"enableSSLv3", QK_BOOL(enableSSLv3)},
    {"DefaultLanguage", SetDefaultLanguage},
};

// 0 keeps the heap's current limit; megabytes become pages, kept to 20 bits.
uint32_t HeapLimitPages(const Entry& e, uint32_t current) {
    const uint32_t pages = (static_cast<uint32_t>(e.Int()) * kPagesPerMegabyte) & kHeapLimitMask;
    return pages == 0 ? current : pages;
}

const Key kOemKeys[] = {
    {"ScreenDPI", [](AdminSettings& s, const Entry& e) { s.screenDpi = e.Int(); }},
    {"HeapSoftLimit",
     [](AdminSettings& s, const Entry& e) {
         zvm::GCHeap* heap = zvm::GCHeap::instance();
         if (heap == nullptr) {
             s.heapSoftLimitPages = HeapLimitPages(e, s.heapSoftLimitPages);
             return;
         }
         std::lock_guard<zvm::HeapLock> lock(heap->lock());
         s.heapSoftLimitPages = HeapLimitPages(e, static_cast<uint32_t>(heap->config().heapSoftLimit));
         heap->config().heapSoftLimit = s.heapSoftLimitPages;
     }},
    {"HeapHardLimit",
     [](AdminSettings& s, const Entry& e) {
         zvm::GCHeap* heap = zvm::GCHeap::instance();
         if (heap == nullptr) {
             s.heapHardLimitPages = HeapLimitPages(e, s.heapHardLimitPages);
             return;
         }
         std::lock_guard<zvm::HeapLock> lock(heap->lock());
         const uint64_t current = heap->config().heapLimit;
         s.heapHardLimitPages =
             HeapLimitPages(e, current == zvm::GCHeapConfig::kNoLimit ? 0 : static_cast<uint32_t>(current));
         if (s.heapHardLimitPages != 0) heap->config().heapLimit = s.heapHardLimitPages;
     }},
    {"AssetCacheSize",
     [](AdminSettings& s, const Entry& e) {
         const int32_t v = e.Int();
         s.assetCacheSize = s.assetCacheSizeSet ? std::min(s.assetCacheSize, v) : v;
         s.assetCacheSizeSet = true;
     }},
    {"AdaptRateEnable", QK_BOOL(adaptRateEnable)},
    {"AdaptRateMinRender", [](AdminSettings& s, const Entry& e) { s.adaptRateMinRender = e.Int(); }},
    {"AdaptRateTrigger", [](AdminSettings& s, const Entry& e) { s.adaptRateTrigger = e.Int(); }},
    {"AdaptRateMax", [](AdminSettings& s, const Entry& e) { s.adaptRateMax = e.Int(); }},
    {"FullScreenExitMessage", QK_STRING(fullScreenExitMessage)},
};

const Key kSupportKeys[] = {
    {"TraceOutputFileEnable",
     [](AdminSettings& s, const Entry& e) {
         s.traceToFile = e.Bool();
         s.traceFromSupportFile = true;
     }},
    {"TraceOutputFileName",
     [](AdminSettings& s, const Entry& e) {
         const std::string name = e.Value();
         if (!IsAcceptableTraceFileName(name)) return;
         s.traceFilePath.SetUTF8(name.c_str());
         s.traceFilePathGiven = true;
     }},
};

#undef QK_BOOL
#undef QK_STRING
#undef QK_LIST
#undef QK_ENCODER_BOOL
#undef QK_ENCODER_CLAMP

template <size_t N>
bool Apply(const Key (&keys)[N], AdminSettings& settings, const char* entry, const char* end) {
    for (const Key& key : keys) {
        if (EntryHasKey(entry, end, key.name)) {
            key.apply(settings, Entry{entry, end, std::strlen(key.name)});
            return true;
        }
    }
    return false;
}

}  // namespace

bool IsAcceptableTraceFileName(const std::string& name) {
    if (name.empty() || name.find("..") != std::string::npos) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        std::strchr(" -./:\\_", c) != nullptr;
        if (!ok || c == 0) return false;
    }
    return true;
}

void ApplyAdminEntry(AdminSettings& settings, const char* entry, const char* end) {
    Apply(kAdminKeys, settings, entry, end);
}

void ApplyOemEntry(AdminSettings& settings, const char* entry, const char* end,
                   const std::function<void(const char* entry)>& other) {
    if (!Apply(kOemKeys, settings, entry, end) && other) other(entry);
}

void ApplySupportEntry(AdminSettings& settings, const char* entry, const char* end) {
    Apply(kSupportKeys, settings, entry, end);
}
