#include "platformplayer/browser/BrowserShellDownload.h"

#include <curl/curl.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/PlayerTrace.h"
#include "platformplayer/browser/MacBrowserProvider.h"
#include "platformplayer/player/MainRunLoop.h"

namespace fs = std::filesystem;

namespace {

constexpr long kTimeoutSeconds = 600;
constexpr auto kServiceInterval = std::chrono::milliseconds(20);

// One transfer; it deletes itself when it ended.
class Download {
public:
    static bool Start(MainRunLoop* loop, const fs::path& target, const std::string& url, std::string folder,
                      std::string certificatePath) {
        auto download =
            std::unique_ptr<Download>(new Download(loop, target, std::move(folder), std::move(certificatePath)));
        if (!download->Open(url)) return false;
        Download* running = download.release();
        ++BrowserShellDownload().running;
        running->m_timer = loop->AddTimer(kServiceInterval, [running] { running->Service(); });
        return true;
    }

    ~Download() {
        if (m_multi != nullptr && m_easy != nullptr) curl_multi_remove_handle(m_multi, m_easy);
        if (m_easy != nullptr) curl_easy_cleanup(m_easy);
        if (m_multi != nullptr) curl_multi_cleanup(m_multi);
        if (m_file != nullptr) {
            std::fclose(m_file);
            std::error_code failed;
            fs::remove(m_partial, failed);
        }
    }

private:
    Download(MainRunLoop* loop, fs::path target, std::string folder, std::string certificatePath)
        : m_loop(loop), m_target(std::move(target)), m_partial(m_target.string() + ".part"),
          m_folder(std::move(folder)), m_certificatePath(std::move(certificatePath)) {}

    bool Open(const std::string& url) {
        m_file = std::fopen(m_partial.c_str(), "wb");
        m_multi = curl_multi_init();
        m_easy = curl_easy_init();
        if (m_file == nullptr || m_multi == nullptr || m_easy == nullptr) return false;
        curl_easy_setopt(m_easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(m_easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(m_easy, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_easy, CURLOPT_TIMEOUT, kTimeoutSeconds);
        curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, m_file);
        curl_easy_setopt(m_easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(m_easy, CURLOPT_XFERINFOFUNCTION, &Download::OnProgress);
        return curl_multi_add_handle(m_multi, m_easy) == CURLM_OK;
    }

    static int OnProgress(void*, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
        ReportBrowserShellProgress(now, total);
        return 0;
    }

    void Service() {
        int running = 0;
        if (curl_multi_perform(m_multi, &running) == CURLM_OK && running > 0) return;
        int left = 0;
        bool ok = false;
        while (CURLMsg* message = curl_multi_info_read(m_multi, &left))
            if (message->msg == CURLMSG_DONE) ok = message->data.result == CURLE_OK;
        std::fclose(m_file);
        m_file = nullptr;
        std::error_code failed;
        if (ok) fs::rename(m_partial, m_target, failed);
        if (!ok || failed) {
            fs::remove(m_partial, failed);
            PlayerTrace("BrowserHost: the download of %s failed\n", m_target.filename().c_str());
        } else if (m_target.filename() == kBrowserShellArchive) {
            // A new archive replaces the helper only when its files pass (the old one stays else).
            (void)InstallBrowserShellArchive(m_folder, m_certificatePath);
        }
        BrowserShellDownloadState& state = BrowserShellDownload();
        state.status = ok && !failed ? BrowserShellDownloadState::kSuccess : BrowserShellDownloadState::kFailure;
        state.complete = true;
        --state.running;
        m_loop->RemoveTimer(m_timer);
        delete this;
    }

    MainRunLoop* m_loop;
    fs::path m_target;
    fs::path m_partial;
    std::string m_folder;
    std::string m_certificatePath;
    std::FILE* m_file = nullptr;
    CURLM* m_multi = nullptr;
    CURL* m_easy = nullptr;
    int32_t m_timer = 0;
};

// The last path component (before any query or fragment) of an http or https URL; empty for
// another scheme or when it names no file.
std::string LastPathComponent(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return {};
    std::string name = url.substr(0, scheme);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name != "http" && name != "https") return {};
    const size_t pathStart = url.find('/', scheme + 3);
    if (pathStart == std::string::npos) return {};
    std::string path = url.substr(pathStart, url.find_first_of("?#", pathStart) - pathStart);
    name = path.substr(path.rfind('/') + 1);
    if (name.empty() || name == "." || name == ".." || name.find('%') != std::string::npos) return {};
    return name;
}

}  // namespace

BrowserShellDownloadState& BrowserShellDownload() {
    static BrowserShellDownloadState state;
    return state;
}

const char* BrowserShellStatusName(int32_t status) {
    switch (status) {
    case 0: return "CefSuccess";
    case 1: return "CefAddressNotFound";
    case 2: return "CefInvalidZipDownloaded";
    case 3: return "CefSignAuthFailed";
    default: return "CefUnknownFailure";
    }
}

void ReportBrowserShellProgress(int64_t received, int64_t expected) {
    if (expected == 0) return;
    BrowserShellDownloadState& state = BrowserShellDownload();
    const auto progress = static_cast<int32_t>(received * 100 / expected);
    if (progress != state.progress) state.progressChanged = true;
    state.progress = progress;
}

bool DownloadBrowserShellApp(MainRunLoop* loop, const std::string& addinFolder, const std::string& url,
                             const std::string& certificatePath) {
    BrowserShellDownloadState& state = BrowserShellDownload();
    if (url.empty()) {
        state.status = BrowserShellDownloadState::kFailure;
        state.complete = true;
        return false;
    }
    std::error_code failed;
    fs::create_directories(addinFolder, failed);
    if (failed || addinFolder.empty() || loop == nullptr) return false;
    const std::string name = LastPathComponent(url);
    if (name.empty()) return false;
    return Download::Start(loop, fs::path(addinFolder) / name, url, addinFolder, certificatePath);
}
