// sendToURL: the request reaches its server (nginx on a free loopback port, which logs it) and
// nobody reads the answer; what the URL check refuses raises its error and sends nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "ScriptRunner.h"
#include "testpeers/filewait.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/peerstatus.h"
#include "zvmglue/PlayerZvmCore.h"
#include "zvmglue/SendOnlyRequests.h"

using namespace std::chrono_literals;

TEST(SendToURL, TheRequestReachesItsServerAndRefusalsRaiseTheirErrors) {
    const auto folder = std::filesystem::temp_directory_path() / ("send_to_url_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "logs");
    const auto log = folder / "logs" / "access.log";
    quenth::testpeers::NginxFolderServer server("nginx-send-to-url", folder, "access_log \"" + log.string() + "\";\n");
    QUENTH_START_PEER(server.Start());
    const std::string script = "import zorvel.net.URLRequest;\n"
                               "import zorvel.net.sendToURL;\n"
                               "function send(label: String, r: URLRequest): void {\n"
                               "    try { sendToURL(r); trace(label, 'sent'); }\n"
                               "    catch (e: Error) { trace(label, e.errorID); }\n"
                               "}\n"
                               "send('beacon', new URLRequest('" +
                               server.url("/beacon?n=1") +
                               "'));\n"
                               "send('null', null);\n"
                               "send('no url', new URLRequest());\n"
                               "var signed: URLRequest = new URLRequest('" +
                               server.url("/signed") +
                               "');\n"
                               "signed.digest = 'abc';\n"
                               "send('digest', signed);\n"
                               "send('port', new URLRequest('http://127.0.0.1:25/beacon'));\n"
                               "send('file', new URLRequest('file:///etc/hostname'));\n";
    size_t pendingAfterScript = 0;
    size_t pendingAtEnd = 1;
    ScriptRunOptions options;
    options.remote = true;
    options.after = [&](PlayerZvmCore* core) {
        SendOnlyRequests& requests = core->sendOnlyRequests();
        pendingAfterScript = requests.pending();
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (requests.pending() > 0 && std::chrono::steady_clock::now() < deadline) requests.Step(100);
        pendingAtEnd = requests.pending();
    };
    ScriptRun run = RunPrograms({script}, options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"beacon sent", "null 2007", "no url 2007", "digest 2042",
                                                   "port 2156", "file 2148"}));
    EXPECT_EQ(pendingAfterScript, 1u);
    EXPECT_EQ(pendingAtEnd, 0u);
    // nginx writes a request's line as it ends it.
    EXPECT_TRUE(quenth::testpeers::WaitForFileText(log, "GET /beacon?n=1 ", 30s));
    server.Stop();
    std::string logged;
    {
        std::ifstream in(log);
        logged.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(logged.find("/signed"), std::string::npos);
    std::filesystem::remove_all(folder);
}
