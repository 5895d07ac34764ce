#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/PlatformEncoding.h"
#include "platform/osx/ICCColorProfileMac.h"

#include "platform/osx/MacBundle.h"
#include "platform/osx/MacPasteboard.h"
#include "platform/osx/MacSystemServices.h"
#include "platform/osx/StringsFile.h"
#include "platform/osx/ZorvelKey.h"
#include "platform/testing/TempFolder.h"
#include "platform/testing/TraceRecorder.h"
#include "vm/memory/SystemAlloc.h"
#include <lcms2.h>

namespace {

TEST(KeyCodes, WindowsCodesMapBackToTheFirstMacKey) {
    const struct {
        int32_t windows, mac;
    } cases[] = {{65, 0}, {17, 54}, {232, 55}, {13, 36}, {38, 126}, {112, 122}, {250, -1}, {-3, -1}};
    for (const auto& c : cases) EXPECT_EQ(WindowsKeyCodeToMacKeyCode(c.windows), c.mac) << c.windows;
    for (int mac = 0; mac < kMacKeyCodeCount; ++mac) {
        const int32_t windows = kMacToWindowsKeyCode[mac];
        if (windows != 0) EXPECT_EQ(kMacToWindowsKeyCode[WindowsKeyCodeToMacKeyCode(windows)], windows);
    }
}

TEST(KeyRecords, ModifiersFlagsAndEditCommands) {
    ZorvelKey key;
    std::memset(&key, 0xAB, sizeof key);
    MakeKeyRecord(&key, 'q', 12, kMacShiftKeyMask | kMacOptionKeyMask, 10);
    EXPECT_EQ(key.character, 'q');
    EXPECT_EQ(key.keyCode, 81);  // the Windows code of Q
    EXPECT_EQ(key.flags[kKeyFlagShift], 1);
    EXPECT_EQ(key.flags[kKeyFlagControl], 0);
    EXPECT_EQ(key.flags[kKeyFlagOption], 1);
    EXPECT_EQ(key.flags[kKeyFlagCommand], 0);
    EXPECT_EQ(key.flags[kKeyFlagLast], 1);
    EXPECT_EQ(key.securityContext, nullptr);

    // Older content gets no key code.
    MakeKeyRecord(&key, 'q', 12, 0, 9);
    EXPECT_EQ(key.keyCode, -1);

    // Command-C is the copy command, with the command flag consumed.
    const MacKeyEvent event{kMacEventKeyDown, 8, u"c", kMacCommandKeyMask};
    MakeKeyRecordFromEvent(&key, event, 10);
    EXPECT_EQ(key.character, 10);
    EXPECT_EQ(key.flags[kKeyFlagTranslated], 1);
    EXPECT_EQ(key.flags[kKeyFlagCommand], 0);

    // A modifier change carries no character.
    MakeKeyRecordFromEvent(&key, MacKeyEvent{kMacEventFlagsChanged, 56, u"x", kMacShiftKeyMask}, 10);
    EXPECT_EQ(key.character, 0);
    EXPECT_EQ(key.flags[kKeyFlagShift], 1);
}

TEST(SystemServices, DoubleClickIntervalComesFromTheDesktopSettingsFile) {
    const struct {
        const char* text;
        int32_t expected;  // -1: no setting
    } cases[] = {
        {"[Settings]\ngtk-double-click-time=250\n", 250},
        {"[Settings]\r\n  gtk-double-click-time =  700 \r\n", 700},
        {"[Settings]\ngtk-double-click-time=250\ngtk-double-click-time=300", 300},
        {"[Settings]\ngtk-double-click-time=300\ngtk-double-click-time=fast\n", 300},
        {"[Other]\ngtk-double-click-time=250\n", -1},
        {"gtk-double-click-time=250\n", -1},
        {"[Settings]\n# gtk-double-click-time=250\n", -1},
        {"[Settings]\ngtk-double-click-time=-5\n", -1},
        {"[Settings]\ngtk-double-click-time=4294967296\n", -1},
        {"[Settings]\ngtk-double-click-time=\n", -1},
        {"[Settings]\ngtk-double-click-timeout=250\n", -1},
        {"", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseDoubleClickSetting(c.text).value_or(-1), c.expected) << c.text;

    TempFolder config;
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::string before = saved != nullptr ? saved : "";
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    EXPECT_EQ(GetDoubleClickThresholdMs(), 480) << "no settings file";
    config.Write("gtk-3.0/settings.ini", "[Settings]\ngtk-theme-name=Adwaita\ngtk-double-click-time=333\n");
    EXPECT_EQ(GetDoubleClickThresholdMs(), 333);
    config.Write("gtk-3.0/settings.ini", "[Settings]\ngtk-theme-name=Adwaita\n");
    EXPECT_EQ(GetDoubleClickThresholdMs(), 480) << "a file without the value";
    if (saved != nullptr) {
        setenv("XDG_CONFIG_HOME", before.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}

TEST(SystemServices, DefaultsAndFailures) {
    std::unique_ptr<MacBundle> bundle;
    EXPECT_EQ(LoadFrameworkBundle("NoSuchThing.framework", &bundle), kFrameworkLoadFailed);
    EXPECT_EQ(bundle, nullptr);
    EXPECT_TRUE(IsOnMountedVolume("/proc/self"));
    EXPECT_FALSE(IsOnMountedVolume("relative/path"));
    EXPECT_FALSE(IsOnMountedVolume(nullptr));
}

TEST(ColorProfile, IdentityTransformKeepsPixelsAndTheSource) {
    ICCColorProfileMac profile;
    std::vector<uint8_t> source = {1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9};  // 2 pixels and row padding
    std::vector<uint8_t> destination(12, 0);
    profile.Convert(source.data(), 12, destination.data(), 12, 2, 1);
    EXPECT_EQ(destination, std::vector<uint8_t>(12, 0)) << "no transform before InitWorld";
    TraceRecorder trace;
    ASSERT_TRUE(profile.InitWorldWithProfile(nullptr, 0));  // a display without a profile
    EXPECT_EQ(trace.lines().size(), 3u);
    EXPECT_FALSE(profile.HasDisplayTransform());
    profile.Convert(source.data(), 12, destination.data(), 12, 2, 1);
    EXPECT_EQ(std::vector<uint8_t>(destination.begin(), destination.begin() + 8),
              std::vector<uint8_t>(source.begin(), source.begin() + 8));
    EXPECT_EQ(source, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9}));
    profile.Convert(source.data(), 12, source.data(), 12, 2, 1);
    EXPECT_EQ(source, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9}));
}

namespace {
// A display profile made by LittleCMS: sRGB's primaries and white with linear channels, or Lab.
std::vector<uint8_t> MadeProfile(bool linearRgb) {
    cmsHPROFILE made = nullptr;
    if (linearRgb) {
        cmsCIExyY white;
        cmsWhitePointFromTemp(&white, 6504);
        const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
        cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
        cmsToneCurve* curves[3] = {linear, linear, linear};
        made = cmsCreateRGBProfile(&white, &primaries, curves);
        cmsFreeToneCurve(linear);
    } else {
        made = cmsCreateLab4Profile(nullptr);
    }
    cmsUInt32Number length = 0;
    cmsSaveProfileToMem(made, nullptr, &length);
    std::vector<uint8_t> bytes(length);
    cmsSaveProfileToMem(made, bytes.data(), &length);
    cmsCloseProfile(made);
    return bytes;
}
}  // namespace

// Pixels in memory order blue, green, red, alpha go through the display's transform channel by
// channel, alpha kept; a profile that cannot take RGB leaves them as they are.
TEST(ColorProfile, TheDisplaysProfileTransformsFromSrgb) {
    const std::vector<uint8_t> linear = MadeProfile(true);
    ICCColorProfileMac profile;
    ASSERT_TRUE(profile.InitWorldWithProfile(linear.data(), linear.size()));
    ASSERT_TRUE(profile.HasDisplayTransform());
    // sRGB 128 is 21.6 % of full light: 55 on a linear display.
    const struct {
        uint8_t in[4], out[4];
    } pixels[] = {
        {{128, 128, 128, 200}, {55, 55, 55, 200}},
        {{0, 0, 128, 255}, {0, 0, 55, 255}},  // red only
        {{255, 0, 0, 10}, {255, 0, 0, 10}},   // a primary stays itself
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const auto& pixel : pixels) {
        std::vector<uint8_t> source(pixel.in, pixel.in + 4), destination(4, 9);
        profile.Convert(source.data(), 4, destination.data(), 4, 1, 1);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(destination[i], pixel.out[i], 1) << int(pixel.in[0]) << " byte " << i;
        EXPECT_EQ(source, std::vector<uint8_t>(pixel.in, pixel.in + 4));
        profile.Convert(source.data(), 4, source.data(), 4, 1, 1);  // in place
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(source[i], pixel.out[i], 1) << int(pixel.in[0]) << " byte " << i;
    }

    const std::vector<uint8_t> lab = MadeProfile(false);
    const uint8_t garbage[] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const auto& [bytes, length] : {std::pair{lab.data(), lab.size()}, std::pair{&garbage[0], sizeof garbage}}) {
        ICCColorProfileMac other;
        ASSERT_TRUE(other.InitWorldWithProfile(bytes, length));
        EXPECT_FALSE(other.HasDisplayTransform());
        std::vector<uint8_t> source = {128, 64, 32, 255}, destination(4, 0);
        other.Convert(source.data(), 4, destination.data(), 4, 1, 1);
        EXPECT_EQ(destination, source);
    }
}

TEST(Pasteboard, TextByContentVersionAndRichText) {
    ClearPasteboard();
    EXPECT_FALSE(HasPasteboardText());
    PasteboardTextHolder holder;
    EXPECT_EQ(GetPasteboardText(&holder, 6), nullptr);
    SetClipboardText("", 6);
    EXPECT_FALSE(HasPasteboardText());

    SetSystemEncodingForTesting("ISO-8859-1");
    SetClipboardText("caf\xC3\xA9", 6);
    EXPECT_STREQ(GetPasteboardText(&holder, 6), "caf\xC3\xA9");
    // A version 5 movie reads the system encoding: the Latin family writes Mac Roman.
    EXPECT_STREQ(GetPasteboardText(&holder, 5), "caf\x8E");
    // And writes it too.
    SetClipboardText("caf\x8E", 5);
    EXPECT_STREQ(GetPasteboardText(&holder, 6), "caf\xC3\xA9");
    SetSystemEncodingForTesting(nullptr);

    SetPasteboardRichText("<b>x</b>", "x");
    char* rich = GetPasteboardRichText();
    ASSERT_NE(rich, nullptr);
    EXPECT_STREQ(rich, "<b>x</b>");
    zvm::systemFree(rich);
    EXPECT_STREQ(GetPasteboardText(&holder, 6), "x");
    SetClipboardText("plain", 6);
    EXPECT_EQ(GetPasteboardRichText(), nullptr) << "setting text declares the types anew";
}

TEST(StringsFile, EntriesCommentsEscapesAndEncodings) {
    const struct {
        const char* name;
        std::string bytes;
        bool ok;
        std::map<std::string, std::string> entries;
    } cases[] = {
        {"plain", "\"a\" = \"b\";\n/* c */ \"k\"=\"v\"; // x\n", true, {{"a", "b"}, {"k", "v"}}},
        {"escapes",
         "\"e\" = \"\\\"q\\\" \\U00e9 \\ud83d\\ude00\\n\";",
         true,
         {{"e", "\"q\" \xC3\xA9 \xF0\x9F\x98\x80\n"}}},
        {"bare words and a lone key", "KEY = value.1; \"same\";", true, {{"KEY", "value.1"}, {"same", "same"}}},
        {"utf16", std::string("\xFF\xFE\"\0k\0\"\0=\0\"\0\xE9\0\"\0;\0", 18), true, {{"k", "\xC3\xA9"}}},
        {"stops at a bad entry", "\"a\" = \"b\"; \"c\" = ;", false, {{"a", "b"}}},
        {"open comment", "\"a\" = \"b\"; /* ", false, {{"a", "b"}}},
        {"open string", "\"a\" = \"b", false, {}},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> entries;
        EXPECT_EQ(ParseStringsFile(c.bytes.data(), c.bytes.size(), &entries), c.ok) << c.name;
        EXPECT_EQ(entries, c.entries) << c.name;
    }
}

TEST(Bundles, ResourcesStringsAndAMovedMainBundle) {
    TempFolder folder;
    folder.Write("One.app/Contents/Resources/en.lproj/PlayerUILocalizable.strings", "\"IDS_OK\" = \"Fine\";");
    folder.Write("One.app/Contents/Resources/Thing.bundle/Contents/Info.plist", "");
    MacBundle::SetMainBundlePath(folder.path() + "/One.app");
    MacBundle* main = MacBundle::MainBundle();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->FindResource("Thing", "bundle"), folder.path() + "/One.app/Contents/Resources/Thing.bundle");
    EXPECT_EQ(main->FindResource("Missing", "bundle"), "");
    ASSERT_NE(main->LocalizedString("PlayerUILocalizable", "IDS_OK"), nullptr);
    EXPECT_EQ(*main->LocalizedString("PlayerUILocalizable", "IDS_OK"), "Fine");
    EXPECT_EQ(main->LocalizedString("PlayerUILocalizable", "IDS_NO"), nullptr);
    EXPECT_EQ(main->LocalizedString("Other", "IDS_OK"), nullptr);
    EXPECT_FALSE(main->LoadExecutable());
    EXPECT_EQ(main->GetFunctionPointer("main"), nullptr);
    MacBundle::SetMainBundlePath(folder.path() + "/Gone.app");
    EXPECT_EQ(MacBundle::MainBundle(), nullptr);
    MacBundle::SetMainBundlePath("");
}

}  // namespace
