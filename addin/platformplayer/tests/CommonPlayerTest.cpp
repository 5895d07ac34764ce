// The common player services: the live-player registry, the sandbox probe that leaves nothing
// behind, the URLs given to the desktop's browser (and only those), the language and its tag, the
// measurement cache's least-recently-used order, the system random byte source, the display's
// colour profile and the floating image of a cached object.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/CoreFileSystem.h"
#include "core/ICCColorProfile/ICCColorProfile.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/Security/SecurityContextTable.h"
#include "core/mcbmpcache/CachedSurfaceHooks.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/testing/MovieOnCanvas.h"
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "dwz/DwzWriter.h"
#include "platformplayer/CommonPlayer.h"
#include "platformplayer/SystemRandomSource.h"
#include "platformplayer/TextMeasurementCache.h"
#include "testpeers/tempdirectory.h"

namespace {

namespace fs = std::filesystem;

// Globals that only carry settings for the players' questions.
class SettingsGlobals : public CoreGlobals {
public:
    SettingsGlobals() { SetInstance(this); }
    ~SettingsGlobals() override { SetInstance(nullptr); }

protected:
    void StartPlatform() override {}
    void StopPlatform() override {}
    std::unique_ptr<CoreFileSystem> NewFileSystem() override { return nullptr; }
};

TEST(CommonPlayer, ThePlayerIsAliveUntilItsShutdownAndTheSandboxProbeLeavesNothing) {
    TestCollector collector;
    auto player = std::make_unique<CommonPlayer>(nullptr, collector.gc());
    const void* address = player.get();
    EXPECT_TRUE(IsPlayerAlive(address));
    EXPECT_FALSE(player->IsSandboxed());
    // The probe's semaphore is gone again.
    EXPECT_FALSE(fs::exists("/dev/shm/sem.velnorquenthaddin-sandbox-" + std::to_string(getpid())));
    EXPECT_EQ(std::string(CommonPlayer::GetPlatformPrefix()), "mac/");
    player->Shutdown();
    EXPECT_FALSE(IsPlayerAlive(address));
    player.reset();
    EXPECT_FALSE(IsPlayerAlive(address));
}

TEST(CommonPlayer, OnlyWebAndMailUrlsGoToTheBrowserWithTheirVariables) {
    struct Case {
        const char* url;
        const char* variables;
        const char* opened;  // empty: refused
    };
    for (const Case& c : {
             Case{"https://h/a", "", "https://h/a"},
             Case{" \t\r\nhttp://h/a?x=1", "y=2", "http://h/a?x=1?y=2"},
             Case{"http://h/a?y=2", "y=2", "http://h/a?y=2"},
             Case{"  MAILTO:someone@example.com", "", "MAILTO:someone@example.com"},
             Case{"HTTPS://H/", "", "HTTPS://H/"},
             Case{"file:///etc/passwd", "", ""},
             Case{"javascript:alert(1)", "", ""},
             Case{"/usr/bin/xterm", "", ""},
             Case{"", "", ""},
             Case{"   ", "", ""},
         }) {
        EXPECT_EQ(CommonPlayer::BrowserURL(c.url, c.variables), c.opened) << c.url;
    }
}

// A stand-in for the desktop's handler, first on PATH while it lives: each start writes its
// argument count and first argument as a line to a FIFO, which Heard reads (waiting for it).
class FakeBrowser {
public:
    static constexpr auto kPatience = std::chrono::seconds(60);
    static constexpr int kPollStepMs = 200;

    FakeBrowser() : m_folder("browser"), m_heard(m_folder.Path() / "heard") {
        EXPECT_EQ(mkfifo(m_heard.c_str(), 0600), 0);
        {
            std::ofstream handler(m_folder.Path() / "xdg-open");
            handler << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" > '" << m_heard.string() << "'\n";
        }
        fs::permissions(m_folder.Path() / "xdg-open", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        m_oldPath = path != nullptr ? path : "";
        setenv("PATH", (m_folder.Path().string() + ":" + m_oldPath).c_str(), 1);
    }
    ~FakeBrowser() {
        setenv("PATH", m_oldPath.c_str(), 1);
        CommonPlayer::ReapStartedPrograms();
    }
    FakeBrowser(const FakeBrowser&) = delete;
    FakeBrowser& operator=(const FakeBrowser&) = delete;

    // The first line heard, empty when none comes within the patience.
    std::string Heard() const {
        const int fd = open(m_heard.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return {};
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd watched{fd, POLLIN, 0};
            if (poll(&watched, 1, kPollStepMs) <= 0) continue;
            char buffer[256];
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got > 0)
                line.append(buffer, static_cast<size_t>(got));
            else if (got == 0 && !line.empty())
                break;
        }
        close(fd);
        return line.substr(0, line.find('\n'));
    }

private:
    quenth::testpeers::TempDirectory m_folder;
    fs::path m_heard;
    std::string m_oldPath;
};

TEST(CommonPlayer, TheBrowserIsTheDesktopsHandlerGivenTheUrlAsOneArgument) {
    FakeBrowser browser;
    TestCollector collector;
    CommonPlayer player(nullptr, collector.gc());
    EXPECT_FALSE(player.OpenURLInBrowser("file:///etc/passwd", ""));
    ASSERT_TRUE(player.OpenURLInBrowser("https://h/a b;c", "x='1'"));
    EXPECT_EQ(browser.Heard(), "1|https://h/a b;c?x='1'");
}

// The local-security notice's settings button opens the settings manager's page for the user's
// language in the desktop's browser.
TEST(CommonPlayer, TheLocalSecuritySettingsPageOpensInTheBrowser) {
    FakeBrowser browser;
    TestCollector collector;
    CommonPlayer player(nullptr, collector.gc());
    player.SecurityContexts().host().uiLanguage = [] { return std::string("pt_pt"); };
    player.SecurityContexts().OpenLocalSecuritySettings("/home/user/movie.dwz");
    const std::string heard = browser.Heard();
    EXPECT_EQ(heard.rfind("1|http", 0), 0u) << heard;
    EXPECT_NE(heard.find("/go/settmgr_locsecy_pt-PT_user"), std::string::npos) << heard;
}

TEST(CommonPlayer, TheConfiguredLanguageWhenSupportedAndItsTag) {
    SettingsGlobals globals;
    TestCollector collector;
    CommonPlayer player(nullptr, collector.gc());
    struct Case {
        const char* configured;
        const char* language;
        const char* tag;
    };
    for (const Case& c : {Case{"en_gb", "en_gb", "en-GB"}, Case{"pt_pt", "pt_pt", "pt-PT"}, Case{"de", "de", "de"},
                          Case{"zz", "en", "en"}}) {
        globals.mutableSettings().defaultLanguage = c.configured;
        EXPECT_EQ(player.GetLanguage(), c.language) << c.configured;
        EXPECT_EQ(player.GetLanguageTag(), c.tag) << c.configured;
        EXPECT_EQ(std::string(player.PlatformUILanguage()), c.tag) << c.configured;
    }
    globals.mutableSettings().defaultLanguage = "de";
    player.SetScreenSize(1024, 768);
    const std::string part = player.PlatformServerStringPart();
    EXPECT_EQ(part.rfind("&M=Velnor%20Macintosh&R=1024x768&COL=color&AR=1.0&OS=Mac%20OS%20", 0), 0u) << part;
    EXPECT_NE(part.find("&ARCH=x86&L=de&PR32=t&PR64=t"), std::string::npos) << part;
}

// A profile is made only when asked for and not skipped; the caller owns it.
TEST(CommonPlayer, AColourProfileIsMadeUnlessSkipped) {
    TestCollector collector;
    CommonPlayer player(nullptr, collector.gc());
    EXPECT_EQ(player.CreateColorProfile(nullptr, false), CorePlayer::kColorProfileNone);
    ICCColorProfile* profile = reinterpret_cast<ICCColorProfile*>(&player);  // cleared by the call
    EXPECT_EQ(player.CreateColorProfile(&profile, true), CorePlayer::kColorProfileNone);
    EXPECT_EQ(profile, nullptr);
    ASSERT_EQ(player.CreateColorProfile(&profile, false), CorePlayer::kColorProfileMade);
    ASSERT_NE(profile, nullptr);
    // The display's profile on this desktop converts sRGB pixels as they are.
    uint32_t pixel = 0xFF102030u;
    profile->Convert(reinterpret_cast<uint8_t*>(&pixel), 4, reinterpret_cast<uint8_t*>(&pixel), 4, 1, 1);
    EXPECT_EQ(pixel, 0xFF102030u);
    delete profile;
}

// The floating image of a cached box: its pixels at the context's origin over a shadow 10 right
// and 20 down; drawn again only for new pixels or when forced; forgotten when stopped, and reset
// only while no window is open.
TEST(CommonPlayer, TheFloatingImageDrawsTheObjectsCachedPixelsOverTheirShadow) {
    InstallCachedSurfaceHooks();
    TestCollector collector;
    CommonPlayer player(nullptr, collector.gc());
    constexpr uint32_t kBox = 0xFF2060A0u;
    constexpr int32_t kBoxW = 40, kBoxH = 30;
    DwzWriter movie(10, SRECT{0, 200 * 20, 0, 100 * 20}, 12 << 8);
    movie.DefineSolidBox(1, kBoxW * 20, kBoxH * 20, kBox);
    DwzPlacement placed;
    placed.depth = 1;
    placed.id = 1;
    placed.cacheAsBitmap = true;
    movie.PlaceObject2(placed);
    movie.ShowFrame();
    MemoryCanvas stage;
    ASSERT_TRUE(LoadMovieOnCanvas(&player, &stage, movie.Finish(false), 200, 100, 1));
    DisplayRenderer renderer(player.GetDisplayList());
    ASSERT_TRUE(renderer.UpdateScreen(&stage, 0xFFFFFF));
    SObject* box = player.GetDisplayList()->Root()->FindChild(1);
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->m_cachedSurface, nullptr);

    cairo_surface_t* window = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 100);
    cairo_t* context = cairo_create(window);
    const auto at = [&](int32_t x, int32_t y) {
        cairo_surface_flush(window);
        uint32_t pixel = 0;
        std::memcpy(&pixel, cairo_image_surface_get_data(window) + y * cairo_image_surface_get_stride(window) + x * 4,
                    4);
        return pixel;
    };
    const auto clear = [&] {
        cairo_save(context);
        cairo_set_operator(context, CAIRO_OPERATOR_CLEAR);
        cairo_paint(context);
        cairo_restore(context);
    };
    FloatingImage& image = player.floatingImage();
    image.Track(box, context);
    EXPECT_TRUE(image.Draw(false));
    EXPECT_EQ(at(5, 5), kBox);
    // The shadow: a third of black, where only it falls.
    const uint32_t shadow = at(kBoxW + 5, kBoxH + 10);
    EXPECT_NEAR(static_cast<int32_t>(shadow >> 24), 85, 1);
    EXPECT_EQ(shadow & 0xFFFFFF, 0u);
    EXPECT_EQ(at(kBoxW + 15, 5), 0u);
    EXPECT_EQ(image.LastWidth() >= kBoxW && image.LastHeight() >= kBoxH, true);
    clear();
    EXPECT_FALSE(image.Draw(false)) << "the same pixels";
    EXPECT_EQ(at(5, 5), 0u);
    player.DrawFloatingImage(true);
    EXPECT_EQ(at(5, 5), kBox);
    const int32_t serial = image.LastSerial();
    player.ResetFloatingImage();
    EXPECT_EQ(image.LastSerial(), serial) << "the window is open";
    player.StopFloatingImage();
    EXPECT_EQ(image.Object(), nullptr);
    EXPECT_FALSE(image.Draw(true));
    image.Track(box, nullptr);
    player.ResetFloatingImage();
    EXPECT_EQ(image.LastSerial(), FloatingImage::kNoSerial);
    EXPECT_EQ(image.LastWidth(), 0);
    image.Stop();
    cairo_destroy(context);
    cairo_surface_destroy(window);
}

TEST(TextMeasurementCache, AtCapacityTheLeastRecentlyUsedEntryMakesWay) {
    TextMeasurementCache cache(2);
    cache.Insert(1, 10, 11);
    cache.Insert(2, 20, 21);
    // A lookup makes 1 the newest: 2 makes way for 3.
    ASSERT_NE(cache.Lookup(1), nullptr);
    cache.Insert(3, 30, 31);
    EXPECT_EQ(cache.Count(), 2);
    EXPECT_EQ(cache.Lookup(2), nullptr);
    ASSERT_NE(cache.Lookup(1), nullptr);
    EXPECT_EQ(cache.Lookup(1)->width, 10);
    EXPECT_EQ(cache.Lookup(3)->height, 31);
    // A key inserted again keeps one entry, with the new measurement, which later evictions of
    // other keys leave in place.
    cache.Insert(1, 12, 13);
    cache.Insert(4, 40, 41);
    EXPECT_EQ(cache.Lookup(3), nullptr);
    ASSERT_NE(cache.Lookup(1), nullptr);
    EXPECT_EQ(cache.Lookup(1)->width, 12);
    cache.Clear();
    EXPECT_EQ(cache.Count(), 0);
    EXPECT_EQ(cache.Lookup(1), nullptr);
}

TEST(TextMeasurementCache, KeysDependOnTextFontSizeAndStyle) {
    const uint32_t key = TextMeasurementCache::Key(u"Wide", 0x1122334455667788ull, 12, 1);
    EXPECT_EQ(key, TextMeasurementCache::Key(u"Wide", 0x1122334455667788ull, 12, 1));
    EXPECT_NE(key, TextMeasurementCache::Key(u"Wid\u00e9", 0x1122334455667788ull, 12, 1));
    EXPECT_NE(key, TextMeasurementCache::Key(u"Wide", 0x1122334455667789ull, 12, 1));
    EXPECT_NE(key, TextMeasurementCache::Key(u"Wide", 0x1122334455667788ull, 13, 1));
    EXPECT_NE(key, TextMeasurementCache::Key(u"Wide", 0x1122334455667788ull, 12, 2));
}

TEST(SystemRandomSource, ReadsExactlyTheBytesAskedFor) {
    SystemRandomSource* source = CreateSystemRandomSource();
    ASSERT_TRUE(source->IsOpen());
    EXPECT_EQ(std::string(source->PrimaryDevicePath()), "/dev/urandom");
    EXPECT_EQ(std::string(source->FallbackDevicePath()), "/dev/random");
    EXPECT_EQ(source->GetBytes(nullptr, 16), SystemRandomSource::kNullBuffer);
    uint8_t none = 0x5A;
    EXPECT_EQ(source->GetBytes(&none, 0), SystemRandomSource::kOk);
    EXPECT_EQ(none, 0x5A);
    std::vector<uint8_t> a(64, 0);
    std::vector<uint8_t> b(64, 0);
    EXPECT_EQ(source->GetBytes(a.data(), 64), SystemRandomSource::kOk);
    EXPECT_EQ(source->GetBytes(b.data(), 64), SystemRandomSource::kOk);
    EXPECT_NE(a, b);
    source->Release();
}

}  // namespace
