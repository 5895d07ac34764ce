#pragma once
// The add-in's application: it decides at start-up what to open (a movie handed over by a
// relaunch, by the browser shell's redirect argument, by the URL scheme, the movie of the
// application bundle, or the document of the command line), makes the player with its script
// host, view, window and sound, runs the main loop until the window closes, content quits or the
// capture time is over, and shuts the runtime down.
#include <cstdint>
#include <memory>
#include <string>

#include "products/player/QuenthAddIn/LaunchArguments.h"
#include "products/player/QuenthAddIn/MainMenuCommands.h"

class LinkHandOver;
class LoginPage;
class MainRunLoop;
class TokenKeychain;
class PlayerZvmCore;
class ScriptPlayer;
class StandalonePlayer;
class UserDefaults;
class ZV_ZVWindow;
namespace desktop {
class CX11Connection;
}

// Launch state, main thread only (other parts of the shell read them).
struct LaunchState {
    bool resourceMovieMode = false;
    bool openedFromOutside = false;
    bool documentOpened = false;
    bool quitOnWindowRelease = false;
    // "Protocol" when the URL scheme opened the movie; "Standalone" from the login page.
    std::string launchMode;
};

class MacSAPApplication {
public:
    // `executable`: the program's path (argv[0]), whose folder holds the bundle's resources.
    MacSAPApplication(LaunchArguments arguments, UserDefaults* defaults, std::string executable);
    ~MacSAPApplication();
    MacSAPApplication(const MacSAPApplication&) = delete;
    MacSAPApplication& operator=(const MacSAPApplication&) = delete;

    // Start-up, the main loop and shut-down; the process's exit status.
    int Run();

    // The add-in folder: ~/Library/Preferences/Pemrik/Zorvel Player/<host>/bin/velnorquenthaddin.
    static std::string AddinFolder();
    // What start-up opens (the relaunch files are read and deleted); empty for nothing.
    std::string ChooseStartDocument();
    // Adds the document to "RecentlyOpenedDocuments" (kept in order, the newest last).
    void AddDocumentToRecentsList(const std::string& document);
    const LaunchState& state() const { return m_state; }
    // The bundle's movie shows with the login page over it, unless the runtime started the
    // add-in itself ("launchedfromzorvel").
    bool ShowsLoginPage() const;
    // The bundle's built-in movie (Resources/movie.dwz beside the program's folder); empty when
    // the bundle carries none.
    std::string BuiltInMovie() const;
    // The main menu's commands on the key window's movie (this platform shows no menu bar of its
    // own: whoever shows the menu validates and performs its items here).
    MainMenuCommands& menu() { return *m_menu; }

private:
    // Opens one document (a path, a file: URL, or an http: or https: URL whose movie is fetched
    // first) and plays it until its run ends; the exit status.
    int _openDocumentWithURL(const std::string& document);
    // Converts the recordings earlier runs left behind (killed before they could), and says so.
    static void RecoverRecordings();
    // The login page over the resource movie's window (null when it cannot be shown); GTK's
    // events are handled on the loop while it lives.
    std::unique_ptr<LoginPage> OpenLoginPage(ZV_ZVWindow* window, MainRunLoop* loop);
    // A link handed over by a later start: its meeting replaces what runs, unless a document
    // from outside is open already.
    void TakeHandedOverLink(MainRunLoop* loop);
    // Shows the loaded movie (in a window on the connection, or headless) and runs the loop.
    int RunPlayer(StandalonePlayer* player, ScriptPlayer* movie, int32_t width, int32_t height,
                  desktop::CX11Connection* connection, MainRunLoop* loop, PlayerZvmCore* core);

    LaunchArguments m_arguments;
    UserDefaults* m_defaults;
    std::string m_bundleDirectory;
    LaunchState m_state;
    // The window the player shows in while it runs (null headless or between runs).
    ZV_ZVWindow* m_keyWindow = nullptr;
    std::unique_ptr<MainMenuCommands> m_menu;
    std::unique_ptr<TokenKeychain> m_keychain;
    // Links of later starts, while this add-in runs.
    std::unique_ptr<LinkHandOver> m_links;
    // The meeting movie the login page handed over, opened once the resource movie's run ended.
    std::string m_nextDocument;
    bool m_maximizeAfterOpen = false;
};
