// A legacy movie plays a file of the runtime's container by its name relative to the movie's own
// URL, on a connection to null: its NetStream hears the play's start, the file's metadata and the
// stop once the last frame played; a name with no file behind it says so. The movie and the file
// are local, or served by nginx on a free loopback port; with checkPolicyFile, a file from another
// host is asked for only after the player's policy check of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "LegacyCode.h"
#include "LegacyStreamService.h"
#include "MoviePlay.h"
#include "core/SecurityPolicy/PolicyFileManager.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/runprogram.h"

using namespace quenth::testpeers;
using namespace legacycode;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {

constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";

bool Has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A stream object `name` on the connection `nc`, tracing its statuses and metadata with its name.
std::string WatchedStream(const std::string& name) {
    std::string code = SetMember("_root", name, New("NetStream", {Get("_root.nc")}));
    code += SetMember("_root." + name, "onStatus",
                      Function(name + "StatusEnd", {"info"}, TraceJoined(name + " ", Get("info.code"))));
    code += SetMember(
        "_root." + name, "onMetaData",
        Function(name + "MetaEnd", {"m"},
                 TraceJoined(name + " meta ", Get("m.width") + Str("x") + "add2\n" + Get("m.height") + "add2\n")));
    return code;
}

// Writes "clip.zlv" into `folder`.
void WriteClip(const std::filesystem::path& folder) {
    const auto written = folder / "made.flv";
    const ProgramResult made =
        RunProgram({kFfmpeg, "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc=size=96x64:rate=15:duration=1", "-c:v", "flv", "-an", "-f", "flv", written.string()},
                   60s);
    ASSERT_EQ(made.exit_code, 0) << made.Describe();
    std::vector<uint8_t> bytes;
    {
        std::ifstream in(written, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(bytes.size(), 9u);
    // The runtime's container is the same but for its signature.
    bytes[0] = 'Z';
    std::ofstream out(folder / "clip.zlv", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Writes "clip.zlv" into `folder`; none of its names is in the folder's URL `base`.
void PlayAFileNextToTheMovie(const std::filesystem::path& folder, const std::string& base) {
    WriteClip(folder);
    if (::testing::Test::HasFatalFailure()) return;

    DwzWriter writer(8, SRECT{0, 3200, 0, 2400}, 15 << 8);
    writer.ShowFrame();
    MoviePlay m(writer.Finish(false));
    m.movie().SetURL((base + "movie.dwz").c_str());
    std::string script = SetMember("_root", "nc", New("NetConnection"));
    script += CallMethod("_root.nc", "connect", {"push null\n"}) + "pop\n";
    script += WatchedStream("ns") + WatchedStream("gone");
    script += CallMethod("_root.ns", "play", {Str("clip.zlv")}) + "pop\n";
    script += CallMethod("_root.gone", "play", {Str("nothing-here.zlv")}) + "pop\n";
    m.Run("", script);

    const bool stopped = ServiceStreamsUntil(m, [](const Lines& lines) {
        return Has(lines, "ns NetStream.Play.Stop") && Has(lines, "gone NetStream.Play.StreamNotFound");
    });
    ASSERT_TRUE(stopped) << ::testing::PrintToString(m.trace.lines);
    const Lines& lines = m.trace.lines;
    auto at = [&](const std::string& line) {
        return size_t(std::find(lines.begin(), lines.end(), line) - lines.begin());
    };
    EXPECT_LT(at("ns NetStream.Play.Start"), at("ns meta 96x64")) << ::testing::PrintToString(lines);
    EXPECT_LT(at("ns meta 96x64"), at("ns NetStream.Play.Stop"));
    EXPECT_FALSE(Has(lines, "gone NetStream.Play.Start"));
}

std::filesystem::path MadeFolder(const char* name) {
    const auto folder = std::filesystem::temp_directory_path() / (name + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace

TEST(LegacyLocalPlay, AFileNextToTheMoviePlaysOnAConnectionToNull) {
    const auto folder = MadeFolder("legacy_local_");
    PlayAFileNextToTheMovie(folder, "file://" + folder.string() + "/");
    std::filesystem::remove_all(folder);
}

TEST(LegacyLocalPlay, AFileNextToAServedMoviePlaysAsItDownloads) {
    const auto folder = MadeFolder("legacy_http_");
    quenth::testpeers::NginxFolderServer server("nginx-legacy-play", folder);
    QUENTH_START_PEER(server.Start());
    PlayAFileNextToTheMovie(folder, server.url("/"));
    std::filesystem::remove_all(folder);
}

class RecordingFetcher : public PolicyFileFetcher {
public:
    void Fetch(const std::string& url) override { urls.push_back(url); }
    std::vector<std::string> urls;
};

TEST(LegacyLocalPlay, WithCheckPolicyFileAFileFromAnotherHostWaitsForThePolicyFile) {
    const auto folder = MadeFolder("legacy_policy_");
    std::filesystem::create_directories(folder / "logs");
    WriteClip(folder);
    {
        std::ofstream policy(folder / "crossdomain.xml");
        policy << "<?xml version=\"1.0\"?>\n<cross-domain-policy>\n"
                  "<allow-access-from domain=\"127.0.0.1\"/>\n</cross-domain-policy>\n";
    }
    const auto log = folder / "logs" / "access.log";
    quenth::testpeers::NginxFolderServer server("nginx-legacy-policy", folder,
                                                "access_log \"" + log.string() + "\";\n");
    QUENTH_START_PEER(server.Start());
    // The same server under another host name: not the movie's domain.
    const std::string port = server.url("/").substr(std::string("http://127.0.0.1:").size());
    const std::string other = "http://localhost:" + port;

    DwzWriter writer(8, SRECT{0, 3200, 0, 2400}, 15 << 8);
    writer.ShowFrame();
    MoviePlay m(writer.Finish(false));
    m.movie().SetURL(server.url("/movie.dwz").c_str());
    RecordingFetcher fetcher;
    PolicyFileManager policy(fetcher, [] { return 0; });
    m.player.SetPolicyFiles(&policy);
    std::string script = SetMember("_root", "nc", New("NetConnection"));
    script += CallMethod("_root.nc", "connect", {"push null\n"}) + "pop\n";
    script += WatchedStream("ns");
    script += SetMember("_root.ns", "checkPolicyFile", Bool(true));
    script += TraceJoined("check ", Get("_root.ns.checkPolicyFile"));
    script += CallMethod("_root.ns", "play", {Str(other + "clip.zlv")}) + "pop\n";
    m.Run("", script);

    // The policy file is fetched (by curl, from the same nginx) while the stream waits.
    policy.Service();
    ASSERT_EQ(fetcher.urls, (std::vector<std::string>{other + "crossdomain.xml"}));
    const ProgramResult fetched = RunProgram({"/usr/bin/curl", "-sS", "-f", fetcher.urls[0]}, 30s);
    ASSERT_EQ(fetched.exit_code, 0) << fetched.Describe();
    policy.ReceiveUrlPolicyFile(fetcher.urls[0], fetcher.urls[0], true, fetched.output.c_str(),
                                "Content-Type: text/x-cross-domain-policy\r\n");
    const bool stopped =
        ServiceStreamsUntil(m, [](const Lines& lines) { return Has(lines, "ns NetStream.Play.Stop"); });
    m.player.SetPolicyFiles(nullptr);
    ASSERT_TRUE(stopped) << ::testing::PrintToString(m.trace.lines);
    EXPECT_TRUE(Has(m.trace.lines, "check true"));
    EXPECT_TRUE(Has(m.trace.lines, "ns meta 96x64"));
    // nginx (one process) writes a request's line as it ends it: the policy file's came first.
    std::ifstream in(log);
    std::vector<std::string> requests;
    for (std::string line; std::getline(in, line);) {
        if (line.find("/crossdomain.xml") != std::string::npos) requests.push_back("policy");
        if (line.find("/clip.zlv") != std::string::npos) requests.push_back("clip");
    }
    EXPECT_EQ(requests, (std::vector<std::string>{"policy", "clip"}));
    std::filesystem::remove_all(folder);
}

// A served movie's stream asks the player's URL check first: a local file and a blocked port are
// refused before anything opens them (no status follows: a reader would have said it started or
// found nothing long before the served file has played); a file of the movie's own server plays.
TEST(LegacyLocalPlay, AServedMoviesStreamMayNotOpenLocalFilesOrBlockedPorts) {
    const auto folder = MadeFolder("legacy_refused_");
    WriteClip(folder);
    quenth::testpeers::NginxFolderServer server("nginx-legacy-refused", folder);
    QUENTH_START_PEER(server.Start());

    DwzWriter writer(8, SRECT{0, 3200, 0, 2400}, 15 << 8);
    writer.ShowFrame();
    MoviePlay m(writer.Finish(false));
    m.movie().SetURL(server.url("/movie.dwz").c_str());
    std::string script = SetMember("_root", "nc", New("NetConnection"));
    script += CallMethod("_root.nc", "connect", {"push null\n"}) + "pop\n";
    script += WatchedStream("local") + WatchedStream("port") + WatchedStream("ns");
    script += CallMethod("_root.local", "play", {Str("file://" + (folder / "clip.zlv").string())}) + "pop\n";
    script += CallMethod("_root.port", "play", {Str("http://127.0.0.1:25/clip.zlv")}) + "pop\n";
    script += CallMethod("_root.ns", "play", {Str("clip.zlv")}) + "pop\n";
    m.Run("", script);

    const bool stopped =
        ServiceStreamsUntil(m, [](const Lines& lines) { return Has(lines, "ns NetStream.Play.Stop"); });
    ASSERT_TRUE(stopped) << ::testing::PrintToString(m.trace.lines);
    const Lines& lines = m.trace.lines;
    for (const std::string& line : lines) {
        EXPECT_NE(line.rfind("local NetStream", 0), 0u) << line;
        EXPECT_NE(line.rfind("port NetStream", 0), 0u) << line;
    }
    std::filesystem::remove_all(folder);
}
