#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <functional>
#include <string>
#include <vector>

#include "core/LogFileSettings.h"
#include "core/Settings/AdminSettings.h"
#include "core/Settings/ProcessSettings.h"
#include "core/Settings/SettingsFiles.h"
#include "core/Settings/SupportFileVerifier.h"
#include "platform/osx/OSXFileSystem.h"
#include "platform/testing/TempFolder.h"
#include "platform/testing/TraceRecorder.h"
#include "vm/memory/GCHeap.h"

namespace {

std::string UTF16(const std::string& ascii, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) {
        if (bigEndian)
            out += std::string(1, '\0') + c;
        else
            out += std::string(1, c) + '\0';
    }
    return out;
}

class SettingsFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ProcessLogSettings() = LogFileSettings();
        ProcessEncoderSettings() = EncoderSettings();
    }
    void TearDown() override { SupportFileVerifier::SetPublicKey(""); }
    bool Read(const std::string& text, const char* name = "tqs.cfg") {
        folder.Write(name, text);
        return ReadAdminConfig(fs, ZorvelFileString(folder.path().c_str()), settings, name);
    }
    TempFolder folder;
    OSXFileSystem fs;
    AdminSettings settings;
    TraceRecorder trace;
};

TEST_F(SettingsFilesTest, OneRowPerKey) {
    struct Row {
        const char* text;
        std::function<bool(const AdminSettings&)> check;
    };
    const LogFileSettings& log = ProcessLogSettings();
    const EncoderSettings& enc = ProcessEncoderSettings();
    const Row rows[] = {
        {"  avhardwaredisable = yes and more", [](auto& s) { return s.avHardwareDisable; }},
        {"AVHardwareDisable=Yes", [](auto& s) { return !s.avHardwareDisable; }},
        {"LocalFileReadDisable=1", [](auto& s) { return s.localFileReadDisable; }},
        {"RTMFPTURNProxy = turn.example:3478  ", [](auto& s) { return s.rtmfpTurnProxy == "turn.example:3478"; }},
        {"MuteAccelerometer=0", [](auto& s) { return s.muteAccelerometer == 0; }},
        {"MuteAccelerometer=7", [](auto& s) { return s.muteAccelerometer == kMuteAccelerometerNotSet; }},
        {"SilentAutoUpdateServerDomain", [](auto& s) { return s.silentAutoUpdateServerDomain; }},
        {"AutoUpdateInterval=-5", [](auto& s) { return s.autoUpdateInterval == -5; }},
        {"CodeSignLogFile", [](auto& s) { return !s.codeSignLogFile; }},
        {"CodeSignLogFile x", [](auto& s) { return s.codeSignLogFile; }},
        {"CodeSignRootCert=/etc/root.pem",
         [](auto& s) { return std::string(s.codeSignRootCert.GetUTF8()) == "/etc/root.pem"; }},
        {"DwzSignRootCert=/etc/movies.der",
         [](auto& s) { return std::string(s.dwzSignRootCert.GetUTF8()) == "/etc/movies.der"; }},
        {"LocalStorageLimit=6", [](auto& s) { return s.localStorageLimit == 0; }},
        {"LocalStorageLimit=3\nLocalStorageLimit=6", [](auto& s) { return s.localStorageLimit == 3; }},
        {"LocalStorageLimit=3\nLocalStorageLimit=abc", [](auto& s) { return s.localStorageLimit == 0; }},
        {"LegacyDomainMatching=1", [](auto& s) { return s.legacyDomainMatching == 3; }},
        {"LegacyDomainMatching=x", [](auto& s) { return s.legacyDomainMatching == 2; }},
        {"LegacyDomainMatching=4", [](auto& s) { return s.legacyDomainMatching == 0; }},
        {"LocalFileLegacyAction=true", [](auto& s) { return s.localFileLegacyAction == 3; }},
        {"LocalFileLegacyAction=no", [](auto& s) { return s.localFileLegacyAction == 2; }},
        {"AllowUserLocalTrust=0", [](auto& s) { return !s.allowUserLocalTrust; }},
        {"CacheSizeBindings=70000", [](auto& s) { return s.cacheSizeBindings == 65535; }},
        {"DisableIncrementalGC=1", [](auto& s) { return !s.incrementalGC; }},
        {"DisableDRC=1", [](auto& s) { return !s.deferredRefCounting; }},
        {"ThirdPartyStorage=1", [](auto& s) { return s.thirdPartyStorage == 1; }},
        {"ScriptStuckTimeout=15", [](auto& s) { return s.scriptStuckTimeoutMs == 15000; }},
        {"ScriptStuckTimeout=99999999999", [](auto& s) { return s.scriptStuckTimeoutMs == 2147483647; }},
        {"AS3JIT=0", [](auto& s) { return s.as3JitCode == 2; }},
        {"AS3JIT=2", [](auto& s) { return s.as3JitCode == 1; }},
        {"AS3JIT=1", [](auto& s) { return s.as3JitCode == 0; }},
        {"AS3OSR=4", [](auto& s) { return s.as3Osr == 4; }},
        {"AS3CSE=false", [](auto& s) { return !s.as3Cse; }},
        {"DisableZVM1Loading=yes", [](auto& s) { return s.disableZvm1Loading == 1; }},
        {"AssetCacheSize=20", [](auto& s) { return s.assetCacheSize == 20 && s.assetCacheSizeSet; }},
        {"NetworkRequestTimeout=0", [](auto& s) { return s.networkRequestTimeoutMs == 1000; }},
        {"NetworkRequestTimeout=31", [](auto& s) { return s.networkRequestTimeoutMs == 30000; }},
        {"NetworkRequestTimeout=7", [](auto& s) { return s.networkRequestTimeoutMs == 7000; }},
        {"DefaultLanguage=zh-CN", [](auto& s) { return s.defaultLanguage == "zh-CN"; }},
        {"DefaultLanguage=zh-cn", [](auto& s) { return s.defaultLanguage.empty(); }},
        {"ProductDisabled=Foo\nProductDisabled=Bar", [](auto& s) { return s.productDisabled == "foo,bar"; }},
        {"ProductDownloadBaseUrl=http://a\nProductDownloadBaseUrl=[x]http://b",
         [](auto& s) { return s.productDownloadBaseUrl == "[default]http://a[x]http://b"; }},
        {"SettingsHost=cfg.pemrik.com",
         [](auto& s) {
             return s.settingsPanelUrl == "https://cfg.pemrik.com/support/zorvelplayer/sys/" &&
                    s.settingsBaseUrl == "http://cfg.pemrik.com";
         }},
        {"SettingsHost=evilpemrik.com", [](auto& s) { return s.settingsHost == "settings.pemrik.com"; }},
        {"enableSSLv3=1", [](auto& s) { return s.enableSSLv3; }},
        // Taken as LogSizeLimit by its prefix, with the value "X=5", which parses as 0.
        {"# LogSizeLimit=5\nLogSizeLimitX=5", [&](auto&) { return log.logSizeLimitKB == 0; }},
        {"# LogSizeLimit=5", [&](auto&) { return log.logSizeLimitKB == 10240; }},
        {"LogSizeLimit = 5 # small", [&](auto&) { return log.logSizeLimitKB == 5; }},
        {"PlayerLogging=1", [&](auto&) { return log.playerLogging; }},
        {"SingleLogFile=0", [&](auto&) { return !log.singleLogFile; }},
        {"SS_FPS=0", [&](auto&) { return enc.ssFps == 1; }},
        {"Camera_FPS=45", [&](auto&) { return enc.cameraFps == 30; }},
        {"SS_KeyFrameFrequency=-3", [&](auto&) { return enc.ssKeyFrameFrequency == 0; }},
        {"SS_Quality=101", [&](auto&) { return enc.ssQuality == 100; }},
        {"Camera_UseVP6=no", [&](auto&) { return !enc.cameraUseVP6; }},
        {"\t\t; UnknownKey=1\r\nFullScreenDisable=true\r\n", [](auto& s) { return s.fullScreenDisable; }},
    };
    for (const Row& row : rows) {
        settings.Reset();
        SetUp();
        ASSERT_TRUE(Read(row.text));
        EXPECT_TRUE(row.check(settings)) << row.text;
    }
    EXPECT_TRUE(trace.contains("Illegal SettingsHost domain in tqs.cfg!\n"));
}

TEST_F(SettingsFilesTest, EveryBooleanKeyFlipsItsOwnMember) {
    struct {
        const char* key;
        bool AdminSettings::*member;
    } keys[] = {
        {"AVHardwareDisable", &AdminSettings::avHardwareDisable},
        {"LocalFileReadDisable", &AdminSettings::localFileReadDisable},
        {"RTMFPP2PDisable", &AdminSettings::rtmfpP2PDisable},
        {"RTMFPGroupsDisable", &AdminSettings::rtmfpGroupsDisable},
        {"HLSSecurityRestrictionDisable", &AdminSettings::hlsSecurityRestrictionDisable},
        {"DisableSockets", &AdminSettings::disableSockets},
        {"FileUploadDisable", &AdminSettings::fileUploadDisable},
        {"FileDownloadDisable", &AdminSettings::fileDownloadDisable},
        {"ScreenShareDisable", &AdminSettings::screenShareDisable},
        {"LogAudioMessages", &AdminSettings::logAudioMessages},
        {"UseEnhancedAudio", &AdminSettings::useEnhancedAudio},
        {"NoAVProcessing", &AdminSettings::noAVProcessing},
        {"AutoUpdateDisable", &AdminSettings::autoUpdateDisable},
        {"AutoUpdateEnableForPreRelease", &AdminSettings::autoUpdateEnableForPreRelease},
        {"AutoUpdateEnableForInternalSAU", &AdminSettings::autoUpdateEnableForInternalSAU},
        {"DisableProductDownload", &AdminSettings::disableProductDownload},
        {"FullScreenDisable", &AdminSettings::fullScreenDisable},
        {"FullScreenInteractiveDisable", &AdminSettings::fullScreenInteractiveDisable},
        {"OverrideUserInvokedActions", &AdminSettings::overrideUserInvokedActions},
        {"Convert8kAnd16kAudio", &AdminSettings::convert8kAnd16kAudio},
        {"FullFramerateWhenInvisible", &AdminSettings::fullFramerateWhenInvisible},
        {"EnableIncrementalValidation", &AdminSettings::enableIncrementalValidation},
        {"DisableDeviceFontEnumeration", &AdminSettings::disableDeviceFontEnumeration},
        {"OverrideGPUValidation", &AdminSettings::overrideGpuValidation},
        {"DisableHardwareAcceleration", &AdminSettings::disableHardwareAcceleration},
        {"DisableOverlayCapture", &AdminSettings::disableOverlayCapture},
        {"DisableHWVideoPlanes", &AdminSettings::disableHwVideoPlanes},
        {"enableSSLv3", &AdminSettings::enableSSLv3},
        {"AllowUserLocalTrust", &AdminSettings::allowUserLocalTrust},
        {"AS3CSE", &AdminSettings::as3Cse},
        {"AS3Inline", &AdminSettings::as3Inline},
        {"AS3Hardening", &AdminSettings::as3Hardening},
        {"AS3SSE", &AdminSettings::as3Sse},
        {"LimitFramerate", &AdminSettings::limitFramerate},
    };
    for (const auto& k : keys) {
        settings.Reset();
        const bool initial = settings.*k.member;
        ASSERT_TRUE(Read(std::string(k.key) + (initial ? " = no\n" : " = true\n")));
        EXPECT_NE(settings.*k.member, initial) << k.key;
        // Nothing else changed.
        AdminSettings fresh;
        fresh.*k.member = settings.*k.member;
        int differences = 0;
        for (const auto& other : keys) differences += (fresh.*other.member != settings.*other.member);
        EXPECT_EQ(differences, 0) << k.key;
    }
}

TEST_F(SettingsFilesTest, EncodingsOfTheFileReadAlike) {
    const std::string text = "FileUploadDisable=1\nScreenDPI=96\n";
    const std::string forms[] = {text, "\xEF\xBB\xBF" + text, UTF16(text, false), UTF16(text, true)};
    for (const std::string& form : forms) {
        settings.Reset();
        ASSERT_TRUE(Read(form));
        EXPECT_TRUE(settings.fileUploadDisable);
    }
    EXPECT_FALSE(ReadAdminConfig(fs, ZorvelFileString(folder.path().c_str()), settings, "missing.cfg"));
    EXPECT_FALSE(ReadAdminConfig(fs, ZorvelFileString(), settings));
}

TEST_F(SettingsFilesTest, ListsAccumulateAcrossFiles) {
    Read("FileUploadEnabledDomain=a.example\nFileUploadEnabledDomain=b.example\n", "one.cfg");
    Read("FileUploadEnabledDomain=c.example\n", "two.cfg");
    const std::vector<std::string> hosts(settings.fileUploadEnabledDomains.begin(),
                                         settings.fileUploadEnabledDomains.end());
    EXPECT_EQ(hosts, (std::vector<std::string>{"c.example", "b.example", "a.example"}));
}

TEST_F(SettingsFilesTest, OemKeysAndTheirFallback) {
    zvm::GCHeap::init(zvm::GCHeapConfig());
    zvm::GCHeap::instance()->config().heapSoftLimit = 777;
    folder.Write("oem.cfg", "HeapSoftLimit=4096\nHeapHardLimit=4097\nAssetCacheSize=50\nScreenDPI=x\nVendorThing=1\n");
    settings.assetCacheSize = 30;
    settings.assetCacheSizeSet = true;
    std::vector<std::string> others;
    ASSERT_TRUE(ReadOemConfig(fs, ZorvelFileString(folder.path().c_str()), settings,
                              [&](const char* entry, const char*, size_t) { others.emplace_back(entry, 11); }));
    EXPECT_EQ(settings.heapSoftLimitPages, 777u);
    EXPECT_EQ(settings.heapHardLimitPages, 256u);
    EXPECT_EQ(zvm::GCHeap::instance()->config().heapSoftLimit, 777u);
    EXPECT_EQ(zvm::GCHeap::instance()->config().heapLimit, 256u);
    EXPECT_EQ(settings.assetCacheSize, 30);
    EXPECT_EQ(settings.screenDpi, 0);
    EXPECT_EQ(others, (std::vector<std::string>{"VendorThing"}));
    zvm::GCHeap::destroy();
}

// A signing key pair of the test's own.
struct TestKey {
    TestKey() {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &key);
        EVP_PKEY_CTX_free(ctx);
    }
    ~TestKey() { EVP_PKEY_free(key); }
    std::string PublicPem() const {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, key);
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        std::string pem(data, static_cast<size_t>(n));
        BIO_free(bio);
        return pem;
    }
    std::string Sign(const std::string& text) const {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
        unsigned char signature[64];
        size_t length = sizeof signature;
        EVP_DigestSign(ctx, signature, &length, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        EVP_MD_CTX_free(ctx);
        return std::string(reinterpret_cast<char*>(signature), length);
    }
    EVP_PKEY* key = nullptr;
};

TEST_F(SettingsFilesTest, SupportFileStatusesAndReports) {
    const std::string support = "TraceOutputFileEnable=1\nTraceOutputFileName=/tmp/trace log.txt\n";
    TestKey key;
    struct Case {
        bool config, signature, goodSignature, keyConfigured;
        int status;
        bool failedTrace;
    } cases[] = {
        {true, true, true, true, 0, false},  {true, true, false, true, 8, true}, {true, true, true, false, 12, true},
        {true, false, false, true, 2, true}, {false, true, true, true, 1, true}, {false, false, false, true, 3, true},
    };
    for (const Case& c : cases) {
        TempFolder pemrik;
        AdminSettings s;
        trace.clear();
        if (c.config) pemrik.Write("ss.cfg", support);
        if (c.signature) pemrik.Write("ss.sgn", c.goodSignature ? key.Sign(support) : key.Sign("other text"));
        SupportFileVerifier::SetPublicKey(c.keyConfigured ? key.PublicPem() : "");
        std::string report;
        const bool present = ReadSupportConfig(fs, ZorvelFileString(pemrik.path().c_str()), s, &report);
        EXPECT_EQ(present, c.config) << c.status;
        EXPECT_EQ(report, "Status = " + std::to_string(c.status) + "\r\n" + (c.config ? support : "")) << c.status;
        EXPECT_EQ(trace.contains("**********Sig file validation failed*************\n"), c.failedTrace) << c.status;
        EXPECT_EQ(s.traceToFile, c.config);
        EXPECT_EQ(s.traceFilePathGiven, c.config);
    }
}

// The last player drops the verifier; the next first player's check makes a new one that accepts
// a good pair and refuses a bad one like the first did.
TEST_F(SettingsFilesTest, ASupportCheckAfterTheVerifierWasDroppedChecksAgain) {
    const std::string support = "TraceOutputFileEnable=1\n";
    TestKey key;
    SupportFileVerifier::SetPublicKey(key.PublicPem());
    for (bool good : {true, false, true}) {
        ReleaseSupportVerifier();
        TempFolder pemrik;
        pemrik.Write("ss.cfg", support);
        pemrik.Write("ss.sgn", key.Sign(good ? support : "other text"));
        AdminSettings s;
        std::string report;
        ReadSupportConfig(fs, ZorvelFileString(pemrik.path().c_str()), s, &report);
        EXPECT_EQ(report, std::string(good ? "Status = 0" : "Status = 8") + "\r\n" + support) << good;
    }
    ReleaseSupportVerifier();
}

TEST_F(SettingsFilesTest, TraceFileNamesAreChecked) {
    const char* names[] = {"/tmp/a..b", "/tmp/caf\xC3\xA9", "/tmp/a;b", ""};
    for (const char* name : names) {
        AdminSettings s;
        TempFolder pemrik;
        pemrik.Write("ss.cfg", std::string("TraceOutputFileName=") + name + "\n");
        std::string report;
        ReadSupportConfig(fs, ZorvelFileString(pemrik.path().c_str()), s, &report);
        EXPECT_FALSE(s.traceFilePathGiven) << name;
    }
}

}  // namespace
