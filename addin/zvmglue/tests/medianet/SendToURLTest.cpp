// sendToURL: the request reaches its server (nginx on a free loopback port, which logs it) with
// its body and headers, and nobody reads the answer; what the header and URL checks refuse raises
// its error and sends nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "ScriptRunner.h"
#include "core/Security/SecurityContext.h"
#include "testpeers/filewait.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/peerstatus.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/SendOnlyRequests.h"

using namespace std::chrono_literals;

TEST(SendToURL, TheRequestReachesItsServerAndRefusalsRaiseTheirErrors) {
    const auto folder = std::filesystem::temp_directory_path() / ("send_to_url_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "logs");
    const auto log = folder / "logs" / "access.log";
    // What a request sent comes back in the logged query of the request it is sent on to.
    quenth::testpeers::NginxFolderServer server(
        "nginx-send-to-url", folder,
        "access_log \"" + log.string() + "\";\nproxy_temp_path " + (folder / "proxy").string() +
            ";\n"
            "location = /form { proxy_pass http://127.0.0.1:$server_port/echo;"
            " proxy_set_header X-Body $request_body; proxy_set_header X-Method $request_method;"
            " proxy_set_header X-Type $http_content_type; proxy_set_header X-Query $args; }\n"
            "location = /echo { proxy_pass "
            "http://127.0.0.1:$server_port/sink?m=$http_x_method&b=$http_x_body&t=$http_x_type&p=$http_x_probe"
            "&q=$http_x_query; }\n"
            "location = /sink { return 204; }\n");
    QUENTH_START_PEER(server.Start());
    const std::string script = "import zorvel.net.URLRequest;\n"
                               "import zorvel.net.URLRequestHeader;\n"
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
                               "send('file', new URLRequest('file:///etc/hostname'));\n"
                               "var post: URLRequest = new URLRequest('" +
                               server.url("/form") +
                               "');\n"
                               "post.method = 'POST'; post.data = 'a=1&c=2'; post.contentType = 'text/plain';\n"
                               "post.requestHeaders = [new URLRequestHeader('X-Probe', 'yes')];\n"
                               "send('post', post);\n"
                               "var get: URLRequest = new URLRequest('" +
                               server.url("/form?x=1") +
                               "');\n"
                               "get.data = 'y=2';\n"
                               "get.requestHeaders = [new URLRequestHeader('X-Probe', 'g')];\n"
                               "send('get', get);\n"
                               "var host: URLRequest = new URLRequest('" +
                               server.url("/form") +
                               "');\n"
                               "host.requestHeaders = [new URLRequestHeader('Host', 'elsewhere.invalid')];\n"
                               "send('header', host);\n"
                               "var typed: URLRequest = new URLRequest('" +
                               server.url("/form") +
                               "');\n"
                               "typed.method = 'POST'; typed.data = 'z'; typed.contentType = 'text/\\u00e9';\n"
                               "send('type', typed);\n";
    size_t pendingAfterScript = 0;
    size_t pendingAtEnd = 1;
    ScriptRunOptions options;
    options.remote = true;
    options.after = [&](PlayerZvmCore* core) {
        SendOnlyRequests& requests = SendOnlyRequestsOf(core);
        pendingAfterScript = requests.pending();
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (requests.pending() > 0 && std::chrono::steady_clock::now() < deadline) requests.Step(100);
        pendingAtEnd = requests.pending();
    };
    ScriptRun run = RunPrograms({script}, options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{"beacon sent", "null 2007", "no url 2007", "digest 2042", "port 2156",
                                        "file 2148", "post sent", "get sent", "header 2096", "type 3769"}));
    EXPECT_EQ(pendingAfterScript, 3u);
    EXPECT_EQ(pendingAtEnd, 0u);
    // nginx writes a request's line as it ends it.
    EXPECT_TRUE(quenth::testpeers::WaitForFileText(log, "GET /beacon?n=1 ", 30s));
    // The POST's body, content type and header; the GET's data joined to its query.
    EXPECT_TRUE(quenth::testpeers::WaitForFileText(log, "/sink?m=POST&b=a=1&c=2&t=text/plain&p=yes&q= ", 30s));
    EXPECT_TRUE(quenth::testpeers::WaitForFileText(log, "/sink?m=GET&b=&t=&p=g&q=x=1&y=2 ", 30s));
    server.Stop();
    std::string logged;
    {
        std::ifstream in(log);
        logged.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(logged.find("/signed"), std::string::npos);
    EXPECT_EQ(logged.find("elsewhere"), std::string::npos);
    EXPECT_EQ(logged.find("m=POST&b=z"), std::string::npos);
    std::filesystem::remove_all(folder);
}

// Content whose context is marked for the media engine's network sends on it: the server sees
// the engine's request (every engine request carries the form content type), where unmarked
// content's beacon comes from the player's own network without one.
TEST(SendToURL, MarkedContentSendsOnTheMediaEnginesNetwork) {
    const auto folder = std::filesystem::temp_directory_path() / ("send_engine_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "logs");
    const auto log = folder / "logs" / "access.log";
    quenth::testpeers::NginxFolderServer server(
        "nginx-send-engine", folder,
        "access_log \"" + log.string() + "\";\nproxy_temp_path " + (folder / "proxy").string() +
            ";\n"
            "location = /beacon { proxy_pass http://127.0.0.1:$server_port/sink?$args&t=$http_content_type; }\n"
            "location = /sink { return 204; }\n");
    QUENTH_START_PEER(server.Start());
    struct Case {
        bool marked;
        const char* name;
        const char* logged;
    };
    for (const Case& c : {Case{true, "engine", "/sink?n=engine&t=application/x-www-form-urlencoded "},
                          Case{false, "player", "/sink?n=player&t= "}}) {
        const std::string script = "import zorvel.net.URLRequest;\n"
                                   "import zorvel.net.sendToURL;\n"
                                   "sendToURL(new URLRequest('" +
                                   server.url(std::string("/beacon?n=") + c.name) +
                                   "'));\n"
                                   "trace('sent');\n";
        size_t pendingAtEnd = 1;
        ScriptRunOptions options;
        options.remote = true;
        options.before = [&](PlayerZvmCore* core) { core->contentSecurityContext()->useEngineNetwork = c.marked; };
        options.after = [&](PlayerZvmCore* core) {
            SendOnlyRequests& requests = SendOnlyRequestsOf(core);
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            while (requests.pending() > 0 && std::chrono::steady_clock::now() < deadline) requests.Step(100);
            pendingAtEnd = requests.pending();
        };
        ScriptRun run = RunPrograms({script}, options);
        ASSERT_TRUE(run.booted);
        EXPECT_EQ(run.lines, (std::vector<std::string>{"sent"})) << c.name;
        EXPECT_EQ(pendingAtEnd, 0u) << c.name;
        EXPECT_TRUE(quenth::testpeers::WaitForFileText(log, c.logged, 30s)) << c.name;
    }
    server.Stop();
    std::filesystem::remove_all(folder);
}
