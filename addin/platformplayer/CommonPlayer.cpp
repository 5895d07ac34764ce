#include "platformplayer/CommonPlayer.h"

#include <fcntl.h>
#include <semaphore.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/OSInfo.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/Security/SecurityContextTable.h"
#include "platform/PlayerTrace.h"
#include "platform/osx/ICCColorProfileMac.h"

extern char** environ;

namespace {

// What the screen saver's inhibit names: this program, and why.
constexpr const char kInhibitingProgram[] = "velnorquenthaddin";
constexpr const char kInhibitReason[] = "Playing Audio/Video";
// The settings manager's pages open in a window of their own.
constexpr const char kNewBrowserWindow[] = "_blank";

// Main thread only.
std::vector<pid_t>& StartedPrograms() {
    static std::vector<pid_t> programs;
    return programs;
}

bool StartsWithIgnoringCase(const std::string& text, const char* prefix) {
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

}  // namespace

CommonPlayer::CommonPlayer(CoreGlobals* globals, zvm::GC* gc)
    : ActionPlayer(globals, gc, nullptr),
      m_textMeasureCache(std::make_unique<TextMeasurementCache>(TextMeasurementCache::kDefaultCapacity)) {
    SetPlayerAlive(this, true);
    // The local-security notice's settings button leads here.
    SecurityContexts().host().openSettingsPage = [this](const std::string& url) {
        OpenSettingsManagerPage(url, kNewBrowserWindow);
    };
    SecurityContexts().host().uiLanguage = [this] { return GetLanguage(); };
}

CommonPlayer::~CommonPlayer() = default;

void CommonPlayer::Shutdown() {
    SetPlayerAlive(this, false);
    AllowDisplaySleep();
    ActionPlayer::Shutdown();
}

void CommonPlayer::PreventDisplaySleep() {
    if (displaySleepAssertion == 0) displaySleepAssertion = m_screenSaver.Inhibit(kInhibitingProgram, kInhibitReason);
}

void CommonPlayer::AllowDisplaySleep() {
    if (displaySleepAssertion == 0) return;
    m_screenSaver.UnInhibit(displaySleepAssertion);
    displaySleepAssertion = 0;
}

bool CommonPlayer::IsSandboxed() {
    // A name of this process alone, made exclusively and removed at once: nothing is left behind
    // and no other process's semaphore is touched.
    const std::string name = "/velnorquenthaddin-sandbox-" + std::to_string(getpid());
    sem_t* probe = sem_open(name.c_str(), O_CREAT | O_EXCL, 0600, 1);
    if (probe == SEM_FAILED) return errno != EEXIST;
    sem_close(probe);
    sem_unlink(name.c_str());
    return false;
}

std::string CommonPlayer::GetLanguage() {
    const CoreGlobals* globals = this->globals() != nullptr ? this->globals() : CoreGlobals::Instance();
    const std::string configured = globals != nullptr ? globals->settings().defaultLanguage : std::string();
    if (!configured.empty()) return IsSupportedLanguage(configured.c_str()) ? configured : "en";
    const char* system = GetPreferredLanguage();
    return std::string(system != nullptr ? system : "en").substr(0, 9);
}

std::string CommonPlayer::GetLanguageTag() {
    const std::string language = GetLanguage();
    if (language == "en_gb") return "en-GB";
    if (language == "pt_pt") return "pt-PT";
    if (language == "xu") return "en";
    return language;
}

const char* CommonPlayer::PlatformUILanguage() {
    m_uiLanguage = GetLanguageTag();
    return m_uiLanguage.c_str();
}

CapabilitiesFacts CommonPlayer::Facts() {
    CapabilitiesFacts facts = m_facts;
    GetOSVersionParts(&facts.osMajor, &facts.osMinor, &facts.osPatch);
    facts.language = GetLanguage();
    facts.is64Bit = sizeof(void*) == 8;
    return facts;
}

std::string CommonPlayer::PlatformServerStringPart() { return FormatCapabilitiesString(Facts()); }

void CommonPlayer::UpdateActivityImpl() {
    PlayerTrace("CommonPlayer::UpdateActivityImpl should never be called! --- Please investigate.\n");
}

std::string CommonPlayer::BrowserURL(const std::string& url, const std::string& variables) {
    const size_t start = url.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return {};
    std::string target = url.substr(start);
    if (!variables.empty() && !(target.size() >= variables.size() &&
                                target.compare(target.size() - variables.size(), variables.size(), variables) == 0))
        target += "?" + variables;
    // Only what a browser or a mail program opens: no file, no other scheme handler of the desktop.
    if (!StartsWithIgnoringCase(target, "http://") && !StartsWithIgnoringCase(target, "https://") &&
        !StartsWithIgnoringCase(target, "mailto:"))
        return {};
    return target;
}

int32_t CommonPlayer::CreateColorProfile(ICCColorProfile** out, bool skip) {
    if (out == nullptr) return kColorProfileNone;
    *out = nullptr;
    if (skip) return kColorProfileNone;
    auto profile = std::make_unique<ICCColorProfileMac>();
    if (!profile->InitWorld()) return kColorProfileNone;
    *out = profile.release();
    return kColorProfileMade;
}

void CommonPlayer::OpenSettingsManagerPage(const std::string& url, const std::string& /*windowName*/) {
    (void)OpenURLInBrowser(url, {});
}

bool CommonPlayer::OpenURLInBrowser(const std::string& url, const std::string& variables) {
    const std::string target = BrowserURL(url, variables);
    if (target.empty()) return false;
    return StartProgram({"xdg-open", target});
}

bool CommonPlayer::StartProgram(const std::vector<std::string>& argv, pid_t* started) {
    if (argv.empty()) return false;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int failed = argv[0].find('/') == std::string::npos
                           ? posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ)
                           : posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (failed != 0) return false;
    StartedPrograms().push_back(pid);
    if (started != nullptr) *started = pid;
    return true;
}

void CommonPlayer::ReapStartedPrograms() {
    std::erase_if(StartedPrograms(), [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}
