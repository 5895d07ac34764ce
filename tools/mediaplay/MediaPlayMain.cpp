// mediaplay [--kind hls|dash|mp4] [--timeout <seconds>] <URL or file>
//
// Plays a presentation through the media SDK's playback path (streamer, demuxers, threaded
// decoder, presenter) into outputs that show and play nothing, in real time. Standard output gets
// one line per shown picture as "ffmpeg -i <URL> -map 0:v:0 -pix_fmt yuv420p -f framemd5 -"
// prints it; standard error gets what the streamer and presenter report and a summary. Exits 0
// after a whole playback, 1 when an error was reported, 2 on a wrong command line, 3 when the
// playback neither ended nor failed within the timeout.
#include "commandline/CommandLine.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "FramePrinter.h"
#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/playback/Presenter.h"
#include "mediasdk/playback/testing/NullAudioOutput.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/MediaResult.h"
#include "mediasdk/streaming/StreamerListener.h"
#include "mediasdk/streaming/testing/PlaybackComponents.h"

using namespace mediasdk;

namespace {

// The streamer's manifest kinds and the loader it reads them with.
constexpr int32_t kHlsKind = 3;
constexpr int32_t kProgressiveKind = 4;
constexpr int32_t kDashKind = 5;

constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoEnd = 3;
constexpr int64_t kDefaultTimeoutSeconds = 600;
constexpr double kNsPerSecond = 1e9;

// What a result code means, for the one-line errors.
std::string meaningOf(int32_t code) {
    static const std::pair<int32_t, const char*> kMeanings[] = {
        {kFileNotFound, "not found"},
        {kGenericError, "failed"},
        {kIrrecoverableError, "failed beyond recovery"},
        {kParseError, "not a presentation the player can read"},
        {kUnsupportedConfig, "a configuration the player does not support"},
        {kNetworkUnavailable, "no network"},
        {kNetworkError, "no connection to the server"},
        {kVideoProfileNotSupported, "a video profile the player does not support"},
        {kHttpTimeOut, "the server did not answer in time"},
        {kNetworkDown, "the network is down"},
        {kCannotLoadPlayList, "the playlist could not be loaded"},
        {kProtocolNotSupported, "a protocol the player does not support"},
    };
    for (const auto& [known, meaning] : kMeanings)
        if (known == code) return std::string(meaning) + " (code " + std::to_string(code) + ")";
    return "code " + std::to_string(code);
}

// What a presenter notification means.
std::string presenterMeaningOf(int32_t code) {
    static const std::pair<int32_t, const char*> kMeanings[] = {
        {kResultDecoderFailed, "decoder failed"},
        {kResultCodecNotSupported, "the audio codec is not supported: the pictures play without the sound"},
        {kResultProfileNotSupported, "profile not supported"},
    };
    for (const auto& [known, meaning] : kMeanings)
        if (known == code) return std::string(meaning) + " (presenter notification " + std::to_string(code) + ")";
    return "presenter notification " + std::to_string(code);
}

// The detail of a report without the body of a server's answer, which may be a whole page.
std::string withoutBody(const std::string& detail) {
    std::string text = detail.substr(0, detail.find(",content::="));
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

// Everything the streamer and the presenter report, and when the playback is over.
class Reports : public StreamerListener, public PresenterListener {
public:
    // Streamer.
    void onLoaded(int32_t code, const std::string&) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_loaded = true;
        m_loadCode = code;
        if (code != kSuccess) {
            std::string reason = meaningOf(code);
            // The SDK reports a server's error status as "not found"; the status itself says more.
            if (code == kFileNotFound && m_httpStatus) reason = m_httpStatus();
            errorLocked("load failed: " + reason + ": " + m_location);
        }
        m_changed.notify_all();
    }
    void onStatus(int32_t code, const std::string* detail, uint8_t fatal) override {
        const std::string text = meaningOf(code) + (detail != nullptr ? ": " + withoutBody(*detail) : "");
        std::lock_guard<std::mutex> lock(m_mutex);
        if (fatal != 0) {
            // The streamer ends the presenter's input with its failure: what came before it is
            // still played, to the presenter's end.
            errorLocked(text + " (fatal)");
        } else {
            std::fprintf(stderr, "warning: %s\n", text.c_str());
            ++m_warnings;
        }
        m_changed.notify_all();
    }
    void onDownloadError(int32_t code, int32_t subErrorId, const std::string& serverText, int64_t) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The server's text is a page more often than a line: only its size is told.
        std::fprintf(stderr, "warning: download error %d/%d (%zu bytes from the server)\n", code, subErrorId,
                     serverText.size());
        ++m_warnings;
    }
    void onDownloadComplete(const std::string&) override {}
    void onSignal(int32_t) override {}
    void onPeriodNotice1(int32_t, int64_t, int32_t, int64_t) override {}
    void onPeriodNotice2(int64_t) override {}
    void onPeriodNotice3(int64_t, int32_t, int64_t) override {}
    void onPeriodNotice4(int64_t, int64_t) override {}
    void onProfileChanged(const StreamProfile*) override {}

    // Presenter.
    void onPlayState(int32_t event) override {
        if (event != kPlayEnded) return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
        m_changed.notify_all();
    }
    void onNotification(int32_t code, bool fatal) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (fatal) {
            m_failed = true;
            errorLocked(presenterMeaningOf(code) + " (fatal)");
        } else {
            std::fprintf(stderr, "warning: %s\n", presenterMeaningOf(code).c_str());
            ++m_warnings;
        }
        m_changed.notify_all();
    }
    void onBufferState(int32_t) override {}
    void onDecoderKinds(bool, bool, bool) override {}
    void onDimensions(int32_t, int32_t) override {}
    void onSeekCompleted(bool, int32_t) override {}
    void onTrickPlayEnded(int32_t, int64_t) override {}
    void onTimedData(MediaSample*, const int64_t*) override {}
    void onPosition(int64_t) override {}
    void onProfileSwitch(int64_t, int32_t, const uint8_t*, int32_t, const char*, int64_t) override {}
    void onMetadata(CountedObject*, const int64_t*) override {}
    void onSwitchValue(int64_t) override {}

    // False when the deadline passed first.
    bool waitLoaded(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_until(lock, deadline, [&] { return m_loaded; });
    }
    bool loadedOk() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_loadCode == kSuccess;
    }
    // Until the presenter ended playing or a fatal error was reported.
    bool waitOver(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_until(lock, deadline, [&] { return m_ended || m_failed; });
    }
    void error(const std::string& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        errorLocked(text);
    }
    int32_t errors() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_errors;
    }
    int32_t warnings() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_warnings;
    }

    // What the load was of, and how to ask a server what it answered (HTTP only).
    void setLocation(std::string location, std::function<std::string()> httpStatus) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_location = std::move(location);
        m_httpStatus = std::move(httpStatus);
    }

private:
    void errorLocked(const std::string& text) {
        std::fprintf(stderr, "error: %s\n", text.c_str());
        ++m_errors;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_location;
    std::function<std::string()> m_httpStatus;
    bool m_loaded = false;
    int32_t m_loadCode = kSuccess;
    bool m_ended = false;
    bool m_failed = false;
    int32_t m_errors = 0;
    int32_t m_warnings = 0;
};

bool endsWith(const std::string& text, const char* tail) {
    const size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// The manifest kind by the path's extension, before any query.
int32_t kindOf(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    for (char& c : path) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (endsWith(path, ".m3u8") || endsWith(path, ".m3u")) return kHlsKind;
    if (endsWith(path, ".mpd")) return kDashKind;
    return kProgressiveKind;
}

bool isUrl(const std::string& argument) { return argument.find("://") != std::string::npos; }

// A URL as given; a path becomes absolute.
std::string locationOf(const std::string& argument) {
    if (isUrl(argument)) return argument;
    return std::filesystem::absolute(argument).lexically_normal().string();
}

// "HTTP status 404" as the server answers the URL now (its body is not kept), or why there is
// no status.
std::string httpStatusOf(const std::string& url) {
    constexpr long kProbeSeconds = 10;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return meaningOf(kFileNotFound);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kProbeSeconds);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (status > 0) return "HTTP status " + std::to_string(status);
    return result == CURLE_OK ? meaningOf(kFileNotFound) : std::string(curl_easy_strerror(result));
}

// Why a file cannot be played, or nothing.
std::string fileProblem(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) return "file not found: " + path;
    if (ec) return "cannot look at " + path + ": " + ec.message();
    if (std::filesystem::is_directory(status)) return path + " is a folder, not a media file";
    if (::access(path.c_str(), R_OK) != 0) return "cannot read " + path + ": " + std::strerror(errno);
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    using Kind = quenth::CommandOption::Kind;
    quenth::CommandSyntax syntax;
    syntax.program = "mediaplay";
    syntax.synopsis = "mediaplay [--kind hls|dash|mp4] [--timeout <seconds>] <URL or file>";
    syntax.description =
        "Plays a presentation through the media SDK's playback path into outputs that show and play nothing;\n"
        "standard output gets one framemd5 line per shown picture.\n"
        "Exit statuses: 0 a whole playback, 1 an error was reported, 2 a wrong command line, 3 the playback\n"
        "neither ended nor failed within the timeout.\n";
    quenth::CommandLine line(syntax, {
        {"kind", Kind::kValue, "KIND", "hls, dash or mp4 (default from the URL's name)"},
        {"timeout", Kind::kValue, "SECONDS", "give up after SECONDS"},
    });
    if (!line.parse(argc, argv)) return line.exitStatus();
    int32_t kind = 0;
    int64_t timeoutSeconds = kDefaultTimeoutSeconds;
    if (const auto k = line.value("kind")) {
        kind = *k == "hls" ? kHlsKind : *k == "dash" ? kDashKind : *k == "mp4" ? kProgressiveKind : -1;
        if (kind < 0) return line.refused("--kind is hls, dash or mp4");
    }
    if (const auto t = line.value("timeout")) {
        char* end = nullptr;
        timeoutSeconds = std::strtoll(t->c_str(), &end, 10);
        if (t->empty() || end == nullptr || *end != '\0' || timeoutSeconds <= 0)
            return line.refused("--timeout is a whole number of seconds above 0");
    }
    if (line.words().size() != 1) return line.refused("give one URL or file");
    const std::string target = line.words()[0];
    const std::string url = locationOf(target);
    const int32_t loader = isUrl(target) ? kLoaderHttp : kLoaderFile;
    if (kind == 0) kind = kindOf(url);
    // Segments come through the HTTP source: only a single file plays from the disk.
    if (loader == kLoaderFile && kind != kProgressiveKind) {
        std::fprintf(stderr, "error: HLS and DASH play from a URL; a file plays as MP4\n");
        return kExitUsage;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    const std::string problem = loader == kLoaderFile ? fileProblem(url) : std::string();

    installPlaybackComponents();
    MediaEngine* engine = MediaEngine::instance();
    auto* streamer = static_cast<HTTPStreamer*>(engine->createComponent(kHTTPStreamer));
    if (streamer == nullptr) {
        std::fprintf(stderr, "error: no streamer\n");
        engine->release();
        return kExitError;
    }
    Reports reports;
    FramePrinter video(stdout);
    NullAudioOutput audio;
    auto* presenter = new Presenter(engine);
    streamer->addListener(&reports);
    presenter->addListener(&reports);
    presenter->setVideoOutput(&video);
    presenter->setAudioOutput(&audio);
    streamer->setSink(presenter);

    bool timedOut = false;
    reports.setLocation(url, loader == kLoaderHttp ? std::function<std::string()>([url] { return httpStatusOf(url); })
                                                   : std::function<std::string()>());
    const int32_t answer = problem.empty() ? streamer->load(url, kind, loader, 0) : kFileNotFound;
    if (!problem.empty()) {
        reports.error(problem);
    } else if (answer != kAsyncOperationInProgress && answer != kSuccess) {
        reports.error("load answered " + meaningOf(answer) + ": " + url);
    } else if (!reports.waitLoaded(deadline)) {
        timedOut = true;
    } else if (reports.loadedOk()) {
        const int32_t played = presenter->play();
        if (played != kResultSuccess)
            reports.error("play answered " + std::to_string(played));
        else
            timedOut = !reports.waitOver(deadline);
    }
    if (timedOut) reports.error("no end within " + std::to_string(timeoutSeconds) + " s");
    video.finish();

    streamer->setSink(nullptr);
    engine->destroyComponent(streamer);
    delete presenter;
    const double audioSeconds = double(audio.totalPlayedTime()) / kNsPerSecond;
    std::fprintf(stderr, "frames: %" PRId64 "\naudio: %.3f s\nwarnings: %d\nerrors: %d\n", video.shown(), audioSeconds,
                 reports.warnings(), reports.errors());
    const int32_t errors = reports.errors();
    engine->release();
    if (timedOut) return kExitNoEnd;
    return errors > 0 ? kExitError : kExitOk;
}
