// LoadVars and XML loads against nginx on a free loopback port: through the player's own loader,
// and through a platform step of the test's that fetches what the request queue hands it over
// HTTP/1.0 and answers through the legacy engine's progress and completion entries, in 16 KiB
// pieces so that the progress a script reads moves in several steps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "LegacyCode.h"
#include "MoviePlay.h"
#include "PlayerTraceLines.h"
#include "core/SecurityPolicy/PolicyFileManager.h"
#include "core/URLRequest.h"
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"
#include "testpeers/filewait.h"
#include "testpeers/loopbacksocket.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/tempdirectory.h"

namespace {

using namespace legacycode;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

constexpr size_t kPiece = 16384;

class HttpLoadingPlayer : public ActionPlayer {
public:
    struct Pending {
        std::string url, postData, headers;
        const void* object;
    };
    void GetURL(URLRequest* request, int32_t flags, int32_t kind, SecurityContext* context) override {
        if (ownLoader) return ActionPlayer::GetURL(request, flags, kind, context);
        pending.push_back(
            {request->url, request->postData, request->hasHeaders ? request->headers : "", request->targetObject});
    }
    // Fetches every request handed over so far; after each piece of a body, onProgress runs.
    void ServePending() {
        std::vector<Pending> now;
        now.swap(pending);
        for (const Pending& p : now) Serve(p);
    }
    std::vector<Pending> pending;
    std::function<void(const void* object)> onProgress;
    // Requests go to the player's own loader instead.
    bool ownLoader = false;

private:
    void Serve(const Pending& p) {
        const size_t authority = p.url.find("://") + 3;
        const size_t pathStart = p.url.find('/', authority);
        const std::string hostPort = p.url.substr(authority, pathStart - authority);
        const auto port = static_cast<uint16_t>(std::stoi(hostPort.substr(hostPort.rfind(':') + 1)));
        std::string request = (p.postData.empty() ? "GET " : "POST ") + p.url.substr(pathStart) +
                              " HTTP/1.0\r\nHost: " + hostPort + "\r\n";
        if (!p.headers.empty()) request += p.headers + "\r\n";
        if (!p.postData.empty()) request += "Content-Length: " + std::to_string(p.postData.size()) + "\r\n";
        request += "\r\n" + p.postData;
        quenth::testpeers::LoopbackSocket socket;
        ASSERT_TRUE(socket.Connect(port, 10s));
        ASSERT_TRUE(socket.SendAll(request, 10s));
        const std::string head = socket.ReceiveUntil("\r\n\r\n", 10s);
        ASSERT_FALSE(head.empty());
        const int status = std::stoi(head.substr(head.find(' ') + 1, 3));
        int64_t total = -1;
        const size_t length = LowerAscii(head).find("content-length: ");
        if (length != std::string::npos) total = std::stoll(head.substr(length + 16));
        std::string body;
        for (;;) {
            const std::string piece = socket.ReceiveExactly(kPiece, 10s);
            if (piece.empty()) break;
            body += piece;
            LoadProgress(p.object, static_cast<int64_t>(body.size()), total);
            if (onProgress) onProgress(p.object);
            if (total >= 0 && static_cast<int64_t>(body.size()) >= total) break;
        }
        CompleteLoad(p.object, status >= 200 && status < 300 ? body.c_str() : nullptr);
    }
};

struct HttpLoads {
    explicit HttpLoads(const std::string& origin) {
        player.Interpreter().SetTraceSink(&ActionRun::Sink, &trace);
        player.MovieContext().url = origin + "/movie.dwz";
    }
    Lines Run(const std::string& source) {
        std::vector<uint8_t> code = Assemble(source);
        trace.lines.clear();
        player.Interpreter().DoActions(code.data(), static_cast<int32_t>(code.size()), 8, player.RootMovie());
        return trace.lines;
    }
    // The frame's requests, then what the server answers.
    Lines Deliver() {
        trace.lines.clear();
        player.DoURLRequests(0);
        player.ServePending();
        return trace.lines;
    }
    // The frame's requests through the player's own loader, each step waiting for the network;
    // loads from other origins wait for their policy files first.
    Lines DeliverByThePlayer() {
        trace.lines.clear();
        player.DoURLRequests(0);
        const auto until = std::chrono::steady_clock::now() + 60s;
        while ((player.PolicyFileLoadsPending() || player.MovieLoadsPending()) &&
               std::chrono::steady_clock::now() < until) {
            player.StepPolicyFiles(500);
            player.StepMovieLoads(500);
        }
        EXPECT_FALSE(player.PolicyFileLoadsPending());
        EXPECT_FALSE(player.MovieLoadsPending());
        return trace.lines;
    }
    TestHeap heap;
    HttpLoadingPlayer player;
    ActionRun trace;
};

// onLoad traces its outcome and the object's loaded flag.
std::string TraceOnLoad(const std::string& object) {
    return SetMember(
        object, "onLoad",
        Function(object + "LoadEnd", {"ok"},
                 Trace(Str("onLoad ") + Get("ok") + "add2\n" + Str(" ") + "add2\n" + Get("this.loaded") + "add2\n")));
}

struct Server {
    explicit Server(const std::string& moreLines = {})
        : www("legacy-loads-www"),
          nginx("nginx-legacy-loads", www.Path(),
                "  access_log " + (www.Path() / "access.log").string() + ";\n" + "  proxy_temp_path " +
                    (www.Path() / "proxy").string() + ";\n" +
                    // The form's answer is its own body and method, read back as variables.
                    "  location = /form { proxy_pass http://127.0.0.1:$server_port/echo;"
                    " proxy_set_header X-Body $request_body; proxy_set_header X-Method $request_method;"
                    " proxy_set_header X-Type $http_content_type; }\n"
                    "  location = /echo { default_type text/plain;"
                    " return 200 \"$http_x_body&method=$http_x_method&type=$http_x_type\"; }\n" +
                    moreLines) {}
    quenth::testpeers::TempDirectory www;
    quenth::testpeers::NginxFolderServer nginx;
};

std::string Read(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// nginx writes its log line once the answer is out, so the line may come a little after it.
bool WaitForLogLine(const fs::path& log, const std::string& text) {
    return quenth::testpeers::WaitForFileText(log, text, 10s);
}

TEST(LoadVarsHttpTest, LoadReportsProgressThenDecodesAndAMissingFileFails) {
    Server server;
    const std::string pad(200000, 'x');
    std::ofstream(server.www.Path() / "vars.txt") << "greeting=hello&pad=" << pad;
    QUENTH_START_PEER(server.nginx.Start());
    HttpLoads l(server.nginx.url(""));
    Lines progress;
    l.player.onProgress = [&](const void* object) {
        ScriptAtom x;
        if (!l.player.Interpreter().GetVariableAt(nullptr, "x", &x) || x.GetObject() != object) return;
        const Lines before = l.trace.lines;
        progress.push_back(l.Run(Trace(CallMethod("x", "getBytesLoaded", {}) + Str("/") + "add2\n" +
                                       CallMethod("x", "getBytesTotal", {}) + "add2\n"))[0]);
        l.trace.lines = before;
    };
    EXPECT_EQ(l.Run(Var("x", New("LoadVars")) + TraceOnLoad("x") + Var("y", New("LoadVars")) + TraceOnLoad("y") +
                    Trace(CallMethod("x", "load", {Str(server.nginx.url("/vars.txt"))})) +
                    Trace(CallMethod("y", "load", {Str(server.nginx.url("/missing.txt"))})) +
                    Trace(CallMethod("x", "getBytesLoaded", {}) + Str("/") + "add2\n" +
                          CallMethod("x", "getBytesTotal", {}) + "add2\n")),
              (Lines{"true", "true", "0/undefined"}));
    const std::string total = std::to_string(19 + pad.size());
    EXPECT_EQ(l.Deliver(), (Lines{"onLoad true true", "onLoad false false"}));
    ASSERT_GE(progress.size(), 3u);
    int64_t last = 0;
    for (const std::string& line : progress) {
        const int64_t loaded = std::stoll(line.substr(0, line.find('/')));
        EXPECT_GT(loaded, last) << line;
        EXPECT_EQ(line.substr(line.find('/') + 1), total) << line;
        last = loaded;
    }
    EXPECT_EQ(progress.back(), total + "/" + total);
    EXPECT_EQ(l.Run(Trace(Get("x.greeting")) + Trace(Get("x.pad.length")) + Trace(Get("y.loaded"))),
              (Lines{"hello", std::to_string(pad.size()), "false"}));
}

TEST(LoadVarsHttpTest, XMLLoadsAndParsesADocument) {
    Server server;
    std::ofstream(server.www.Path() / "data.xml") << "<root><item id=\"7\">seven</item></root>";
    QUENTH_START_PEER(server.nginx.Start());
    HttpLoads l(server.nginx.url(""));
    l.Run(Var("d", New("XML")) + TraceOnLoad("d") + CallMethod("d", "load", {Str(server.nginx.url("/data.xml"))}) +
          "pop\n");
    EXPECT_EQ(l.Deliver(), Lines{"onLoad true true"});
    EXPECT_EQ(l.Run(Trace(Get("d.firstChild.firstChild.attributes.id")) +
                    Trace(Get("d.firstChild.firstChild.firstChild.nodeValue")) + Trace(Get("d.status"))),
              (Lines{"7", "seven", "0"}));
}

TEST(LoadVarsHttpTest, SendAndLoadPostsTheVariablesAndSendGetsThemInTheQuery) {
    Server server;
    std::ofstream(server.www.Path() / "page.txt") << "page";
    QUENTH_START_PEER(server.nginx.Start());
    HttpLoads l(server.nginx.url(""));
    EXPECT_EQ(l.Run(Var("v", New("LoadVars")) + SetMember("v", "a", Num(1)) + SetMember("v", "b", Str("two words")) +
                    Var("x", New("LoadVars")) + TraceOnLoad("x") +
                    Trace(CallMethod("v", "sendAndLoad", {Str(server.nginx.url("/form")), Get("x")})) +
                    Trace(Get("x.loaded")) + Trace(Get("x._bytesTotal"))),
              (Lines{"true", "false", "undefined"}));
    EXPECT_EQ(l.Deliver(), Lines{"onLoad true true"});
    EXPECT_EQ(l.Run(Trace(Get("x.a")) + Trace(Get("x.b")) + Trace(Get("x.method")) + Trace(Get("x.type"))),
              (Lines{"1", "two words", "POST", "application/x-www-form-urlencoded"}));

    EXPECT_EQ(l.Run(Trace(CallMethod("v", "send", {Str(server.nginx.url("/page.txt")), Str("_blank"), Str("get")}))),
              Lines{"true"});
    l.Deliver();
    EXPECT_TRUE(WaitForLogLine(server.www.Path() / "access.log", "\"GET /page.txt?a=1&b=two"))
        << Read(server.www.Path() / "access.log");
}

// A post's own headers reach the server only as script may set them: names with "_" go as "-",
// refused names and values that would break a line are dropped, a repeated name keeps the later
// value and a Content-Type pair replaces the body's type.
TEST(LoadVarsHttpTest, APostSendsOnlyTheHeadersScriptMaySet) {
    Server server("  location = /headers { default_type text/plain; return 200 \"token=$http_x_token"
                  "&cookie=$http_cookie&inject=$http_x_inject&evil=$http_x_evil&dup=$http_x_dup"
                  "&type=$http_content_type\"; }\n");
    QUENTH_START_PEER(server.nginx.Start());
    HttpLoads l(server.nginx.url(""));
    l.player.ownLoader = true;
    const std::string lineBreak = CallMethod("String", "fromCharCode", {Num(13), Num(10)});
    auto header = [](const std::string& name, const std::string& value) {
        return CallMethod("v", "addRequestHeader", {Str(name), value}) + "pop\n";
    };
    l.Run(Var("v", New("LoadVars")) + SetMember("v", "a", Num(1)) + header("X_Token", Str("t1")) +
          header("Cookie", Str("stolen")) +
          header("X-Inject", Str("a") + lineBreak + "add2\n" + Str("X-Evil: 1") + "add2\n") +
          header("x-dup", Str("first")) + header("X-Dup", Str("second")) + header("Content-Type", Str("text/plain")) +
          Var("x", New("LoadVars")) + TraceOnLoad("x") +
          CallMethod("v", "sendAndLoad", {Str(server.nginx.url("/headers")), Get("x")}) + "pop\n");
    EXPECT_EQ(l.DeliverByThePlayer(), Lines{"onLoad true true"});
    EXPECT_EQ(l.Run(Trace(Get("x.token")) + Trace(Get("x.cookie")) + Trace(Get("x.inject")) + Trace(Get("x.evil")) +
                    Trace(Get("x.dup")) + Trace(Get("x.type"))),
              (Lines{"t1", "", "", "", "second", "text/plain"}));
}

TEST(LoadVarsHttpTest, ThePlayersOwnLoaderLoadsVariablesXMLAndGetAndPostAnswers) {
    Server server;
    const std::string pad(200000, 'x');
    std::ofstream(server.www.Path() / "vars.txt") << "greeting=hello&pad=" << pad;
    std::ofstream(server.www.Path() / "data.xml") << "<root><item id=\"7\">seven</item></root>";
    QUENTH_START_PEER(server.nginx.Start());
    HttpLoads l(server.nginx.url(""));
    l.player.ownLoader = true;
    const std::string total = std::to_string(19 + pad.size());
    EXPECT_EQ(l.Run(Var("x", New("LoadVars")) + TraceOnLoad("x") + Var("y", New("LoadVars")) + TraceOnLoad("y") +
                    Var("d", New("XML")) + TraceOnLoad("d") + Var("v", New("LoadVars")) + SetMember("v", "a", Num(1)) +
                    Var("r", New("LoadVars")) + TraceOnLoad("r") + Var("p", New("LoadVars")) + TraceOnLoad("p") +
                    Trace(CallMethod("x", "load", {Str(server.nginx.url("/vars.txt"))})) +
                    Trace(CallMethod("y", "load", {Str(server.nginx.url("/missing.txt"))})) +
                    Trace(CallMethod("d", "load", {Str(server.nginx.url("/data.xml"))})) +
                    Trace(CallMethod("v", "sendAndLoad", {Str(server.nginx.url("/form")), Get("r"), Str("GET")})) +
                    Trace(CallMethod("v", "sendAndLoad", {Str(server.nginx.url("/form")), Get("p")}))),
              (Lines{"true", "true", "true", "true", "true"}));
    EXPECT_THAT(l.DeliverByThePlayer(),
                ::testing::UnorderedElementsAre("onLoad true true", "onLoad false false", "onLoad true true",
                                                "onLoad true true", "onLoad true true"));
    EXPECT_EQ(l.Run(Trace(Get("x.greeting")) + Trace(Get("x.pad.length")) +
                    Trace(CallMethod("x", "getBytesLoaded", {}) + Str("/") + "add2\n" +
                          CallMethod("x", "getBytesTotal", {}) + "add2\n") +
                    Trace(Get("y.loaded")) + Trace(Get("d.firstChild.firstChild.attributes.id")) +
                    Trace(Get("r.method")) + Trace(Get("p.a")) + Trace(Get("p.method")) + Trace(Get("p.type"))),
              (Lines{"hello", std::to_string(pad.size()), total + "/" + total, "false", "7", "GET", "1", "POST",
                     "application/x-www-form-urlencoded"}));
    EXPECT_TRUE(WaitForLogLine(server.www.Path() / "access.log", "\"GET /form?a=1 "))
        << Read(server.www.Path() / "access.log");
}

TEST(LoadVarsHttpTest, AReceiverLoadedAgainHearsOnlyItsLastLoad) {
    Server server;
    std::ofstream(server.www.Path() / "first.txt") << "name=first";
    std::ofstream(server.www.Path() / "second.txt") << "name=second";
    QUENTH_START_PEER(server.nginx.Start());
    HttpLoads l(server.nginx.url(""));
    l.player.ownLoader = true;
    l.Run(Var("q", New("LoadVars")) + TraceOnLoad("q") +
          CallMethod("q", "load", {Str(server.nginx.url("/first.txt"))}) + "pop\n");
    // The first load is under way when the second starts.
    l.player.DoURLRequests(0);
    l.Run(CallMethod("q", "load", {Str(server.nginx.url("/second.txt"))}) + "pop\n");
    EXPECT_EQ(l.DeliverByThePlayer(), Lines{"onLoad true true"});
    EXPECT_EQ(l.Run(Trace(Get("q.name"))), Lines{"second"});
}

// How many requests for the path the access log holds.
size_t Requests(const fs::path& log, const std::string& path) {
    const std::string text = Read(log), line = "\"GET " + path + " ";
    size_t count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
    return count;
}

// The same nginx by two host names is two origins: the movie's at 127.0.0.1 reads data at
// localhost only where localhost's policy file lets it, and learns of a refusal through onLoad
// and the blocked-request trace, with the data never asked for.
TEST(LoadVarsHttpTest, DataFromAnotherOriginLoadsOnlyWhereItsPolicyFileAllows) {
    const std::string allowMovie =
        "<?xml version=\"1.0\"?>\n<cross-domain-policy>\n  <allow-access-from domain=\"127.0.0.1\"/>\n"
        "</cross-domain-policy>\n";
    struct Case {
        const char* name;
        const char* policy;  // null: no policy file
        std::string serverLines;
        bool allowed;
    };
    const std::string served = "  location = /crossdomain.xml { default_type text/x-cross-domain-policy; }\n";
    const Case cases[] = {
        {"allows the movie's host", allowMovie.c_str(), served, true},
        {"allows every host", "<cross-domain-policy><allow-access-from domain=\"*\"/></cross-domain-policy>", served,
         true},
        {"served as plain text", allowMovie.c_str(), "  location = /crossdomain.xml { default_type text/plain; }\n",
         true},
        {"allows another host",
         "<cross-domain-policy><allow-access-from domain=\"*.example.com\"/></cross-domain-policy>", served, false},
        {"malformed", "<cross-domain-policy><allow-access-from domain=\"*\"/>", served, false},
        {"text between rules", "<cross-domain-policy>rules<allow-access-from domain=\"*\"/></cross-domain-policy>",
         served, false},
        {"missing", nullptr, served, false},
        {"disowned by its header", allowMovie.c_str(),
         "  location = /crossdomain.xml { default_type text/x-cross-domain-policy;"
         " add_header X-Permitted-Cross-Domain-Policies none-this-response; }\n",
         false},
        // nginx's own type for a file it knows no type of.
        {"served as no text", allowMovie.c_str(), "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerTraceLines lines;
        Server server(c.serverLines);
        std::ofstream(server.www.Path() / "vars.txt") << "greeting=hello";
        std::ofstream(server.www.Path() / "data.xml") << "<root><item id=\"7\"/></root>";
        if (c.policy != nullptr) std::ofstream(server.www.Path() / "crossdomain.xml") << c.policy;
        QUENTH_START_PEER(server.nginx.Start());
        const std::string origin = server.nginx.url("");
        const std::string other = "http://localhost" + origin.substr(std::string("http://127.0.0.1").size());
        HttpLoads l(origin);
        l.player.ownLoader = true;
        l.Run(Var("x", New("LoadVars")) + TraceOnLoad("x") + Var("d", New("XML")) + TraceOnLoad("d") +
              CallMethod("x", "load", {Str(other + "/vars.txt")}) + "pop\n" +
              CallMethod("d", "load", {Str(other + "/data.xml")}) + "pop\n");
        const std::string outcome = c.allowed ? "onLoad true true" : "onLoad false false";
        EXPECT_THAT(l.DeliverByThePlayer(), ::testing::ElementsAre(outcome, outcome));
        const fs::path log = server.www.Path() / "access.log";
        ASSERT_TRUE(WaitForLogLine(log, "\"GET /crossdomain.xml ")) << Read(log);
        const std::string blocked =
            "[security] Blocking insecure request for " + other + "/vars.txt requested by " + origin + "/movie.dwz";
        if (c.allowed) {
            EXPECT_EQ(l.Run(Trace(Get("x.greeting")) + Trace(Get("d.firstChild.firstChild.attributes.id"))),
                      (Lines{"hello", "7"}));
            EXPECT_FALSE(lines.Has(blocked));
            // A later load is decided by the file already read.
            l.Run(CallMethod("x", "load", {Str(other + "/vars.txt")}) + "pop\n");
            EXPECT_EQ(l.DeliverByThePlayer(), Lines{"onLoad true true"});
            EXPECT_TRUE(WaitForLogLine(log, "\"GET /data.xml ")) << Read(log);
        } else {
            EXPECT_TRUE(lines.Has(blocked));
            EXPECT_EQ(l.Run(Trace(Get("x.greeting"))), Lines{"undefined"});
            // A refusal within the failure memory asks the server nothing new.
            l.Run(CallMethod("x", "load", {Str(other + "/vars.txt")}) + "pop\n");
            EXPECT_EQ(l.DeliverByThePlayer(), Lines{"onLoad false false"});
        }
        // Both loads waited on one read of the policy file, and a refused load never asked for its data.
        EXPECT_EQ(Requests(log, "/crossdomain.xml"), 1u) << Read(log);
        EXPECT_EQ(Requests(log, "/vars.txt"), c.allowed ? 2u : 0u) << Read(log);
        EXPECT_FALSE(l.player.abortStatus());
    }
}

// A post with a header of its own to another origin needs the policy file's header rule besides
// its access rule: without it nothing is posted.
TEST(LoadVarsHttpTest, APostWithItsOwnHeaderToAnotherOriginNeedsTheHeaderRuleToo) {
    for (const bool headerRule : {false, true}) {
        SCOPED_TRACE(headerRule ? "with the header rule" : "access only");
        Server server("  location = /crossdomain.xml { default_type text/x-cross-domain-policy; }\n");
        std::ofstream(server.www.Path() / "crossdomain.xml")
            << "<cross-domain-policy><allow-access-from domain=\"127.0.0.1\"/>"
            << (headerRule ? "<allow-http-request-headers-from domain=\"127.0.0.1\" headers=\"X-Token\"/>" : "")
            << "</cross-domain-policy>";
        QUENTH_START_PEER(server.nginx.Start());
        const std::string origin = server.nginx.url("");
        const std::string other = "http://localhost" + origin.substr(std::string("http://127.0.0.1").size());
        HttpLoads l(origin);
        l.player.ownLoader = true;
        l.Run(Var("v", New("LoadVars")) + SetMember("v", "a", Num(1)) +
              CallMethod("v", "addRequestHeader", {Str("X-Token"), Str("t")}) + "pop\n" + Var("x", New("LoadVars")) +
              TraceOnLoad("x") + CallMethod("v", "sendAndLoad", {Str(other + "/form"), Get("x")}) + "pop\n");
        // The header check reads the policy file first; the load then runs (or not) by the file already read.
        const auto until = std::chrono::steady_clock::now() + 60s;
        Lines heard;
        while (heard.empty() && std::chrono::steady_clock::now() < until) {
            const Lines now = l.DeliverByThePlayer();
            heard.insert(heard.end(), now.begin(), now.end());
        }
        EXPECT_EQ(heard, Lines{headerRule ? "onLoad true true" : "onLoad false false"});
        const fs::path log = server.www.Path() / "access.log";
        if (headerRule) {
            EXPECT_EQ(l.Run(Trace(Get("x.a")) + Trace(Get("x.method"))), (Lines{"1", "POST"}));
            EXPECT_TRUE(WaitForLogLine(log, "\"POST /form ")) << Read(log);
        } else {
            EXPECT_TRUE(WaitForLogLine(log, "\"GET /crossdomain.xml ")) << Read(log);
            EXPECT_EQ(Read(log).find("/form"), std::string::npos) << Read(log);
        }
        EXPECT_EQ(Requests(log, "/crossdomain.xml"), 1u) << Read(log);
    }
}

// A policy file in a folder that script names counts once the server's master file says which
// files count: with "all" it lets the movie read that folder; served as plain text and without
// site-control, the master alone counts and the folder's file grants nothing. A URL the request
// checks refuse is never fetched.
TEST(LoadVarsHttpTest, APolicyFileScriptNamesCountsAsTheMasterFileSays) {
    for (const bool siteControlAll : {true, false}) {
        SCOPED_TRACE(siteControlAll ? "site-control all" : "master only");
        Server server("  location = /crossdomain.xml { default_type text/plain; }\n"
                      "  location = /sub/policy.xml { default_type text/x-cross-domain-policy; }\n");
        fs::create_directories(server.www.Path() / "sub");
        std::ofstream(server.www.Path() / "crossdomain.xml")
            << "<cross-domain-policy>"
            << (siteControlAll ? "<site-control permitted-cross-domain-policies=\"all\"/>" : "")
            << "</cross-domain-policy>";
        std::ofstream(server.www.Path() / "sub" / "policy.xml")
            << "<cross-domain-policy><allow-access-from domain=\"127.0.0.1\"/></cross-domain-policy>";
        std::ofstream(server.www.Path() / "sub" / "vars.txt") << "greeting=hello";
        QUENTH_START_PEER(server.nginx.Start());
        const std::string origin = server.nginx.url("");
        const std::string other = "http://localhost" + origin.substr(std::string("http://127.0.0.1").size());
        HttpLoads l(origin);
        l.player.ownLoader = true;
        EXPECT_EQ(l.Run(Trace(CallMethod("System.security", "loadPolicyFile", {Str(other + "/sub/policy.xml")})) +
                        Trace(CallMethod("System.security", "loadPolicyFile", {Str("http://localhost:25/p.xml")})) +
                        Var("x", New("LoadVars")) + TraceOnLoad("x") +
                        CallMethod("x", "load", {Str(other + "/sub/vars.txt")}) + "pop\n"),
                  (Lines{"true", "true"}));
        EXPECT_EQ(l.DeliverByThePlayer(), Lines{siteControlAll ? "onLoad true true" : "onLoad false false"});
        const fs::path log = server.www.Path() / "access.log";
        ASSERT_TRUE(WaitForLogLine(log, "\"GET /crossdomain.xml ")) << Read(log);
        EXPECT_EQ(Requests(log, "/sub/policy.xml"), 1u) << Read(log);
        EXPECT_EQ(Requests(log, "/sub/vars.txt"), siteControlAll ? 1u : 0u) << Read(log);
        // The refused URL never became a file to fetch.
        for (const auto& [url, state] : l.player.PolicyFiles()->Files()) EXPECT_EQ(url.find(":25/"), std::string::npos);
    }
}

// Data of the movie's own origin needs no policy file.
TEST(LoadVarsHttpTest, DataOfTheMoviesOwnOriginAsksForNoPolicyFile) {
    Server server;
    std::ofstream(server.www.Path() / "vars.txt") << "greeting=hello";
    QUENTH_START_PEER(server.nginx.Start());
    HttpLoads l(server.nginx.url(""));
    l.player.ownLoader = true;
    l.Run(Var("x", New("LoadVars")) + TraceOnLoad("x") + CallMethod("x", "load", {Str(server.nginx.url("/vars.txt"))}) +
          "pop\n");
    EXPECT_EQ(l.DeliverByThePlayer(), Lines{"onLoad true true"});
    const fs::path log = server.www.Path() / "access.log";
    ASSERT_TRUE(WaitForLogLine(log, "\"GET /vars.txt ")) << Read(log);
    EXPECT_EQ(Requests(log, "/crossdomain.xml"), 0u) << Read(log);
}

}  // namespace
