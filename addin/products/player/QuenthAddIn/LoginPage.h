#pragma once
// The login page over the resource movie's window: the bundle's login.html in a WebKitGTK view, in
// an undecorated window kept above the player's. The page's script reaches the add-in through the
// window object "macapp" (saveDataFromJS, removeToken), posted as messages that are checked
// before anything is done; what the add-in reads from the page comes back as one JSON report per
// question, parsed with bounds. A scripted redirect away from the local page is checked with the
// meeting server first (a blocking request, as the room's page must not show before the answer);
// the server's room page hands the meeting movie's URL over, and the page goes for good. Session
// tokens of servers that take them are kept in the token keychain; no token reaches a trace line.
// Main thread only; GTK's main context must be run by the caller while the page shows.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "products/player/QuenthAddIn/LoginPageBridge.h"
#include "products/player/QuenthAddIn/TokenKeychain.h"

class UserDefaults;

class LoginPage {
public:
    struct Host {
        UserDefaults* defaults = nullptr;
        TokenKeychain* keychain = nullptr;
        // Opens the meeting movie; `maximize`: its window takes the screen's work area.
        std::function<void(const std::string& url, bool maximize)> openDocument;
        // Opens an address the page wanted in a new window in the desktop's browser.
        std::function<void(const std::string& url)> openInBrowser;
        // The room request: a GET of the address, its status and body; nothing when none came.
        // Empty: libcurl (http and https only).
        std::function<std::optional<RoomAnswer>(const std::string& url)> fetch;
    };

    // `pagePath`: the local login.html.
    LoginPage(Host host, std::string pagePath);
    ~LoginPage();
    LoginPage(const LoginPage&) = delete;
    LoginPage& operator=(const LoginPage&) = delete;

    // Shows the page over the X window `above` (0: none) at its root position and size; false
    // when GTK cannot open the display.
    bool Open(unsigned long above, int32_t x, int32_t y, int32_t width, int32_t height);
    // Shown: opened and not yet handed over.
    bool Shown() const { return m_view != nullptr && !m_retired; }
    // The page was handed over (the movie opened); it is never shown again.
    bool Retired() const { return m_retired; }
    // The address the view shows (empty before the first load).
    std::string CurrentUri() const;
    // The page's window (its X id), 0 before it is shown.
    unsigned long WindowId() const;

    // Runs a script in the page; `done` gets its result as text, nothing on a script error or
    // when the page went first.
    void EvaluateScript(const std::string& script, std::function<void(std::optional<std::string>)> done);
    // A key the page's window received: an editing shortcut is performed and true returned.
    bool PerformKeyEquivalent(bool command, const std::string& characters);

    // The room request the add-in makes by default (libcurl, synchronous).
    static std::optional<RoomAnswer> FetchRoomAnswer(const std::string& url);

    // Callbacks of the web view (public for its C signal handlers).
    struct Signals;

private:
    void EvaluateScriptHolding(const std::string& script, std::function<void(std::optional<std::string>)> done,
                               void* hold);
    void LoadOwn(const std::string& uri);
    void OnBridgeMessage(const std::string& message);
    // Room check of a scripted redirect; `decision` is the pending policy decision (a reference).
    void CheckRedirect(void* decision, const std::string& target);
    void OnRedirectReport(void* decision, const std::string& target, const std::optional<PageReport>& report);
    void OnLoadFinished();
    void OnLocalPageReport();
    void OnRoomPageReport(const std::optional<PageReport>& report);
    void HandOver(const MovieUrl& movie);
    void ShowLogout();
    std::optional<LoginProtectionSpace> ProtectionSpace() const;
    void Retire();

    Host m_host;
    std::string m_pageUri;
    void* m_window = nullptr;       // GtkWidget*
    void* m_view = nullptr;         // WebKitWebView*
    void* m_manager = nullptr;      // WebKitUserContentManager*
    void* m_cancellable = nullptr;  // GCancellable*: ends the page's pending script calls
    // The next navigation is a load the add-in started itself: no room check for it.
    bool m_ownLoadPending = false;
    std::string m_meetingHostUrl;
    int32_t m_errorState = kLoginNoError;
    bool m_serverSupportsTokens = false;
    bool m_rememberMe = false;
    bool m_retired = false;
};
