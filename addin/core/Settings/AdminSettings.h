#pragma once

#include <cstdint>
#include <forward_list>
#include <string>

#include "core/ZorvelFileString.h"

// Tri-state values of the administrator settings.
enum AdminTriState : uint8_t {
    kTriNotSet = 0,
    kTriYes = 1,
    kTriNo = 2,
    kTriLegacyYes = 3,
};
constexpr uint8_t kMuteAccelerometerNotSet = 255;

// A list of host names or URLs, newest first.
using SettingsList = std::forward_list<std::string>;

// What the administrator, OEM and support files set; one member per key.
struct AdminSettings {
    AdminSettings();
    void Reset();

    std::string settingsHost;
    std::string settingsPanelUrl;
    std::string settingsBaseUrl;
    bool avHardwareDisable = false;
    bool localFileReadDisable = false;
    SettingsList avHardwareEnabledDomains;
    bool rtmfpP2PDisable = false;
    std::string rtmfpTurnProxy;
    bool rtmfpGroupsDisable = false;
    bool hlsSecurityRestrictionDisable = false;
    uint8_t muteAccelerometer = kMuteAccelerometerNotSet;
    bool disableSockets = false;
    SettingsList enableSocketsTo;
    bool fileUploadDisable = false;
    bool fileDownloadDisable = false;
    SettingsList fileUploadEnabledDomains;
    SettingsList fileDownloadEnabledDomains;
    bool screenShareDisable = false;
    SettingsList screenShareEnabledDomains;
    bool logAudioMessages = false;
    bool useEnhancedAudio = false;
    bool noAVProcessing = false;
    bool autoUpdateDisable = false;
    bool autoUpdateEnableForPreRelease = false;
    bool autoUpdateEnableForInternalSAU = false;
    bool silentAutoUpdateServerDomain = false;
    int32_t autoUpdateInterval = -1;
    std::string autoUpdateVersionUrl;
    ZorvelFileString codeSignRootCert;
    ZorvelFileString dwzSignRootCert;
    bool disableProductDownload = false;
    bool codeSignLogFile = false;
    std::string productDisabled;
    std::string productDownloadBaseUrl;
    int32_t localStorageLimit = 0;
    uint8_t legacyDomainMatching = kTriNotSet;
    bool fullScreenDisable = false;
    bool fullScreenInteractiveDisable = false;
    bool overrideUserInvokedActions = false;
    uint8_t localFileLegacyAction = kTriNotSet;
    bool allowUserLocalTrust = true;
    bool convert8kAnd16kAudio = false;
    bool fullFramerateWhenInvisible = false;
    uint16_t cacheSizeBindings = 32;
    uint16_t cacheSizeMethods = 32;
    uint16_t cacheSizeMetadata = 1;
    bool enableIncrementalValidation = false;
    bool incrementalGC = true;
    bool deferredRefCounting = true;
    uint8_t thirdPartyStorage = kTriNotSet;
    int32_t scriptStuckTimeoutMs = 0;
    bool disableDeviceFontEnumeration = false;
    int32_t as3JitCode = 0;
    std::string gcOption;
    int32_t as3Osr = -1;
    bool as3Cse = true;
    bool as3Inline = true;
    bool as3Hardening = true;
    int32_t as3Prof = 0;
    bool as3Sse = true;
    uint8_t disableZvm1Loading = kTriNotSet;
    int32_t assetCacheSize = 0;
    bool assetCacheSizeSet = false;
    bool overrideGpuValidation = false;
    bool disableHardwareAcceleration = false;
    std::string xsDownloadUrl;
    bool disableOverlayCapture = false;
    bool limitFramerate = true;
    SettingsList preloadRobotDwz;
    int32_t networkRequestTimeoutMs = 0;
    bool disableHwVideoPlanes = false;
    bool enableSSLv3 = false;
    std::string defaultLanguage;

    // OEM keys.
    int32_t screenDpi = 72;
    uint32_t heapSoftLimitPages = 0;
    uint32_t heapHardLimitPages = 0;
    bool adaptRateEnable = false;
    int32_t adaptRateMinRender = 500;
    int32_t adaptRateTrigger = 200;
    int32_t adaptRateMax = 100;
    std::string fullScreenExitMessage;

    // Support members, reached by address from the support-file verifier (so the flags are
    // 32-bit).
    int32_t extendedReport = 0;
    ZorvelFileString secondSupportPath;
    int32_t traceToFile = 0;
    int32_t traceFromSupportFile = 0;
    ZorvelFileString traceFilePath;
    int32_t traceFilePathGiven = 0;
    // The support text the verifier accepted (systemAlloc'd, NUL-terminated): null while a check
    // runs, taken and freed by the reader of the support file as soon as the check returns.
    char* supportReport = nullptr;
    std::string supportText;
    bool supportTextSet = false;
};
