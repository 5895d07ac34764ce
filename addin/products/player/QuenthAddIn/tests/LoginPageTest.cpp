// The login page in a real WebKitGTK view on a private Xvfb, driven through its own script: the
// bundle's login.html asks a meeting server on loopback (data/login_server.py) for rooms; the
// add-in checks each room with the server, hands the room page's movie over, keeps and reuses
// session tokens in a keychain file, brings the page back with its error state once, and takes
// only the bridge's two calls. XTest keys show the page's editing shortcuts.
#include "products/player/QuenthAddIn/LoginPage.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <json/json.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "LoginServer.h"
#include "desktop/testing/XvfbServer.h"
#include "products/player/QuenthAddIn/GtkPanels.h"
#include "products/player/QuenthAddIn/TokenKeychain.h"
#include "products/player/QuenthAddIn/UserDefaults.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

// Xlib's macros last: they clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kWait = 60s;
constexpr const char kInnerSwitch[] = "LOGIN_PAGE_UNDER_XVFB";

// Runs GTK's main context until `done` holds (a 20 ms wake-up keeps the checks going).
bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds timeout = kWait) {
    const guint wake = g_timeout_add(
        20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool ok = done();
    while (!ok && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        ok = done();
    }
    g_source_remove(wake);
    return ok;
}

class LoginPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (std::getenv(kInnerSwitch) == nullptr) return;
        s_server = new LoginServer();
        const auto started = s_server->Start();
        ASSERT_TRUE(started.ok()) << started.message();
        ASSERT_TRUE(GtkReady());
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override {
        if (std::getenv(kInnerSwitch) == nullptr) GTEST_SKIP() << "run by LoginPageUnderXvfb.AllCases";
        ASSERT_NE(s_server, nullptr);
        m_defaults = std::make_unique<UserDefaults>(std::map<std::string, std::string>{},
                                                    (m_folder.Path() / "defaults.json").string());
        m_keychain = std::make_unique<TokenKeychain>(false, (m_folder.Path() / "tokens.json").string());
    }

    std::unique_ptr<LoginPage> OpenPage() {
        LoginPage::Host host;
        host.defaults = m_defaults.get();
        host.keychain = m_keychain.get();
        host.openDocument = [this](const std::string& url, bool maximize) {
            m_opened.push_back(url);
            m_maximized = maximize;
        };
        host.openInBrowser = [this](const std::string& url) { m_browsed.push_back(url); };
        auto page = std::make_unique<LoginPage>(std::move(host), LOGIN_PAGE_FILE);
        EXPECT_TRUE(page->Open(0, 0, 0, 800, 600));
        EXPECT_TRUE(WaitForLocalPage(*page));
        return page;
    }

    // The script's result, pumping until it comes.
    static std::optional<std::string> Eval(LoginPage& page, const std::string& script) {
        bool done = false;
        std::optional<std::string> result;
        page.EvaluateScript(script, [&](std::optional<std::string> text) {
            result = std::move(text);
            done = true;
        });
        EXPECT_TRUE(PumpUntil([&] { return done; }));
        return result;
    }

    // The local page loaded and told its data (the overlay hidden).
    static bool WaitForLocalPage(LoginPage& page) {
        return PumpUntil([&] {
            if (page.CurrentUri().rfind("file://", 0) != 0) return false;
            return Eval(page, "(function () { var o = document.getElementById('overlay'); return o ? o.style.display : "
                              "''; })()") == std::string("none");
        });
    }

    // Types the room into the page and enters it, as the participant does.
    static void EnterRoom(LoginPage& page, const std::string& address, bool remember) {
        Json::Value literal(address);
        const std::string script =
            "document.getElementById('meetingUrlInput').value = " + Json::FastWriter().write(literal) +
            "; document.contentForm.remember.checked = " + (remember ? "true" : "false") + "; enterRoom(); ''";
        (void)Eval(page, script);
    }

    bool WaitForOpened(size_t count) {
        return PumpUntil([&] { return m_opened.size() >= count; });
    }

    static LoginServer* s_server;
    quenth::testpeers::TempDirectory m_folder{"login-page"};
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<TokenKeychain> m_keychain;
    std::vector<std::string> m_opened;
    std::vector<std::string> m_browsed;
    bool m_maximized = false;
};

LoginServer* LoginPageTest::s_server = nullptr;

}  // namespace

// The cases run in a child of their own on a private display (GTK keeps its display for the
// process's life).
TEST(LoginPageUnderXvfb, AllCases) {
    desktop::testing::CXvfbServer server{1024, 768};
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    const fs::path home = server.folder().Path();
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const auto result = quenth::testpeers::RunProgram(
        {"/usr/bin/env", "DISPLAY=" + server.displayName(), "HOME=" + home.string(),
         "XDG_CONFIG_HOME=" + (home / "config").string(), "XDG_CACHE_HOME=" + (home / "cache").string(),
         "XDG_DATA_HOME=" + (home / "data").string(), "NO_AT_BRIDGE=1", "WEBKIT_DISABLE_COMPOSITING_MODE=1",
         "GTK_IM_MODULE=gtk-im-context-simple", "ASAN_OPTIONS=detect_leaks=0", std::string(kInnerSwitch) + "=1", self,
         "--gtest_filter=LoginPageTest.*"},
        600s);
    EXPECT_EQ(result.exit_code, 0) << result.Describe();
    EXPECT_NE(result.output.find("[  PASSED  ] 7 tests"), std::string::npos) << result.Describe();
}

TEST_F(LoginPageTest, TheRoomsMovieOpensAndItsTokenServesTheNextLoginUntilRemoved) {
    const std::string room = s_server->Base() + "/tokens/room?launcher=addin";
    {
        std::unique_ptr<LoginPage> page = OpenPage();
        EXPECT_EQ(Eval(*page, "document.getElementById('logout').style.display"), std::string("none"));
        EnterRoom(*page, room, true);
        ASSERT_TRUE(WaitForOpened(1)) << s_server->Requests();
        EXPECT_TRUE(page->Retired());
        EXPECT_FALSE(page->Shown());
    }
    EXPECT_EQ(m_opened[0], s_server->Base() + "/movies/shell_sgn.dwz?session=tok-4711-secret&x=1");
    EXPECT_FALSE(m_maximized);
    EXPECT_NE(s_server->Requests().find("/tokens/room?launcher=addin&mode=xml\n"), std::string::npos);
    // The page's data with the account name in place of the placeholder, its quotes and backslash
    // as character references: still the page's JSON.
    const std::string saved = m_defaults->GetString("vlnrquenthapp");
    Json::Value data;
    ASSERT_TRUE(Json::Reader().parse(saved, data)) << saved;
    ASSERT_EQ(data["rooms"].size(), 1u);
    EXPECT_EQ(data["rooms"][0]["url"].asString(), room);
    EXPECT_EQ(data["rooms"][0]["account"].asString(), "O&#39;Neil &#34;Meet&#34; &#92; Co");
    const LoginProtectionSpace server{"https", "127.0.0.1", 0};
    EXPECT_EQ(m_keychain->GetToken(server), std::string("tok-4711-secret"));

    // The next login to that server goes with the token; the page shows the saved rooms and the
    // way to forget the logins.
    {
        std::unique_ptr<LoginPage> page = OpenPage();
        EXPECT_EQ(Eval(*page, "document.getElementById('jsonstrid').value"), saved);
        EXPECT_EQ(Eval(*page, "document.getElementById('logout').style.display"), std::string("inline"));
        EnterRoom(*page, room, false);
        ASSERT_TRUE(WaitForOpened(2)) << s_server->Requests();
    }
    EXPECT_NE(s_server->Requests().find("/tokens/room?launcher=addin&session=tok-4711-secret\n"), std::string::npos);
    EXPECT_EQ(m_opened[1], m_opened[0]);

    // The page's "forget" link removes every token and hides itself.
    std::unique_ptr<LoginPage> page = OpenPage();
    (void)Eval(*page, "document.getElementById('logout').click(); ''");
    EXPECT_TRUE(PumpUntil([&] { return m_keychain->FindTokens().empty(); }));
    EXPECT_TRUE(PumpUntil(
        [&] { return Eval(*page, "document.getElementById('logout').style.display") == std::string("none"); }));
}

TEST_F(LoginPageTest, WhichServersTakeTokensAndWhereTheirMoviesOpen) {
    struct Case {
        const char* kind;
        bool tokenKept;
        std::string movie;
        bool maximize;
    };
    const Case cases[] = {
        {"old", false, s_server->Base() + "/movies/shell_sgn.dwz?session=tok-4711-secret&x=1", false},
        {"path", false, s_server->Base() + "/movies/path.dwz?a=1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        m_opened.clear();
        std::unique_ptr<LoginPage> page = OpenPage();
        EnterRoom(*page, s_server->Base() + "/" + c.kind + "/room?launcher=addin", true);
        ASSERT_TRUE(WaitForOpened(1)) << s_server->Requests();
        EXPECT_EQ(m_opened[0], c.movie);
        EXPECT_EQ(m_maximized, c.maximize);
        EXPECT_EQ(m_keychain->FindTokens().empty(), !c.tokenKept);
    }
}

TEST_F(LoginPageTest, AnExpiredTokenIsRemovedWhenTheRoomPageHasNoMovie) {
    const std::string room = s_server->Base() + "/expired/room?launcher=addin";
    const LoginProtectionSpace server{"https", "127.0.0.1", 0};
    ASSERT_TRUE(m_keychain->SaveToken(server, "stale-token"));
    std::unique_ptr<LoginPage> page = OpenPage();
    EnterRoom(*page, room, true);
    EXPECT_TRUE(PumpUntil([&] { return s_server->Requests().find("&session=stale-token") != std::string::npos; }));
    // The server's page asks for a login again: the token is gone, nothing opened.
    EXPECT_TRUE(PumpUntil([&] { return !m_keychain->GetToken(server).has_value(); }));
    EXPECT_TRUE(m_opened.empty());
    EXPECT_TRUE(page->Shown());
}

TEST_F(LoginPageTest, ARoomThatCannotBeUsedBringsThePageBackWithItsStateOnce) {
    struct Case {
        const char* kind;
        const char* message;
    };
    const Case cases[] = {{"gone", "could not be opened"}, {"content", "is a content item"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::unique_ptr<LoginPage> page = OpenPage();
        const std::string room = s_server->Base() + "/" + c.kind + "/room?launcher=addin";
        EnterRoom(*page, room, false);
        const auto error = [&] { return Eval(*page, "document.getElementById('loginError').textContent"); };
        ASSERT_TRUE(PumpUntil([&] {
            const std::optional<std::string> text = error();
            return text && text->find(c.message) != std::string::npos;
        })) << error().value_or("(none)");
        EXPECT_NE(error()->find(room), std::string::npos);
        EXPECT_EQ(Eval(*page, "document.getElementById('meetingUrlInput').value"), room);
        EXPECT_EQ(m_defaults->GetString("vlnrquentherrorurl"), "");
        EXPECT_TRUE(m_opened.empty());
        // The next load of the local page has no error to tell.
        (void)Eval(*page, "document.getElementById('overlay').style.display = ''; location.reload(); ''");
        ASSERT_TRUE(WaitForLocalPage(*page));
        EXPECT_EQ(error(), std::string(""));
    }
}

TEST_F(LoginPageTest, TheSavedDataReachesThePageAsItIsAndRunsNothing) {
    // An account name with quotes, a backslash and a line separator in the saved data.
    const std::string account = "O'Hare'); window.ran = 1; (' \\ \" \xE2\x80\xA8 end";
    Json::Value data;
    data["rooms"][0]["url"] = "https://meet.example.com/r?a=1";
    data["rooms"][0]["account"] = account;
    m_defaults->SetString("vlnrquenthapp", Json::FastWriter().write(data));
    std::unique_ptr<LoginPage> page = OpenPage();
    EXPECT_EQ(Eval(*page, "JSON.parse(document.getElementById('jsonstrid').value).rooms[0].account"), account);
    EXPECT_EQ(Eval(*page, "typeof window.ran"), std::string("undefined"));
}

TEST_F(LoginPageTest, OnlyTheBridgesTwoCallsReachTheAddin) {
    const LoginProtectionSpace server{"https", "meet.example.com", 0};
    ASSERT_TRUE(m_keychain->SaveToken(server, "kept-token"));
    std::unique_ptr<LoginPage> page = OpenPage();
    // Messages the bridge does not know, or that are not texts, do nothing.
    (void)Eval(*page, "document.getElementById('jsonstrid').value = 'changed';"
                      "webkit.messageHandlers.macapp.postMessage({call: 'removeToken'});"
                      "webkit.messageHandlers.macapp.postMessage('removeAllTokens');"
                      "webkit.messageHandlers.macapp.postMessage('removeToken'.repeat(20)); ''");
    (void)Eval(*page, "''");
    EXPECT_EQ(m_keychain->GetToken(server), std::string("kept-token"));
    EXPECT_EQ(m_defaults->GetString("vlnrquenthapp"), "");
    // saveDataFromJS stores the page's data string.
    (void)Eval(*page, "document.getElementById('jsonstrid').value = '{\"rooms\":[]}'; macapp.saveDataFromJS(); ''");
    EXPECT_TRUE(PumpUntil([&] { return m_defaults->GetString("vlnrquenthapp") == "{\"rooms\":[]}"; }));
    // A page's new window opens in the desktop's browser instead.
    (void)Eval(*page,
               "var a = document.createElement('a'); a.href = 'http://help.example.com/rooms'; a.target = '_blank';"
               "document.body.appendChild(a); a.click(); ''");
    EXPECT_TRUE(PumpUntil([&] { return !m_browsed.empty(); }));
    EXPECT_EQ(m_browsed, std::vector<std::string>{"http://help.example.com/rooms"});
    EXPECT_TRUE(page->CurrentUri().rfind("file://", 0) == 0) << page->CurrentUri();
    // The bridge cannot be replaced by the page.
    EXPECT_EQ(Eval(*page, "macapp.removeToken = null; typeof macapp.removeToken"), std::string("function"));
}

TEST_F(LoginPageTest, TheEditingShortcutsReachThePageFromTheKeyboard) {
    std::unique_ptr<LoginPage> page = OpenPage();
    ASSERT_NE(page->WindowId(), 0u);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // Without a window manager the keys go to the window under the pointer.
    XWindowAttributes attributes;
    ASSERT_TRUE(PumpUntil([&] {
        return XGetWindowAttributes(display, page->WindowId(), &attributes) && attributes.map_state == IsViewable;
    }));
    int rootX = 0;
    int rootY = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, page->WindowId(), DefaultRootWindow(display), 40, 40, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
    XSync(display, False);
    const auto press = [&](KeySym key, bool control) {
        const KeyCode modifier = XKeysymToKeycode(display, XK_Control_L);
        const KeyCode code = XKeysymToKeycode(display, key);
        if (control) XTestFakeKeyEvent(display, modifier, True, CurrentTime);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        if (control) XTestFakeKeyEvent(display, modifier, False, CurrentTime);
        XSync(display, False);
    };
    const auto chord = [&](KeySym key) { press(key, true); };
    const auto field = [&] { return Eval(*page, "document.getElementById('meetingUrlInput').value"); };
    (void)Eval(*page, "var f = document.getElementById('meetingUrlInput'); f.value = 'room-one'; f.focus();"
                      "history.pushState({}, '', '#second'); ''");
    const auto selection = [&] {
        return Eval(*page, "(function () { var f = document.getElementById('meetingUrlInput');"
                           " return f.selectionStart + '-' + f.selectionEnd; })()");
    };
    const auto clipboard = [] {
        gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
        const std::string copied = text != nullptr ? text : "";
        g_free(text);
        return copied;
    };
    // Each step waits for its effect: the page's commands and keys travel apart to its process.
    // Cut the whole field, paste it twice.
    chord(XK_a);
    EXPECT_TRUE(PumpUntil([&] { return selection() == std::string("0-8"); })) << selection().value_or("(none)");
    chord(XK_x);
    EXPECT_TRUE(PumpUntil([&] { return field() == std::string("") && clipboard() == "room-one"; }))
        << field().value_or("(none)") << " " << clipboard();
    chord(XK_v);
    EXPECT_TRUE(PumpUntil([&] { return field() == std::string("room-one"); })) << field().value_or("(none)");
    chord(XK_v);
    EXPECT_TRUE(PumpUntil([&] { return field() == std::string("room-oneroom-one"); })) << field().value_or("(none)");
    // Select all and copy leave the field as it is and put it on the clipboard.
    chord(XK_a);
    EXPECT_TRUE(PumpUntil([&] { return selection() == std::string("0-16"); })) << selection().value_or("(none)");
    chord(XK_c);
    EXPECT_TRUE(PumpUntil([&] { return clipboard() == "room-oneroom-one"; })) << clipboard();
    EXPECT_EQ(field(), std::string("room-oneroom-one"));
    // The back shortcut goes back in the page's history.
    chord(XK_b);
    EXPECT_TRUE(PumpUntil([&] { return Eval(*page, "location.hash") == std::string(""); }));
    // Without the modifier a letter is the page's own; other letters are not shortcuts.
    EXPECT_FALSE(page->PerformKeyEquivalent(false, "a"));
    EXPECT_FALSE(page->PerformKeyEquivalent(true, "z"));
    XCloseDisplay(display);
}
