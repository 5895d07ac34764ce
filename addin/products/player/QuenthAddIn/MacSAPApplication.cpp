#include "products/player/QuenthAddIn/MacSAPApplication.h"

#include <X11/Xlib.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "audiodevices/AudioDeviceSystem.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/PlatformKeyEvent.h"
#include "core/PlayerHost/Canvas.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/PlayerHost/GPUCompositor.h"
#include "core/PlayerHost/View.h"
#include "core/Security/LocalTrustFlag.h"
#include "core/Settings/AdminSettings.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/ScriptPlayer.h"
#include "desktop/X11Connection.h"
#include "platform/PlayerTrace.h"
#include "platform/osx/Mac/camera/PlatformScreenCamera.h"
#include "platform/osx/MacPasteboard.h"
#include "platform/osx/PlatformGlobals.h"
#include "platform/osx/PlayerFileSystem.h"
#include "platform/osx/sound/MacSoundMix.h"
#include "platformplayer/CommonPlayer.h"
#include "platformplayer/automation/StageCapture.h"
#include "platformplayer/browser/MacBrowserProvider.h"
#include "platformplayer/browser/SignedMessage.h"
#include "platformplayer/offline/MacOfflineRecorder.h"
#include "platformplayer/player/MainRunLoop.h"
#include "platformplayer/player/StandalonePlayer.h"
#include "platformplayer/player/ZV_PlayerContentMenu.h"
#include "platformplayer/recorder/TempRecordingConversion.h"
#include "platformplayer/window/DisplayStageRenderer.h"
#include "platformplayer/window/MacViewClient.h"
#include "platformplayer/window/MacWindow.h"
#include "platformplayer/window/ZV_ZVWindow.h"
#include "products/player/QuenthAddIn/AddinServicesHost.h"
#include "products/player/QuenthAddIn/GtkPanels.h"
#include "products/player/QuenthAddIn/GtkPrint.h"
#include "products/player/QuenthAddIn/GtkScreenShareDialog.h"
#include "products/player/QuenthAddIn/GtkStatusItem.h"
#include "products/player/QuenthAddIn/LaunchLinks.h"
#include "products/player/QuenthAddIn/LaunchManager.h"
#include "products/player/QuenthAddIn/LaunchManagerProducts.h"
#include "products/player/QuenthAddIn/LinkHandOver.h"
#include "products/player/QuenthAddIn/LoginPage.h"
#include "products/player/QuenthAddIn/MovieFetch.h"
#include "products/player/QuenthAddIn/MovieFileCheck.h"
#include "products/player/QuenthAddIn/PlayerCursorImages.h"
#include "products/player/QuenthAddIn/ShutdownSignals.h"
#include "products/player/QuenthAddIn/TokenKeychain.h"
#include "products/player/QuenthAddIn/TraceLines.h"
#include "products/player/QuenthAddIn/UserDefaults.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCRoot.h"
#include "vm/memory/GCThreadScope.h"
#include "zvmglue/desktop/ClipboardGlue.h"
#include "zvmglue/display/StageGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/profiles/PlayerProfileFactory.h"
#include "zvmglue/system/ProductLauncherPeer.h"

namespace {

namespace fs = std::filesystem;

constexpr const char kProgram[] = "velnorquenthaddin";
constexpr const char kRelaunchFile[] = "relaunch";
constexpr const char kRelaunchUrlFile[] = "relaunchUrl";
constexpr const char kRecentDocumentsKey[] = "RecentlyOpenedDocuments";
constexpr const char kRelaunchDocumentKey[] = "dwzToOpenAtRelaunch";
constexpr const char kRedirectKey[] = "dwzUrlRedirectfromCef";
constexpr const char kDoNotLaunchKey[] = "donotlaunch";
// Set when the runtime itself starts the add-in: no link is taken and no login page shown.
constexpr const char kLaunchedFromZorvelKey[] = "launchedfromzorvel";
constexpr const char kFrameBase[] = "frame";
// A movie is pushed into the player in blocks of this size.
constexpr size_t kPushBlock = 16384;
// A movie file of 2^32 bytes or more is not loaded.
constexpr uint64_t kMaxMovieBytes = uint64_t{1} << 32;
// A web movie whose server sends nothing for this long is abandoned.
constexpr int32_t kMovieStallSeconds = 30;
constexpr int32_t kTwipsPerPixel = 20;
// The status of a run that exhausted the heap, the page heap's own.
constexpr int kOutOfMemoryStatus = 128;
// Antialias factor 4, as the window's drawing of the stage.
constexpr int32_t kQuality = 2;
// GTK's events (the login page's) are handled this often while the page shows.
constexpr std::chrono::milliseconds kGtkTurn{10};
// What the screen share last asked of the compact window's level.
constexpr int kNoRestack = 0;
constexpr int kRestackBack = 1;
constexpr int kRestackFront = 2;
// At most this many GTK events are handled in one turn of the main loop.
constexpr int kGtkEventsPerTurn = 64;
// Connections to the display: a refused one is tried once more after the pause.
constexpr int kDisplayAttempts = 2;
constexpr std::chrono::milliseconds kDisplayRetryPause{200};

int Fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    return 1;
}

// Why the script stopped: the class whose base is missing when that was the cause (the
// VerifyError's own text names neither).
std::string VerificationFailure(const PlayerZvmCore& core) {
    if (core.unresolvedClass()[0] == '\0') return "its script failed verification";
    return std::string("its class ") + core.unresolvedClass() + " extends " + core.unresolvedBase() +
           ", which is not defined in it";
}

// The whole file, or false (a missing file, a read error, 2^32 bytes or more).
bool ReadMovieFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    std::error_code failed;
    const uintmax_t size = fs::file_size(path, failed);
    if (failed) {
        *error = "cannot open " + path + ": " + failed.message();
        return false;
    }
    if (size >= kMaxMovieBytes) {
        PlayerTrace("%s:%d: assertion failed\n", __FILE__, __LINE__);
        *error = path + " is too large to be a movie";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        *error = "cannot read " + path;
        return false;
    }
    return true;
}

// Reads a relaunch file's text and deletes the file; empty when there is none.
std::string TakeFileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::error_code ignored;
    fs::remove(path, ignored);
    return text;
}

void PrintLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The signature checks' certificates and log from the administrator's settings file.
SignatureTrust SignatureTrustOf(CoreGlobals* globals) {
    SignatureTrust trust;
    if (globals == nullptr) return trust;
    const AdminSettings& settings = globals->settings();
    const auto text = [](const ZorvelFileString& path) {
        return path.GetUTF8() != nullptr ? std::string(path.GetUTF8()) : std::string();
    };
    trust.codeSignRootCert = text(settings.codeSignRootCert);
    trust.dwzSignRootCert = text(settings.dwzSignRootCert);
    ZorvelFileString logs;
    if (settings.codeSignLogFile && globals->logFileSystem() != nullptr &&
        globals->logFileSystem()->GetLogsFolder(&logs) && logs.GetUTF8() != nullptr)
        trust.logPath = (fs::path(logs.GetUTF8()) / "codesign.txt").string();
    return trust;
}

}  // namespace

MacSAPApplication::MacSAPApplication(LaunchArguments arguments, UserDefaults* defaults, std::string executable)
    : m_arguments(std::move(arguments)), m_defaults(defaults) {
    std::error_code failed;
    const fs::path program = fs::weakly_canonical(fs::path(executable), failed);
    m_bundleDirectory = failed ? fs::path(executable).parent_path().string() : program.parent_path().string();
    // One movie per run: the open commands have no second document to go to yet.
    MainMenuCommands::Host host;
    host.resourceMovieMode = [this] { return m_state.resourceMovieMode; };
    host.closeKeyWindow = [this] {
        if (m_keyWindow != nullptr) m_keyWindow->Close();
    };
    m_menu = std::make_unique<MainMenuCommands>(std::move(host), m_defaults);
}

MacSAPApplication::~MacSAPApplication() = default;

std::string MacSAPApplication::AddinFolder() {
    std::string folder;
    return LaunchManager::GetAddinFolder(&folder) ? folder : std::string();
}

void MacSAPApplication::AddDocumentToRecentsList(const std::string& document) {
    if (document.rfind("-psn", 0) == 0) return;
    std::vector<std::string> recents = m_defaults->GetArray(kRecentDocumentsKey);
    auto it = std::find(recents.begin(), recents.end(), document);
    if (it == recents.end())
        recents.push_back(document);
    else
        std::iter_swap(it, recents.end() - 1);
    m_defaults->SetArray(kRecentDocumentsKey, recents);
    (void)m_defaults->Synchronize();
}

std::string MacSAPApplication::BuiltInMovie() const {
    const fs::path resource = fs::path(m_bundleDirectory).parent_path() / "Resources" / "movie.dwz";
    std::error_code failed;
    return fs::is_regular_file(resource, failed) ? resource.string() : std::string();
}

bool MacSAPApplication::ShowsLoginPage() const {
    return m_state.resourceMovieMode && !m_state.documentOpened && !m_defaults->GetBool(kLaunchedFromZorvelKey);
}

std::string MacSAPApplication::ChooseStartDocument() {
    const auto fromOutside = [&] {
        m_state.openedFromOutside = true;
        m_state.documentOpened = false;
        m_state.resourceMovieMode = false;
        m_state.quitOnWindowRelease = true;
    };
    // A relaunch hands its movie over only with the relaunch program beside it.
    if (const std::string folder = AddinFolder(); !folder.empty()) {
        const std::string url = TakeFileText(fs::path(folder) / kRelaunchUrlFile);
        std::error_code failed;
        if (fs::remove(fs::path(folder) / kRelaunchFile, failed) && !url.empty()) {
            fromOutside();
            return url;
        }
    }
    if (const std::string redirect = m_defaults->GetString(kRedirectKey); !redirect.empty()) {
        fromOutside();
        return redirect;
    }
    if (!m_arguments.schemeLink.empty() && !m_defaults->GetBool(kLaunchedFromZorvelKey)) {
        const std::string url = MovieUrlOfSchemeLink(m_arguments.schemeLink);
        fromOutside();
        m_defaults->SetString(kRelaunchDocumentKey, url);
        (void)m_defaults->Synchronize();
        m_state.launchMode = "Protocol";
        CoreGlobals::SetLaunchMode(m_state.launchMode);
        return url;
    }
    if (const std::string resource = BuiltInMovie(); m_arguments.document.empty() && !resource.empty()) {
        m_state.resourceMovieMode = true;
        return resource;
    }
    if (!m_arguments.document.empty()) AddDocumentToRecentsList(m_arguments.document);
    return m_arguments.document;
}

int MacSAPApplication::Run() {
    if (m_defaults->GetBool(kDoNotLaunchKey)) {
        // The uninstaller's call: the login tokens go with the add-in.
        (void)TokenKeychain::Open()->RemoveAllTokens();
        return 0;
    }
    if (!m_defaults->GetBool(kLaunchedFromZorvelKey)) {
        // A link while an add-in runs is that add-in's URL event; this one then ends.
        const std::string links = LinkHandOver::SocketPath();
        if (!links.empty() && !m_arguments.schemeLink.empty() && LinkHandOver::Send(links, m_arguments.schemeLink)) {
            std::fprintf(stderr, "%s: the running add-in takes the link\n", kProgram);
            return 0;
        }
        m_links = std::make_unique<LinkHandOver>();
        if (!links.empty()) (void)m_links->Listen(links);
    }
    RecoverRecordings();
    const std::string document = ChooseStartDocument();
    if (document.empty()) {
        std::fprintf(stderr,
                     "velnorquenthaddin: no movie named: give a movie file, a file: URL or a quenthpro: link\n%s",
                     LaunchUsage());
        return 2;
    }
    // A movie from outside is the only one this add-in shows: later links are ignored.
    if (m_state.openedFromOutside) m_state.documentOpened = true;
    int status = _openDocumentWithURL(document);
    // The login page (or a later start's link) handed a meeting over: it opens once the resource movie has gone.
    while (status == 0 && !m_nextDocument.empty()) {
        const std::string next = std::move(m_nextDocument);
        m_nextDocument.clear();
        status = _openDocumentWithURL(next);
    }
    m_state.documentOpened = status == 0;
    return status;
}

void MacSAPApplication::RecoverRecordings() {
    // Where the recorder keeps its intermediate files (as it chooses them).
    const char* folder = std::getenv("TMPDIR");
    const std::string temp = folder != nullptr && folder[0] == '/' ? folder : "/tmp";
    for (const RecoveredRecording& found : RecoverTempRecordings(temp)) {
        if (found.converted)
            std::fprintf(stderr, "%s: the recording an earlier run left in %s is now %s\n", kProgram,
                         found.tempPath.c_str(), found.finalPath.c_str());
        else
            std::fprintf(stderr, "%s: the recording an earlier run left in %s could not be converted: %s\n", kProgram,
                         found.tempPath.c_str(), found.reason.c_str());
    }
}

void MacSAPApplication::TakeHandedOverLink(MainRunLoop* loop) {
    const std::string link = m_links->Accept();
    if (link.empty() || m_state.documentOpened) return;
    const std::string url = MovieUrlOfSchemeLink(link);
    m_state.openedFromOutside = true;
    m_state.resourceMovieMode = false;
    m_defaults->SetString(kRelaunchDocumentKey, url);
    (void)m_defaults->Synchronize();
    m_state.quitOnWindowRelease = true;
    m_state.launchMode = "Protocol";
    CoreGlobals::SetLaunchMode(m_state.launchMode);
    m_state.documentOpened = true;
    m_nextDocument = url;
    std::fprintf(stderr, "%s: a link opens %s\n", kProgram, ShownUrl(url).c_str());
    // What runs goes (its window with it, the login page too); the link's movie opens in its place.
    loop->Stop();
}

std::unique_ptr<LoginPage> MacSAPApplication::OpenLoginPage(ZV_ZVWindow* window, MainRunLoop* loop) {
    if (!m_keychain) m_keychain = TokenKeychain::Open();
    LoginPage::Host host;
    host.defaults = m_defaults;
    host.keychain = m_keychain.get();
    host.openDocument = [this, loop](const std::string& url, bool maximize) {
        m_state.openedFromOutside = true;
        m_state.resourceMovieMode = false;
        m_state.quitOnWindowRelease = true;
        m_state.documentOpened = true;
        m_state.launchMode = "Standalone";
        CoreGlobals::SetLaunchMode(m_state.launchMode);
        m_nextDocument = url;
        m_maximizeAfterOpen = maximize;
        // The resource movie's window goes; the meeting's opens in its place.
        loop->Stop();
    };
    host.openInBrowser = [](const std::string& url) {
        const std::string address = CommonPlayer::BrowserURL(url, "");
        if (!address.empty()) (void)CommonPlayer::StartProgram({"xdg-open", address});
    };
    const fs::path page = fs::path(m_bundleDirectory).parent_path() / "Resources" / "login.html";
    auto login = std::make_unique<LoginPage>(std::move(host), page.string());
    double x = 0;
    double y = 0;
    window->ContentToScreen(&x, &y);
    if (!login->Open(window->GetWindow(), static_cast<int32_t>(x), static_cast<int32_t>(y), window->Width(),
                     window->Height()))
        return nullptr;
    return login;
}

int MacSAPApplication::_openDocumentWithURL(const std::string& document) {
    // A web movie is fetched whole and is known by its URL; a local one by its file URL.
    std::vector<uint8_t> bytes;
    std::string error;
    std::string url;
    std::string shown;
    if (IsWebDocument(document)) {
        if (!FetchMovie(document, kMovieStallSeconds, kMaxMovieBytes, &bytes, &error)) return Fail(error);
        url = document;
        shown = ShownUrl(document);
    } else {
        const std::string path = LocalPathOfDocument(document);
        if (path.empty())
            return Fail("cannot open " + ShownUrl(document) + ": only file, http and https movies are opened");
        if (!ReadMovieFile(path, &bytes, &error)) return Fail(error);
        url = "file://" + fs::absolute(path).lexically_normal().string() + QueryOfDocument(document);
        shown = path;
    }
    if (const MovieLength length = CheckMovieLength(bytes); !length.complete) {
        // A compressed movie declares its inflated length: the file's own size is what a user sees.
        if (length.compressed)
            return Fail(shown + " is truncated: the file's " + std::to_string(length.file) + " compressed bytes hold " +
                        std::to_string(length.have) + " of the " + std::to_string(length.declared) +
                        " bytes the movie declares");
        return Fail(shown + " is truncated: " + std::to_string(length.have) + " of " + std::to_string(length.declared) +
                    " bytes");
    }

    std::unique_ptr<desktop::CX11Connection> connection;
    if (!m_arguments.Headless()) {
        const char* name = std::getenv("DISPLAY");
        if (name == nullptr || *name == 0) return Fail("cannot open the display: DISPLAY is not set");
        // A server that is up may still refuse a connection now and then (its clients full, its
        // socket busy): one more try after a moment.
        std::string reason;
        for (int attempt = 0; attempt < kDisplayAttempts && connection == nullptr; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(kDisplayRetryPause);
            errno = 0;
            connection = desktop::CX11Connection::open(nullptr);
            if (connection == nullptr)
                reason = errno != 0 ? std::strerror(errno) : std::string("the server refused the connection");
        }
        if (connection == nullptr)
            return Fail(std::string("cannot open the display \"") + name + "\": " + reason + " (tried twice)");
    }

    MainRunLoop loop;
    if (m_links != nullptr && m_links->fd() >= 0)
        loop.WatchReadable(m_links->fd(), [this, &loop] { TakeHandedOverLink(&loop); });
    AddinServicesHost host(&loop, connection != nullptr ? DisplayString(connection->display()) : "");
    PlatformGlobals globals;
    globals.SetManagesHeap(true);
    globals.SetServicesHost(&host);
    globals.InitGC();
    // The product's bundle plays its own movie and the files it was installed with, trusted;
    // a movie run from anywhere else is held to its sandbox. Nothing may change this later.
    LocalTrustFlag::Set(globals.GetTrustFlag(), BuiltInMovie().empty());
    LocalTrustFlag::Lock(globals.GetTrustFlag());
    // A headless run is a movie's automated test: its stage captures write into the frames folder.
    if (m_arguments.Headless()) {
        globals.automationSwitch = 1;
        globals.automationOutputFolder = ZorvelFileString(m_arguments.framesFolder.c_str());
    }
    auto* player = static_cast<StandalonePlayer*>(CreatePlayerInstance(&globals, nullptr, nullptr));
    if (player == nullptr) {
        globals.Shutdown();
        return Fail("cannot make the player");
    }
    zvm::GC* gc = player->gc();
    player->SetBundleDirectory(m_bundleDirectory);
    // The system's audio devices are followed where the desktop's sound is (a headless run's
    // sound goes nowhere).
    if (!m_arguments.Headless()) player->ListenForAudioDevices(IAudioDeviceSystem::get());
    int status = 0;
    {
        zvm::GCThreadScope scope(gc);
        // The administrator's settings file chooses how script runs.
        const CoreGlobals* globals = player->globals() != nullptr ? player->globals() : CoreGlobals::Instance();
        const PlayerZvmSettings settings =
            globals != nullptr ? PlayerZvmSettings::FromAdmin(globals->settings(), true) : PlayerZvmSettings{};
        // Script's Mouse chooses the player's cursor kind through this manager (it lives past the
        // script host, which is deleted at the end of this scope).
        // Packages, digests and signed product data are checked against the administrator's
        // certificates; with "CodeSignLogFile" each check's result line goes to the Logs folder.
        SetSignatureTrust(SignatureTrustOf(player->globals() != nullptr ? player->globals() : CoreGlobals::Instance()));
        const struct TrustScope {
            ~TrustScope() { SetSignatureTrust({}); }
        } trustScope;
        // Content's product manager asks the launch manager about the maker's products; the peers
        // go with the script host, before this.
        LaunchManagerProducts products{CurrentSignatureTrust().codeSignRootCert};
        SetSignedMessageVerifier([](const uint8_t* message, size_t length, std::vector<uint8_t>* content) {
            return VerifyMessage(message, length, content, false);
        });
        // A completed download starts the bundle's add-in again (BUNDLE/Contents/MacOS holds it);
        // an add-in run from elsewhere has no bundle to start.
        const fs::path executableFolder(m_bundleDirectory);
        const bool inBundle =
            executableFolder.filename() == "MacOS" && executableFolder.parent_path().filename() == "Contents";
        products.SetRelaunch(inBundle ? executableFolder.parent_path().parent_path().string() : std::string(), url);
        ProductLauncherPeer::SetPlatform(&products);
        ProductManagerObject::SetPeerFactory(&ProductLauncherPeer::Make);
        struct ProductsScope {
            ~ProductsScope() {
                ProductManagerObject::SetPeerFactory(nullptr);
                ProductLauncherPeer::SetPlatform(nullptr);
            }
        } productsScope;
        PlayerCursorImages cursorImages(player);
        MouseCursorManager cursorManager(&cursorImages, true, nullptr);
        cursorImages.SetManager(&cursorManager);
        cursorManager.AttachPlayer(player);
        player->SetBitmapCursor(&cursorImages);
        auto* core = new PlayerZvmCore(player, gc, settings);
        // The player window's stages get the player's profiles.
        core->SetProfileFactory(PlayerProfileFactory::Player());
        // Both engines' trace lines go to standard output, each within its budget, and on to the
        // player's log, trace file and telemetry.
        TraceLines scriptTrace;
        TraceLines legacyTrace;
        // Uncaught errors go to standard error within a budget of their own: a trace flood never
        // hides them.
        TraceLines errorLines(stderr, &TraceLines::SteadyMs, "error output");
        const auto linesAndLog = [player](TraceLines& lines) {
            return [&lines, player](const std::string& line) {
                lines.Write(line);
                player->Trace(line.c_str(), false);
            };
        };
        core->SetTraceSink(linesAndLog(scriptTrace));
        core->SetErrorSink(linesAndLog(errorLines));
        struct LegacyTraceTarget {
            TraceLines* lines;
            CorePlayer* player;
        } legacyTarget{&legacyTrace, player};
        player->Interpreter().SetTraceSink(
            [](void* target, const std::string& line) {
                auto* to = static_cast<LegacyTraceTarget*>(target);
                to->lines->Write(line);
                to->player->Trace(line.c_str(), false);
            },
            &legacyTarget);
        ScriptPlayer* movie = player->RootMovie();
        if (!core->Init() || movie == nullptr) {
            status = Fail("cannot start the script host");
        } else {
            MouseClass::SetCursorManager(core, &cursorManager);
            movie->SetScriptHost(core);
            movie->SetURL(url.c_str());
            movie->SetExpectedLength(static_cast<int32_t>(bytes.size()));
            bool pushed = true;
            // The first frame's code (a main class's constructor) runs as the data completes: a
            // heap it exhausts jumps back here, as a frame's code jumps back to the tick.
            // The heap would end the process at once; here it jumps back instead, so that the
            // program can say which movie ran out before it ends with the same status.
            zvm::GCHeap& heap = *zvm::GCHeap::instance();
            const int32_t exitStatus = heap.config().oomExitStatus;
            heap.config().oomExitStatus = 0;
            const bool loaded = zvm::runInHeap([&] {
                for (size_t at = 0; at < bytes.size() && pushed; at += kPushBlock) {
                    const size_t n = std::min(kPushBlock, bytes.size() - at);
                    pushed = movie->PushData(bytes.data() + at, static_cast<int32_t>(n), 1);
                }
                movie->FinishData();
                // The movie's code runs in its own security context, the content's.
                core->SetContentSecurityContext(player->MovieSecurityContext(movie));
                movie->SetDataComplete(pushed, movie->Version());
            });
            heap.config().oomExitStatus = exitStatus;
            if (!loaded) {
                // The heap is gone: nothing of the player may run again, not even its teardown.
                std::fprintf(stderr, "%s: %s ran out of memory as it started\n", kProgram, shown.c_str());
                std::fflush(nullptr);
                _exit(kOutOfMemoryStatus);
            }
            const SRECT frame = movie->FrameRect();
            const int32_t width = (frame.xmax - frame.xmin) / kTwipsPerPixel;
            const int32_t height = (frame.ymax - frame.ymin) / kTwipsPerPixel;
            if (!pushed || width <= 0 || height <= 0) status = Fail(shown + " is not a movie");
            // A movie whose first frame does not parse has nothing to show.
            if (status == 0 && !core->missingDocumentClass().empty())
                status = Fail(shown + " cannot be played: its document class " + core->missingDocumentClass() +
                              " is not defined in it");
            else if (status == 0 && core->abortedByVerifyError())
                status = Fail(shown + " cannot be played: " + VerificationFailure(*core));
            // All of it is there and its first frame never ended (its end tag came first): nothing
            // would ever show.
            else if (status == 0 && (movie->IsCorrupt() || player->abortStatus() || movie->FramesLoaded() == 0))
                status = Fail(shown + " is damaged: its first frame cannot be read");
            if (status == 0) status = RunPlayer(player, movie, width, height, connection.get(), &loop, core);
        }
        if (ScriptPlayer* root = player->RootMovie()) root->SetScriptHost(nullptr);
        delete core;
        player->SetBitmapCursor(nullptr);
        player->Interpreter().SetTraceSink(nullptr, nullptr);
    }
    if (MacSoundMix* mix = static_cast<MacSoundMix*>(globals.ExistingSoundMix())) mix->Shutdown();
    DestroyPlayerInstance(&globals, player, gc);
    globals.Shutdown();
    PlayerTrace("Mac Standalone player terminating.\n");
    return status;
}

int MacSAPApplication::RunPlayer(StandalonePlayer* player, ScriptPlayer* movie, int32_t width, int32_t height,
                                 desktop::CX11Connection* connection, MainRunLoop* loop, PlayerZvmCore* core) {
    DisplayList* display = player->GetDisplayList();
    display->SetCamera(movie->FrameRect(), SRECT{0, width, 0, height}, kQuality, DisplayList::kShowAll);
    int status = 0;
    // The platform window lives on the player's heap; this root keeps it there while it is used.
    MacWindow* platformWindow = nullptr;
    zvm::GCRoot windowRoot(player->gc(), &platformWindow, sizeof platformWindow);
    {
        // The standalone player draws in direct mode, the one in which a Stage3D layer may have a
        // context (the view takes the player's mode when it is made).
        player->SetRenderMode(View::kRenderDirect);
        View view(player, display);
        // Software-decoded streams may go to the GL compositor's video planes whenever the view
        // draws through it (their pictures' planes are converted there).
        view.SetAllowsGpuVideo(true);
        DisplayStageRenderer renderer(display);
        // A "Stage" camera copies this view's stage canvas on its grab thread, never waiting for
        // the player: a frame the player is busy with is skipped.
        PlatformScreenCamera::SetStageReader([player, &view](const PlatformScreenCamera::StagePixels& visit) {
            std::unique_lock<std::recursive_mutex> held(player->PlayerLock(), std::try_to_lock);
            if (!held.owns_lock()) return false;
            GPUCompositor* surface = view.GetScreenSurface();
            Canvas* stage = surface != nullptr ? surface->GetStageBuffer() : nullptr;
            if (stage == nullptr || !stage->LockBits()) return false;
            visit(stage->GetBits(), stage->CanvasWidth(), stage->CanvasHeight(), stage->GetRowBytes());
            stage->UnlockBits(true);
            return true;
        });
        // The reader goes before the view, however the run ends.
        struct StageReaderScope {
            ~StageReaderScope() { PlatformScreenCamera::SetStageReader(nullptr); }
        } stageReaderScope;
        // The browser-engine helpers of the movie's providers: their events reach script from the
        // player's idle pass; they end with the run.
        BrowserProviderRegistry browsers(loop, AddinFolder());
        browsers.certificatePath = CurrentSignatureTrust().codeSignRootCert;
        struct BrowsersInstalled {
            StandalonePlayer* player;
            BrowserProviderRegistry* browsers;
            BrowsersInstalled(StandalonePlayer* p, BrowserProviderRegistry* b) : player(p), browsers(b) {
                SetBrowserProviderRegistry(browsers);
                player->AddIdleClient(browsers);
            }
            ~BrowsersInstalled() {
                player->RemoveIdleClient(browsers);
                SetBrowserProviderRegistry(nullptr);
            }
        } browsersInstalled(player, &browsers);
        StageCapture capture;
        std::unique_ptr<LoginPage> login;
        int32_t gtkTurns = 0;
        RunLoopSource* restack = nullptr;
        if (connection != nullptr) {
            // The input method follows the user's character type (only that: numbers keep the C
            // locale's form); the modifiers choose the input method server.
            std::setlocale(LC_CTYPE, "");
            XSetLocaleModifiers("");
            // File panels (script's file access, the recorder's output) and the player's questions
            // are GTK's on this display.
            InstallGtkPanels();
            // So is the screen-share dialog.
            InstallGtkScreenShareDialog();
            // And the sharing status item, in the desktop's tray.
            InstallGtkStatusItem();
            // And the print panels, whose printer takes the printed pages.
            InstallGtkPrinting();
            // The player's platform window, made through its factory, with the View's client on it.
            // The window's stage goes through the GL compositor unless the administrator turned
            // hardware acceleration off; without a GL context the view falls back to the bit buffer.
            const CoreGlobals* settings = player->globals() != nullptr ? player->globals() : CoreGlobals::Instance();
            view.SetAllowsGpu(settings == nullptr || !settings->settings().disableHardwareAcceleration);
            platformWindow = static_cast<MacWindow*>(player->CreatePlatformWindow(&view, nullptr));
            if (platformWindow != nullptr)
                platformWindow->Open(MacWindowOptions{connection->display(), connection->screen()});
            if (platformWindow == nullptr || platformWindow->GetWindow() == nullptr)
                return Fail("the display refused the window");
            ZV_ZVWindow* shown = platformWindow->GetWindow();
            player->SetPlatformWindow(shown);
            view.SetPlatformWindow(platformWindow);
            player->OnWindowAttached(platformWindow);
            m_keyWindow = shown;
            // A right press holds the stage's implicit grab on this connection: the menu takes it over.
            SetGtkDialogOwner(shown->GetWindow());
            SetGtkMenuStagePointerRelease([display = connection->display()] {
                XUngrabPointer(display, CurrentTime);
                XFlush(display);
            });
            // Script's general clipboard is this display's CLIPBOARD selection; its requests are
            // served before the window empties the queue.
            zvmglue::SetClipboardDisplay(connection->display());
            // So is the text pasteboard that System.setClipboard and the legacy natives write.
            SetPasteboardDisplay(connection->display());
            // A screen share starting moves the window out of the way of what it shares.
            PlatformScreenCamera::s_moveWindowAside = [platformWindow] { platformWindow->MoveAside(); };
            // A paused share's first preview brings the window back: mapped again (which restores
            // it when minimised), raised and activated.
            PlatformScreenCamera::s_bringMeetingForward = [shown] {
                shown->Show();
                shown->RequestActive();
            };
            // Out of the way as MoveAside leaves it: lowered in full screen, else minimised.
            PlatformScreenCamera::s_meetingWindowHidden = [platformWindow] {
                return platformWindow->IsFullScreen() ? platformWindow->IsVisible() : platformWindow->IsMinimized();
            };
            // A window as large as the display that a full-display share shows pushes the compact
            // window back, and its going brings it front again: the grab thread asks, the loop moves.
            auto restackTo = std::make_shared<std::atomic<int>>(kNoRestack);
            restack = loop->AddSource([shown, restackTo] {
                const int to = restackTo->exchange(kNoRestack);
                if (to == kRestackBack) shown->OrderBackAtNormalLevel();
                if (to == kRestackFront) shown->OrderFrontAtShieldingLevel();
            });
            if (restack != nullptr)
                ScreenShareWindows::SetRestackMeetingWindow([restack, restackTo](bool shield) {
                    restackTo->store(shield ? kRestackFront : kRestackBack);
                    restack->Signal();
                });
            const auto handleEvents = [loop, shown] {
                zvmglue::ServeClipboardEvents();
                ServePasteboardRequests();
                shown->ProcessPendingEvents();
                if (shown->IsClosed()) loop->Stop();
            };
            // Xlib reads events into its own queue: the queue is emptied before every wait.
            loop->WatchReadable(ConnectionNumber(connection->display()), handleEvents);
            loop->SetBeforeWait(handleEvents);
            shown->Show();
            if (m_maximizeAfterOpen) (void)shown->RequestMaximized(true);
            m_maximizeAfterOpen = false;
            if (ShowsLoginPage()) login = OpenLoginPage(shown, loop);
            if (login != nullptr)
                gtkTurns = loop->AddTimer(kGtkTurn, [] {
                    for (int i = 0; i < kGtkEventsPerTurn && g_main_context_iteration(nullptr, FALSE); ++i) {
                    }
                });
        } else {
            // The frames are the stage canvas's pixels, so a headless view keeps the bit buffer:
            // on a GL compositor the video planes beneath the stage would be missing from them.
            view.SetClient(new MacViewClient(&view, nullptr, width, height));
            capture.SetOutputFolder(m_arguments.framesFolder);
            (void)capture.SetFileNameBase(kFrameBase);
            capture.Capture("multiple");
            player->SetAfterTick([&view, &capture, core, loop] {
                // A test run has nothing more to show once the movie's script failed verification.
                if (core->abortedByVerifyError()) loop->Stop();
                GPUCompositor* surface = view.GetScreenSurface();
                Canvas* stage = surface != nullptr ? surface->GetStageBuffer() : nullptr;
                if (stage == nullptr || !stage->LockBits()) return;
                // The stage canvas's rows, read where they lie.
                MemoryCanvas pixels;
                const bool wrapped =
                    pixels.Wrap(stage->GetBits(), stage->CanvasWidth(), stage->CanvasHeight(), stage->GetRowBytes());
                StageCapture::Shot shot;
                const bool shotTaken = wrapped && capture.OnFrameDrawn(pixels, &shot);
                stage->UnlockBits(true);
                if (!shotTaken) return;
                char line[32];
                std::snprintf(line, sizeof line, " checksum %08" PRIx32, shot.checksum);
                PrintLine("frame " + (shot.path.empty() ? std::string("-") : shot.path) + line);
            });
        }
        // Ctrl-C and SIGTERM end the run as a window close does.
        const int signals = ShutdownSignals::ReadFd();
        if (signals >= 0)
            loop->WatchReadable(signals, [loop] {
                if (ShutdownSignals::Drain()) loop->Stop();
            });
        view.SetStageRenderer(&renderer);
        player->SetView(&view);
        m_menu->SetKeyPlayer(player);
        player->timelineStarted = true;
        player->OnMovieStart();
        if (m_arguments.Headless() || m_arguments.seconds > 0) {
            std::error_code failed;
            if (m_arguments.Headless()) fs::create_directories(m_arguments.framesFolder, failed);
            if (failed) status = Fail("cannot make " + m_arguments.framesFolder + ": " + failed.message());
            const auto length = std::chrono::duration<double>(m_arguments.seconds);
            if (status == 0)
                (void)loop->RunUntil(MainRunLoop::Clock::now() +
                                     std::chrono::duration_cast<MainRunLoop::Clock::duration>(length));
        } else {
            loop->Run();
        }
        if (player->Aborted() || player->QuitByAbort())
            status = Fail("the movie was stopped: the player had to abort it");
        else if (m_arguments.Headless() && core->abortedByVerifyError())
            status = Fail("the movie was stopped: " + VerificationFailure(*core));
        loop->SetBeforeWait({});
        if (signals >= 0) loop->RemoveWatch(signals);
        if (connection != nullptr) loop->RemoveWatch(ConnectionNumber(connection->display()));
        if (gtkTurns != 0) loop->RemoveTimer(gtkTurns);
        login.reset();
        zvmglue::SetClipboardDisplay(nullptr);
        SetPasteboardDisplay(nullptr);
        SetGtkMenuStagePointerRelease({});
        SetGtkDialogOwner(0);
        ZV_ZVOneShotContextMenuSelectionHandler::releaseAll();
        PlatformScreenCamera::s_moveWindowAside = nullptr;
        PlatformScreenCamera::s_bringMeetingForward = nullptr;
        PlatformScreenCamera::s_meetingWindowHidden = nullptr;
        ScreenShareWindows::SetRestackMeetingWindow(nullptr);
        if (restack != nullptr) loop->RemoveSource(restack);
        player->SetAfterTick({});
        // A recording in progress is finished (and converted) before the window, the view and the
        // player go; the recorder itself goes with its script objects.
        if (MacOfflineRecorder* recorder = GetOfflineRecorder(nullptr, nullptr, false)) {
            recorder->Shutdown();
            recorder->ReleasePlayer();
        }
        // The stage's video planes go with the View that has them.
        if (StageObject* stage = core->GetStage()) stage->ReleaseStageVideos();
        m_menu->SetKeyPlayer(nullptr);
        m_keyWindow = nullptr;
        player->SetPlatformWindow(nullptr);
        view.SetPlatformWindow(nullptr);
        player->SetView(nullptr);
        // The X window goes before the View and the display connection do.
        if (platformWindow != nullptr) platformWindow->Release();
    }
    return status;
}
