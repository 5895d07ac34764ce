// A script's stream with checkPolicyFile asks for a file of another host only once the player's
// check of that host's policy file has answered. nginx (free loopback port) serves both under two
// host names and logs each request as it ends it: the policy file's comes before the file's.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "PumpStreams.h"
#include "ScriptRunner.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/SecurityPolicy/PolicyFileManager.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/runprogram.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/ScriptConnection.h"

using namespace quenth::testpeers;
using namespace std::chrono_literals;

namespace {

constexpr int32_t kStepMs = 10;

class RecordingFetcher : public PolicyFileFetcher {
public:
    void Fetch(const std::string& url) override { urls.push_back(url); }
    std::vector<std::string> urls;
};

TEST(NetStreamPolicyFile, AFileFromAnotherHostIsAskedForAfterItsPolicyFile) {
    const auto folder = std::filesystem::temp_directory_path() / ("netstream_policy_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "logs");
    {
        std::ofstream policy(folder / "crossdomain.xml");
        policy << "<?xml version=\"1.0\"?>\n<cross-domain-policy>\n"
                  "<allow-access-from domain=\"127.0.0.1\"/>\n</cross-domain-policy>\n";
    }
    const auto log = folder / "logs" / "access.log";
    NginxFolderServer server("nginx-script-policy", folder, "access_log \"" + log.string() + "\";\n");
    QUENTH_START_PEER(server.Start());
    // The same server under another host name: not the movie's domain. No clip is there: the
    // stream's answer to its request is "NetStream.Play.StreamNotFound".
    const std::string port = server.url("/").substr(std::string("http://127.0.0.1:").size());
    const std::string other = "http://localhost:" + port;
    const std::string script =
        "import zorvel.net.NetConnection;\n"
        "import zorvel.net.NetStream;\n"
        "import zorvel.events.NetStatusEvent;\n"
        "var connection: NetConnection = new NetConnection();\n"
        "connection.connect(null);\n"
        "var stream: NetStream = new NetStream(connection);\n"
        "stream.addEventListener(NetStatusEvent.NET_STATUS, function(e: NetStatusEvent): void {\n"
        "    trace('stream', e.info.code);\n"
        "});\n"
        "stream.checkPolicyFile = true;\n"
        "stream.play('" +
        other + "clip.zlv');\n";

    RecordingFetcher fetcher;
    PolicyFileManager policy(fetcher, [] { return 0; });
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.before = [&](PlayerZvmCore* core) {
        core->player()->SetPolicyFiles(&policy);
        core->contentSecurityContext()->url = server.url("/movie.dwz");
    };
    options.after = [&](PlayerZvmCore* core) {
        // The policy file is fetched (by curl, from the same nginx) while the stream waits.
        policy.Service();
        ASSERT_EQ(fetcher.urls, (std::vector<std::string>{other + "crossdomain.xml"}));
        const ProgramResult fetched = RunProgram({"/usr/bin/curl", "-sS", "-f", fetcher.urls[0]}, 30s);
        ASSERT_EQ(fetched.exit_code, 0) << fetched.Describe();
        policy.ReceiveUrlPolicyFile(fetcher.urls[0], fetcher.urls[0], true, fetched.output.c_str(),
                                    "Content-Type: text/x-cross-domain-policy\r\n");
        const bool answered = PumpStreamsUntil(core, kStepMs, [] {
            const std::vector<std::string>& lines = CurrentLines();
            return std::find(lines.begin(), lines.end(), "stream NetStream.Play.StreamNotFound") != lines.end();
        });
        CloseStreamConnections(core);
        core->player()->SetPolicyFiles(nullptr);
        ASSERT_TRUE(answered) << ::testing::PrintToString(CurrentLines());
    };
    const ScriptRun run = RunPrograms({script}, options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    std::ifstream in(log);
    std::vector<std::string> requests;
    for (std::string line; std::getline(in, line);) {
        if (line.find("/crossdomain.xml") != std::string::npos) requests.push_back("policy");
        if (line.find("/clip.zlv") != std::string::npos) requests.push_back("clip");
    }
    EXPECT_EQ(requests, (std::vector<std::string>{"policy", "clip"}));
    std::filesystem::remove_all(folder);
}

}  // namespace
