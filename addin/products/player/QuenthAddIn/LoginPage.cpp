#include "products/player/QuenthAddIn/LoginPage.h"

#include <curl/curl.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <utility>

#include "platform/PlayerTrace.h"
#include "products/player/QuenthAddIn/GtkPanels.h"
#include "products/player/QuenthAddIn/UserDefaults.h"

namespace {

constexpr const char kDataKey[] = "vlnrquenthapp";
constexpr const char kErrorUrlKey[] = "vlnrquentherrorurl";
constexpr const char kBridgeName[] = "macapp";
constexpr const char kUserAgent[] =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_12_6) AppleWebKit/604.3.5 (KHTML, like Gecko) QuenthApp Mac";
// The bridge's two calls, posted to the add-in as their names.
constexpr const char kBridgeScript[] =
    "window.macapp = Object.freeze({"
    "saveDataFromJS: function () { window.webkit.messageHandlers.macapp.postMessage('saveDataFromJS'); },"
    "removeToken: function () { window.webkit.messageHandlers.macapp.postMessage('removeToken'); }});";
// What a redirect's room check reads from the local page.
constexpr const char kRedirectReportScript[] =
    "(function () {"
    "function text(v) { return typeof v === 'string' ? v : ''; }"
    "var form = document.contentForm, remember = form && form.remember;"
    "var data = document.getElementById('jsonstrid'), room = document.getElementById('meetingUrlInput');"
    "return JSON.stringify({remember: !!(remember && remember.checked === true),"
    "data: data ? text(data.value) : '', room: room ? text(room.value) : ''});"
    "})()";
// What the hand-over reads from the server's room page (scrolled to its beginning first).
constexpr const char kRoomPageReportScript[] =
    "(function () {"
    "window.scrollTo(0, 0);"
    "function text(v) { return typeof v === 'string' ? v : ''; }"
    "var form = document.contentForm, remember = form && form.remember;"
    "var launch = document.getElementById('launchParamForQuenthApp');"
    "var movie = document.getElementById('theZorvelObj');"
    "var vars = document.getElementsByName('ZORVELVARS')[0];"
    "var host = typeof hostValue === 'undefined' || hostValue === null ? '' : String(hostValue);"
    "return JSON.stringify({remember: !!(remember && remember.checked === true),"
    "launch: launch ? text(launch.innerHTML) : '', host: host, movie: movie ? text(movie.outerHTML) : '',"
    "vars: vars ? text(vars.value !== undefined ? vars.value : vars.getAttribute('value')) : ''});"
    "})()";
// A bridge message longer than this is not one of the two names.
constexpr size_t kMaxBridgeMessage = 64;
// The room request's answer is read up to this size; a longer one is no answer.
constexpr size_t kMaxRoomAnswer = 16u << 20;
constexpr long kRoomRequestSeconds = 60;

struct ScriptCall {
    std::function<void(std::optional<std::string>)> done;
    // An object the call keeps until it ends (a pending policy decision).
    gpointer hold = nullptr;
    ~ScriptCall() {
        if (hold != nullptr) g_object_unref(hold);
    }
};

void OnScriptFinished(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ScriptCall> call(static_cast<ScriptCall*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (error != nullptr) {
        const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        if (!cancelled) PlayerTrace("Login: page script failed: %s\n", error->message);
        g_error_free(error);
        // A cancelled call belongs to a page that is gone.
        if (!cancelled && call->done) call->done(std::nullopt);
        return;
    }
    std::optional<std::string> text;
    if (value != nullptr && jsc_value_is_string(value)) {
        char* chars = jsc_value_to_string(value);
        text = chars != nullptr ? chars : "";
        g_free(chars);
    } else {
        text = "";
    }
    if (value != nullptr) g_object_unref(value);
    if (call->done) call->done(std::move(text));
}

size_t AppendAnswer(char* bytes, size_t size, size_t count, void* data) {
    auto* body = static_cast<std::string*>(data);
    const size_t n = size * count;
    if (body->size() + n > kMaxRoomAnswer) return 0;
    body->append(bytes, n);
    return n;
}

}  // namespace

struct LoginPage::Signals {
    static gboolean DecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
        auto* page = static_cast<LoginPage*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            // No web window: the address goes to the desktop's browser.
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (uri != nullptr && page->m_host.openInBrowser) page->m_host.openInBrowser(uri);
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
        if (page->m_retired) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        if (page->m_ownLoadPending) {
            page->m_ownLoadPending = false;
            return FALSE;
        }
        // Only a redirect the page's script (or a refresh) makes is a room to check; a server's
        // redirect is part of the load that is already going on.
        if (webkit_navigation_action_is_redirect(action) ||
            webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_OTHER)
            return FALSE;
        const std::string current = page->CurrentUri();
        if (!current.empty() && current.find("login.html") == std::string::npos) return FALSE;
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        page->CheckRedirect(decision, uri != nullptr ? uri : "");
        return TRUE;
    }

    static void LoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event == WEBKIT_LOAD_FINISHED) static_cast<LoginPage*>(data)->OnLoadFinished();
    }

    static void BridgeMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (value == nullptr || !jsc_value_is_string(value)) {
            PlayerTrace("Login: the page posted a message that is not a text; ignored\n");
            return;
        }
        char* chars = jsc_value_to_string(value);
        std::string message = chars != nullptr ? chars : "";
        g_free(chars);
        if (message.size() > kMaxBridgeMessage) message.clear();
        static_cast<LoginPage*>(data)->OnBridgeMessage(message);
    }

    static gboolean OnKeyPress(GtkWidget*, GdkEventKey* key, gpointer data) {
        const gunichar character = gdk_keyval_to_unicode(key->keyval);
        char utf8[8] = {};
        if (character != 0) g_unichar_to_utf8(character, utf8);
        const bool command = (key->state & GDK_CONTROL_MASK) != 0;
        return static_cast<LoginPage*>(data)->PerformKeyEquivalent(command, utf8) ? TRUE : FALSE;
    }
};

LoginPage::LoginPage(Host host, std::string pagePath) : m_host(std::move(host)) {
    std::error_code failed;
    const std::string absolute = std::filesystem::absolute(pagePath, failed).lexically_normal().string();
    char* uri = g_filename_to_uri(failed ? pagePath.c_str() : absolute.c_str(), nullptr, nullptr);
    m_pageUri = uri != nullptr ? uri : "";
    g_free(uri);
    if (!m_host.fetch) m_host.fetch = &LoginPage::FetchRoomAnswer;
}

LoginPage::~LoginPage() {
    if (m_cancellable != nullptr) {
        g_cancellable_cancel(G_CANCELLABLE(m_cancellable));
        g_object_unref(m_cancellable);
    }
    if (m_manager != nullptr) {
        g_signal_handlers_disconnect_by_data(m_manager, this);
        webkit_user_content_manager_unregister_script_message_handler(WEBKIT_USER_CONTENT_MANAGER(m_manager),
                                                                      kBridgeName);
        g_object_unref(m_manager);
    }
    if (m_view != nullptr) {
        g_signal_handlers_disconnect_by_data(m_view, this);
        webkit_web_view_stop_loading(WEBKIT_WEB_VIEW(m_view));
    }
    if (m_window != nullptr) {
        g_signal_handlers_disconnect_by_data(m_window, this);
        gtk_widget_destroy(GTK_WIDGET(m_window));
        GtkSettle();
    }
}

bool LoginPage::Open(unsigned long above, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (m_window != nullptr || m_retired) return Shown();
    if (!GtkReady()) {
        PlayerTrace("Login: the login page needs the display; it is not shown\n");
        return false;
    }
    m_cancellable = g_cancellable_new();
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    m_manager = manager;
    g_signal_connect(manager, "script-message-received::macapp", G_CALLBACK(Signals::BridgeMessage), this);
    webkit_user_content_manager_register_script_message_handler(manager, kBridgeName);
    WebKitUserScript* bridge = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, bridge);
    webkit_user_script_unref(bridge);

    GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_user_agent(settings, kUserAgent);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_tabs_to_links(settings, TRUE);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    m_view = view;
    g_signal_connect(view, "decide-policy", G_CALLBACK(Signals::DecidePolicy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(Signals::LoadChanged), this);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    m_window = window;
    gtk_window_set_title(GTK_WINDOW(window), "Velnor Quenth");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), width > 0 ? width : 800, height > 0 ? height : 600);
    gtk_window_move(GTK_WINDOW(window), x, y);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "key-press-event", G_CALLBACK(Signals::OnKeyPress), this);
    gtk_widget_realize(window);
    GdkDisplay* display = gtk_widget_get_display(window);
    if (above != 0 && GDK_IS_X11_DISPLAY(display)) {
        // Kept above the movie's window by the window manager.
        GdkWindow* movie = gdk_x11_window_foreign_new_for_display(display, above);
        if (movie != nullptr) {
            gdk_window_set_transient_for(gtk_widget_get_window(window), movie);
            g_object_unref(movie);
        }
    }
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);
    gtk_window_present(GTK_WINDOW(window));
    LoadOwn(m_pageUri);
    return true;
}

std::string LoginPage::CurrentUri() const {
    if (m_view == nullptr) return {};
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(m_view));
    return uri != nullptr ? uri : "";
}

unsigned long LoginPage::WindowId() const {
    if (m_window == nullptr) return 0;
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(m_window));
    return window != nullptr && GDK_IS_X11_WINDOW(window) ? gdk_x11_window_get_xid(window) : 0;
}

void LoginPage::EvaluateScript(const std::string& script, std::function<void(std::optional<std::string>)> done) {
    EvaluateScriptHolding(script, std::move(done), nullptr);
}

void LoginPage::EvaluateScriptHolding(const std::string& script, std::function<void(std::optional<std::string>)> done,
                                      void* hold) {
    if (m_view == nullptr) {
        if (done) done(std::nullopt);
        return;
    }
    auto* call = new ScriptCall{std::move(done), hold != nullptr ? g_object_ref(hold) : nullptr};
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(m_view), script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, G_CANCELLABLE(m_cancellable), OnScriptFinished, call);
}

bool LoginPage::PerformKeyEquivalent(bool command, const std::string& characters) {
    if (!Shown()) return false;
    auto* view = WEBKIT_WEB_VIEW(m_view);
    const LoginKey key = LoginKeyEquivalent(command, characters);
    if (key == LoginKey::Other) return false;
    if (key == LoginKey::GoBack) {
        webkit_web_view_go_back(view);
        return true;
    }
    const char* edit = key == LoginKey::SelectAll ? WEBKIT_EDITING_COMMAND_SELECT_ALL
                       : key == LoginKey::Copy    ? WEBKIT_EDITING_COMMAND_COPY
                       : key == LoginKey::Paste   ? WEBKIT_EDITING_COMMAND_PASTE
                                                  : WEBKIT_EDITING_COMMAND_CUT;
    webkit_web_view_execute_editing_command(view, edit);
    return true;
}

std::optional<RoomAnswer> LoginPage::FetchRoomAnswer(const std::string& url) {
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return std::nullopt;
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kRoomRequestSeconds);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendAnswer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK) {
        PlayerTrace("Login: the room request failed: %s\n", curl_easy_strerror(result));
        return std::nullopt;
    }
    return RoomAnswer{static_cast<int32_t>(status), std::move(body)};
}

void LoginPage::LoadOwn(const std::string& uri) {
    m_ownLoadPending = true;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(m_view), uri.c_str());
}

void LoginPage::OnBridgeMessage(const std::string& message) {
    const std::optional<BridgeCall> call = ParseBridgeMessage(message);
    if (!call) {
        PlayerTrace("Login: the page asked for something the add-in does not do; ignored\n");
        return;
    }
    if (*call == BridgeCall::SaveData) {
        EvaluateScript(kRedirectReportScript, [this](std::optional<std::string> text) {
            const std::optional<PageReport> report = text ? ParsePageReport(*text) : std::nullopt;
            if (!report || m_host.defaults == nullptr) return;
            m_host.defaults->SetString(kDataKey, report->dataString);
            (void)m_host.defaults->Synchronize();
        });
        return;
    }
    EvaluateScript("(function () { var e = document.getElementById('logout'); if (e) e.style.display = 'none'; "
                   "return ''; })()",
                   {});
    if (m_host.keychain != nullptr) {
        const size_t removed = m_host.keychain->RemoveAllTokens();
        PlayerTrace("Login: %zu saved login(s) removed\n", removed);
    }
}

void LoginPage::CheckRedirect(void* decision, const std::string& target) {
    // The decision waits for the page's report and the server's answer (the call holds it).
    EvaluateScriptHolding(
        kRedirectReportScript,
        [this, decision, target](std::optional<std::string> text) {
            OnRedirectReport(decision, target, text ? ParsePageReport(*text) : std::nullopt);
        },
        decision);
}

void LoginPage::OnRedirectReport(void* decision, const std::string& target, const std::optional<PageReport>& report) {
    auto* policy = WEBKIT_POLICY_DECISION(decision);
    if (m_retired) {
        webkit_policy_decision_ignore(policy);
        return;
    }
    if (report && report->remember) m_rememberMe = true;
    m_meetingHostUrl = MeetingHostUrl(target);
    const std::optional<RoomAnswer> answer = m_host.fetch(RoomRequestUrl(target));
    const RoomCheck check = CheckRoom(target, report ? report->dataString : std::string(), answer);
    m_errorState = check.errorState;
    m_serverSupportsTokens = check.serverSupportsTokens;
    if (m_errorState == kLoginNoError) {
        if (m_host.defaults != nullptr) {
            m_host.defaults->SetString(kDataKey, check.dataString);
            (void)m_host.defaults->Synchronize();
        }
        const std::optional<LoginProtectionSpace> space = ProtectionSpace();
        if (space && m_serverSupportsTokens && m_host.keychain != nullptr) {
            if (const std::optional<std::string> token = m_host.keychain->GetToken(*space)) {
                PlayerTrace("Login: the saved login of %s is used\n", space->host.c_str());
                webkit_policy_decision_ignore(policy);
                LoadOwn(TokenLoadUrl(target, *token));
                return;
            }
        }
        webkit_policy_decision_use(policy);
        return;
    }
    PlayerTrace("Login: the room cannot be used (state %d)\n", m_errorState);
    if (report && !report->roomAddress.empty() && m_host.defaults != nullptr) {
        m_host.defaults->SetString(kErrorUrlKey, report->roomAddress);
        (void)m_host.defaults->Synchronize();
    }
    webkit_policy_decision_ignore(policy);
    LoadOwn(m_pageUri);
}

void LoginPage::OnLoadFinished() {
    if (m_retired) return;
    // The page takes the screen's work area.
    gtk_window_maximize(GTK_WINDOW(m_window));
    const std::string uri = CurrentUri();
    if (uri.empty() || uri.find("file://") != std::string::npos) {
        OnLocalPageReport();
        return;
    }
    EvaluateScript(kRoomPageReportScript, [this](std::optional<std::string> text) {
        OnRoomPageReport(text ? ParsePageReport(*text) : std::nullopt);
    });
}

void LoginPage::OnLocalPageReport() {
    std::string saved;
    std::string errorUrl;
    if (m_host.defaults != nullptr) {
        saved = m_host.defaults->GetString(kDataKey);
        if (m_errorState != kLoginNoError) {
            errorUrl = m_host.defaults->GetString(kErrorUrlKey);
            m_host.defaults->Remove(kErrorUrlKey);
            (void)m_host.defaults->Synchronize();
        }
    }
    // The error is told once.
    const int32_t state = m_errorState;
    m_errorState = kLoginNoError;
    EvaluateScript(MeetingsDataScript(saved, state, errorUrl) + "; hideOverlay(); window.scrollTo(0, 0); ''",
                   [](std::optional<std::string> told) {
                       if (told) PlayerTrace("Login: the page is ready\n");
                   });
    gtk_widget_grab_focus(GTK_WIDGET(m_view));
    ShowLogout();
}

void LoginPage::OnRoomPageReport(const std::optional<PageReport>& report) {
    if (m_retired) return;
    if (!report) PlayerTrace("Login: the room page's report is not readable\n");
    const PageReport page = report.value_or(PageReport{});
    const MovieUrl movie = FindMovieUrl(page.launchParameters, page.hostValue, page.movieElement, page.movieVariables);
    const std::optional<LoginProtectionSpace> space = ProtectionSpace();
    if (!movie.url.empty()) {
        if (m_serverSupportsTokens && m_rememberMe && space && m_host.keychain != nullptr) {
            if (const std::optional<std::string> token = SessionTokenOf(movie.url)) {
                const bool saved = m_host.keychain->SaveToken(*space, *token);
                PlayerTrace("Login: a session token of %zu characters %s for %s\n", token->size(),
                            saved ? "kept" : "could not be kept", space->host.c_str());
            }
        }
        HandOver(movie);
        return;
    }
    // A room page without launch parameters: the saved token did not log in.
    if (m_serverSupportsTokens && page.remember && space && m_host.keychain != nullptr &&
        m_host.keychain->GetToken(*space)) {
        m_host.keychain->RemoveToken(*space);
        PlayerTrace("Login: the saved login of %s did not log in; removed\n", space->host.c_str());
    }
}

void LoginPage::HandOver(const MovieUrl& movie) {
    Retire();
    PlayerTrace("Login: the meeting opens%s\n", movie.maximize ? " maximized" : "");
    if (m_host.openDocument) m_host.openDocument(movie.url, movie.maximize);
}

void LoginPage::ShowLogout() {
    const bool tokens = m_host.keychain != nullptr && !m_host.keychain->FindTokens().empty();
    EvaluateScript(std::string("(function () { var e = document.getElementById('logout'); if (e) e.style.display = '") +
                       (tokens ? "inline" : "none") + "'; return ''; })()",
                   {});
}

std::optional<LoginProtectionSpace> LoginPage::ProtectionSpace() const {
    const std::optional<UrlParts> url = ParseUrl(m_meetingHostUrl);
    if (!url) return std::nullopt;
    return LoginProtectionSpace{url->scheme, url->host, url->port};
}

void LoginPage::Retire() {
    // The view and its window go with this object (not from inside the view's own callbacks).
    m_retired = true;
    webkit_web_view_stop_loading(WEBKIT_WEB_VIEW(m_view));
    gtk_widget_hide(GTK_WIDGET(m_window));
}
