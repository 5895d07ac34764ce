// URLStream, URLLoader, AVURLStream and AVURLLoader against nginx on a free loopback port: a movie
// made by the movie writer (its frame carries a zsc-compiled block) loads files and traces the
// events it hears with what it read; the bytes and the Set-Cookie header are compared with what
// curl fetched from the same server. The helpers of the engine-network stream (the cookie
// header rule, the parent-segment test, the redirect target, Content-Length) run on tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/PlayerHost/CrossDomainCache.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityContextTable.h"
#include "core/SecurityPolicy/Sha256.h"
#include "core/Settings/AdminSettings.h"
#include "core/URLRequest.h"
#include "core/sdoactions/ActionPlayer.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/DwzWriter.h"
#include "platform/osx/OSXFileSystem.h"
#include "platform/osx/PlayerFileSystem.h"
#include "platformplayer/browser/SignedMessage.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/display/LoaderGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/AVURLStreamGlue.h"
#include "zvmglue/medianet/MediaEngineURLStream.h"
#include "zvmglue/medianet/URLStreamGlue.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

TEST(URLStreamRules, CookieHeadersParentSegmentsRedirectTargetsAndLengths) {
    struct CookieCase {
        const char* value;
        bool stored;
        const char* kept;
    };
    for (const CookieCase& c :
         {CookieCase{"a=b", true, "a=b"}, CookieCase{"a=b\r\n", true, "a=b"}, CookieCase{"", true, ""},
          CookieCase{"a=b\r\nc=d", false, ""}, CookieCase{"a\r\nb\r\n", false, ""}, CookieCase{"\r\n\r\n", false, ""},
          CookieCase{"a=b\n", true, "a=b\n"}}) {
        std::string kept = "unchanged";
        EXPECT_EQ(CookieHeaderValue(c.value, &kept), c.stored) << c.value;
        if (c.stored) EXPECT_EQ(kept, c.kept) << c.value;
    }
    struct SegmentCase {
        const char* url;
        bool parent;
    };
    for (const SegmentCase& c : {
             SegmentCase{"http://h/a/../b", true},
             SegmentCase{"http://h/a/%2e%2e/b", true},
             SegmentCase{"http://h/a/%2E%2e/b", true},
             SegmentCase{"http://h/a/.%2e/b", true},
             SegmentCase{"http://h/a/%u002e%u002e/b", true},
             SegmentCase{"http://h/a/%c0%ae%c0%ae/b", true},
             SegmentCase{"http://h/a%2f..%2fb", true},
             SegmentCase{"http://h/a%5c..%5cb", true},
             SegmentCase{"http://h\\a\\..\\b", true},
             SegmentCase{"http://h/a/..", true},
             SegmentCase{"http://h/a/b?x=/../", false},
             SegmentCase{"http://h/a/..b/c", false},
             SegmentCase{"http://h/a/b../c", false},
             SegmentCase{"http://h/a/.b/c", false},
             SegmentCase{"http://h/a/%2e/c", false},
             SegmentCase{"", false},
             SegmentCase{"%2", false},
         }) {
        EXPECT_EQ(URLHasParentSegment(c.url), c.parent) << c.url;
    }
    struct RedirectCase {
        const char* original;
        const char* target;
        const char* used;
    };
    for (const RedirectCase& c : {
             RedirectCase{"http://h/a", "http://h/b", "http://h/b"},
             RedirectCase{"http://h/a?q=1", "http://h/b?r=2", "http://h/b?q=1"},
             RedirectCase{"http://h/a?q=1", "http://h/b", "http://h/b?q=1"},
             RedirectCase{"http://h/a", "MHTML:http://h/c!part", "http://h/c"},
             RedirectCase{"http://h/a", "  mhtml:http://h/c", "http://h/c"},
         }) {
        EXPECT_EQ(RedirectTarget(c.original, c.target), c.used) << c.target;
    }
    struct LengthCase {
        const char* text;
        int64_t length;
    };
    for (const LengthCase& c :
         {LengthCase{"5", 5}, LengthCase{" 12 ", 12}, LengthCase{"", -1}, LengthCase{"-3", -1}, LengthCase{"12x", -1},
          LengthCase{"8589934592", 8589934592}, LengthCase{"99999999999999999999", -1}}) {
        EXPECT_EQ(ParseContentLength(c.text), c.length) << c.text;
    }
}

// The checks a redirect on the engine's network passes beyond the data-access check, on a table:
// the script-URL rule only where the loader asks for it, the escaped ".." segments, the settings
// manager's pages for requestors of other hosts, a load without a requestor; the administrator's
// HLSSecurityRestrictionDisable follows every one.
TEST(URLStreamRules, EngineRedirectChecksRefuseWhatTheyName) {
    CorePlayer player;
    const std::string settings = player.SecurityContexts().SettingsPrefix();
    ParsedURL parsed;
    ASSERT_TRUE(parsed.Parse(settings.c_str())) << settings;
    SecurityContext remote;
    remote.url = "http://www.example.test/movie.dwz";
    SecurityContext settingsHost;
    settingsHost.url = "http://" + parsed.host + "/other.dwz";
    struct Case {
        const SecurityContext* requestor;
        const char* newUrl;
        bool scriptRule;
        bool allowed;
    };
    const std::string intoSettings = settings + "page.dwz";
    for (const Case& c : {
             Case{&remote, "http://www.example.test/b.dwz", true, true},
             Case{&remote, "http://www.example.test/b.dwz?r=1", false, true},
             Case{&remote, "javascript:alert(1)", true, false},
             Case{&remote, "javascript:alert(1)", false, true},
             Case{&remote, "data:text/plain,x", true, false},
             Case{&remote, "http://www.example.test/a/%2e%2e/b.dwz", true, false},
             Case{&remote, "http://www.example.test/a/%2e%2e/b.dwz", false, false},
             Case{&remote, "mhtml:http://www.example.test/a/../b!x", false, false},
             Case{&remote, intoSettings.c_str(), false, false},
             Case{&settingsHost, intoSettings.c_str(), true, true},
             Case{nullptr, "http://www.example.test/b.dwz", false, false},
         }) {
        EXPECT_EQ(EngineRedirectAllowed(&player, c.requestor, "http://www.example.test/a.dwz", c.newUrl, c.scriptRule),
                  c.allowed)
            << c.newUrl << " " << c.scriptRule;
    }
    struct Globals : CoreGlobals {
        void StartPlatform() override {}
        void StopPlatform() override {}
        std::unique_ptr<CoreFileSystem> NewFileSystem() override { return nullptr; }
    } globals;
    globals.mutableSettings().hlsSecurityRestrictionDisable = true;
    CorePlayer unrestricted(&globals, nullptr, nullptr);
    EXPECT_TRUE(EngineRedirectAllowed(&unrestricted, &remote, "http://www.example.test/a.dwz",
                                      "http://www.example.test/a/%2e%2e/b.dwz", true));
    EXPECT_TRUE(EngineRedirectAllowed(&unrestricted, nullptr, "http://www.example.test/a.dwz", "javascript:x", true));
    // The redirect target's context is marked, and contexts made from it inherit the mark.
    SecurityContext* marked = MarkEngineNetworkContext(&player, "http://www.example.test/b.dwz");
    ASSERT_NE(marked, nullptr);
    EXPECT_TRUE(marked->useEngineNetwork);
    EXPECT_EQ(player.SecurityContexts().GetContextForUrl("http://www.example.test/b.dwz"), marked);
    EXPECT_TRUE(player.SecurityContexts().CreateDependentContext(marked, nullptr)->useEngineNetwork);
    EXPECT_FALSE(player.SecurityContexts().GetContextForUrl("http://www.example.test/c.dwz")->useEngineNetwork);
}

std::vector<uint8_t> Compile(const std::string& source) {
    CompileResult result = compileSources({{"main.zs", source}});
    EXPECT_TRUE(result.abc.size() > 0) << result.errorText();
    return result.abc;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The script's checksum of a ByteArray, as Digest computes it.
constexpr const char* kScriptDigest = "function digest(b: ByteArray): String {\n"
                                      "    var h: Number = 0;\n"
                                      "    for (var i: int = 0; i < b.length; i++) h = (h * 31 + b[i]) % 1000000007;\n"
                                      "    return b.length + \":\" + h;\n"
                                      "}\n";

// The checksum the script computes too: its length and a polynomial hash of its bytes.
std::string Digest(const std::string& bytes) {
    uint64_t hash = 0;
    for (const char c : bytes) hash = (hash * 31 + static_cast<uint8_t>(c)) % 1000000007;
    return std::to_string(bytes.size()) + ":" + std::to_string(hash);
}

// What curl makes of the same URL: the body, and with headers the header block.
std::string Curl(const std::string& url, const fs::path& folder, bool headers) {
    const fs::path out = folder / "curl.out";
    const std::string command = "curl -s " + std::string(headers ? "-D- -o /dev/null " : "-o ") +
                                (headers ? "" : "'" + out.string() + "' ") + "'" + url + "'" +
                                (headers ? " > '" + out.string() + "'" : "");
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return ReadFile(out);
}

// A movie of script frames (the first one runs source).
std::vector<uint8_t> ScriptMovieBytes(const std::string& source) {
    DwzWriter writer(10, SRECT{0, 2000, 0, 2000}, 24 << 8);
    writer.FileAttributes(0x08);
    writer.DoAbc(0, "frame", Compile(source));
    writer.ShowFrame();
    return writer.Finish(false);
}

// The cache of verified signed libraries the next played movie's player keeps (none: a plain
// player without one).
CrossDomainCache*& SignedLibraryCache() {
    static CrossDomainCache* cache = nullptr;
    return cache;
}

// Plays the movie on a host of its own and calls step until it answers false (or a minute
// passed, which fails the test). With a callerUrl the host's code runs under a context of that
// address; without one each movie's code runs in its own address's context (made by the
// player's table, as for every movie it loads), the played movie's being movieUrl's.
void PlayOnHost(const std::vector<uint8_t>& bytes, const std::string& callerUrl, const std::string& movieUrl,
                const std::function<void(const std::string&)>& sink, const std::function<bool(PlayerZvmCore*)>& step) {
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig{});
        zvm::GCThreadScope scope(&gc);
        std::unique_ptr<CorePlayer> made;
        if (SignedLibraryCache() != nullptr) {
            auto* actions = new ActionPlayer();
            actions->SetAssetCache(SignedLibraryCache());
            made.reset(actions);
        } else {
            made = std::make_unique<CorePlayer>();
        }
        CorePlayer& player = *made;
        player.SetCurrentDwzVersion(10);
        SecurityContext context;
        context.sandboxType = SecurityContext::kRemote;
        context.url = callerUrl;
        PlayerZvmSettings settings;
        settings.mainPlayer = false;
        InstallScriptHostHooks();
        auto* core = new PlayerZvmCore(&player, &gc, settings);
        core->SetTraceSink(sink);
        if (!callerUrl.empty()) core->SetContentSecurityContext(&context);
        EXPECT_TRUE(core->Init());
        {
            DisplayList display(&player);
            ScriptPlayer movie(&player);
            movie.SetDisplayList(&display, true);
            movie.SetScriptHost(core);
            if (!movieUrl.empty()) movie.SetURL(movieUrl.c_str());
            movie.PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1);
            movie.FinishData();
            movie.SetDataComplete(true, 10);
            const auto limit = std::chrono::steady_clock::now() + 60s;
            bool going = true;
            while (going && std::chrono::steady_clock::now() < limit) going = step(core);
            EXPECT_FALSE(going) << "the movie's loads never ended";
            EXPECT_EQ(DeliverURLStreamNotices(core), 0);
            EXPECT_EQ(DeliverLoaderNotices(core, 0), 0);
            EXPECT_EQ(core->uncaughtErrorCount(), 0);
            movie.SetScriptHost(nullptr);
        }
        gc.collect();
        delete core;
        player.ReleasePolicyFiles();
    }
    zvm::GCHeap::destroy();
}

// Plays the script as the first frame of a movie, delivering the streams' notices until it traces
// "done". Consecutive "progress" lines of a case count as one.
Lines RunStreamingMovie(const std::string& source, const std::string& callerUrl) {
    const std::vector<uint8_t> bytes = ScriptMovieBytes(source);
    Lines lines;
    if (::testing::Test::HasFailure()) return lines;
    bool done = false;
    const auto sink = [&lines, &done](const std::string& line) {
        if (!lines.empty() && line == lines.back() && line.find(" progress") != std::string::npos) return;
        lines.push_back(line);
        if (line == "done") done = true;
    };
    // The streams' transfers run on their own (libcurl, the session's reader threads): each round
    // delivers what arrived since.
    PlayOnHost(bytes, callerUrl, "", sink, [&done](PlayerZvmCore* core) {
        DeliverURLStreamNotices(core);
        if (!done) std::this_thread::sleep_for(2ms);
        return !done;
    });
    if (!done)
        for (const std::string& line : lines) ADD_FAILURE() << line;
    return lines;
}

// The script's driver: each case [name, kind, path, method, data, cookie, header] loads and
// traces "<name> <event> ..." until it ends, then the next case runs.
std::string CaseScript(const std::string& base, const std::string& cases) {
    return "import zorvel.events.Event;\n"
           "import zorvel.events.ProgressEvent;\n"
           "import zorvel.events.HTTPStatusEvent;\n"
           "import zorvel.events.IOErrorEvent;\n"
           "import zorvel.events.SecurityErrorEvent;\n"
           "import zorvel.events.AVHTTPStatusEvent;\n"
           "import zorvel.media.AVURLStream;\n"
           "import zorvel.media.AVURLLoader;\n"
           "import zorvel.net.URLStream;\n"
           "import zorvel.net.URLLoader;\n"
           "import zorvel.net.URLRequest;\n"
           "import zorvel.net.URLRequestHeader;\n"
           "import zorvel.utils.ByteArray;\n" +
           std::string(kScriptDigest) + "var base: String = \"" + base +
           "\";\n"
           "var cases: Array = [" +
           cases +
           "];\n"
           "var at: int = 0;\n"
           "function next(): void {\n"
           "    if (at == cases.length) { trace(\"done\"); return; }\n"
           "    var c: Array = cases[at++];\n"
           "    var name: String = c[0];\n"
           "    var kind: String = c[1];\n"
           "    var request: URLRequest = new URLRequest(base + c[2]);\n"
           "    if (c.length > 3) request.method = c[3];\n"
           "    if (c.length > 4) request.data = c[4];\n"
           "    if (c.length > 6) request.requestHeaders = [new URLRequestHeader(\"X-Probe\", c[6])];\n"
           "    var target: Object = kind == \"stream\" ? new URLStream() : kind == \"av\" ? new AVURLStream()\n"
           "        : kind == \"loader\" ? new URLLoader() : new AVURLLoader();\n"
           "    if (c.length > 5 && c[5] != null) target.cookieHeader = c[5];\n"
           "    var ended: Function = function(e: Event): void {\n"
           "        var text: String = e.type;\n"
           "        if (e is IOErrorEvent || e is SecurityErrorEvent) text += \" \" + e.errorID;\n"
           "        if (e.type == \"complete\" && target is URLStream) {\n"
           "            var b: ByteArray = new ByteArray();\n"
           "            target.readBytes(b, 0, target.bytesAvailable);\n"
           "            text += \" \" + (kind == \"av\" && c[2].indexOf(\"echo\") >= 0 ? b.toString() : digest(b));\n"
           "        } else if (e.type == \"complete\") text += \" \" + target.data;\n"
           "        trace(name, text);\n"
           "        next();\n"
           "    };\n"
           "    target.addEventListener(\"open\", function(e: Event): void { trace(name, \"open\"); });\n"
           "    target.addEventListener(\"progress\", function(e: ProgressEvent): void { trace(name, \"progress\"); "
           "});\n"
           "    target.addEventListener(\"httpStatus\", function(e: HTTPStatusEvent): void {\n"
           "        trace(name, \"httpStatus\", e.status); });\n"
           "    target.addEventListener(\"avHttpResponseStatus\", function(e: AVHTTPStatusEvent): void {\n"
           "        var h: String = \"\";\n"
           "        var list: Array = e.responseHeaders;\n"
           "        for (var i: int = 0; list != null && i < list.length; i++)\n"
           "            h += \" \" + list[i].name + \"=\" + list[i].value;\n"
           "        trace(name, \"avHttpResponseStatus\", e.status, (e.responseURL.indexOf(base) == 0 ? "
           "e.responseURL.substr(base.length) : e.responseURL) + h); });\n"
           "    target.addEventListener(\"complete\", ended);\n"
           "    target.addEventListener(\"ioError\", ended);\n"
           "    target.addEventListener(\"securityError\", ended);\n"
           "    target.load(request);\n"
           "}\n"
           "next();\n";
}

class URLStreamHttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_www = std::make_unique<quenth::testpeers::TempDirectory>("urlstream-www");
        std::mt19937 random(7);
        std::string data(300 * 1024, '\0');
        for (char& c : data) c = static_cast<char>(random());
        m_data = data;
        fs::create_directories(m_www->Path() / "slow");
        WriteFile(m_www->Path() / "data.bin", data);
        WriteFile(m_www->Path() / "slow" / "data.bin", data);
        WriteFile(m_www->Path() / "hello.txt", "hello world");
        WriteFile(m_www->Path() / "crossdomain.xml",
                  "<cross-domain-policy><allow-access-from domain=\"trusted.invalid\"/></cross-domain-policy>");
        m_server = std::make_unique<quenth::testpeers::NginxFolderServer>(
            "nginx-urlstream", m_www->Path(),
            "location /slow/ { limit_rate 32k; }\n"
            "location = /moved { return 302 /cookie.txt; }\n"
            "location = /away { return 302 http://localhost:$server_port/hello.txt; }\n"
            "location = /cookie.txt { add_header Set-Cookie \"k=v; Path=/cookie.txt\"; default_type text/plain;"
            " return 200 \"cookie\"; }\n"
            "location = /echo { default_type text/plain;"
            " return 200 \"$http_cookie|$http_content_type|$request_method|$http_x_probe|$content_length\"; }\n"
            "location = /echo-agent { default_type text/plain; return 200 \"$http_user_agent\"; }\n"
            "location = /crossdomain.xml { default_type text/x-cross-domain-policy; }\n"
            // Content that only the engine's requests (which carry the form content type) get.
            "location = /engine-only.txt { if ($http_content_type != \"application/x-www-form-urlencoded\") {"
            " return 404; } default_type text/plain; return 200 \"engine\"; }\n"
            "location = /engine-only.dwz { if ($http_content_type != \"application/x-www-form-urlencoded\") {"
            " return 404; } rewrite ^ /grandchild.dwz last; }\n"
            "location = /moved-child.dwz { return 302 /child.dwz; }\n"
            "location = /moved-engine-only.dwz { return 302 /engine-only.dwz; }\n");
    }
    std::unique_ptr<quenth::testpeers::TempDirectory> m_www;
    std::unique_ptr<quenth::testpeers::NginxFolderServer> m_server;
    std::string m_data;
};

// Both transfers bring the bytes curl brings, with the events in order; the loaders' data is the
// text; a 404 ends in the I/O error, the engine's stream after delivering the error page.
TEST_F(URLStreamHttpTest, BothTransfersDeliverTheBytesAndEventsInOrder) {
    QUENTH_START_PEER(m_server->Start());
    const std::string base = m_server->url("");
    const std::string curled = Curl(base + "/data.bin", m_www->Path(), false);
    ASSERT_EQ(curled, m_data);
    const std::string digest = Digest(curled);
    const Lines lines = RunStreamingMovie(CaseScript(base, "[\"s\", \"stream\", \"/data.bin\"],"
                                                           "[\"a\", \"av\", \"/data.bin\"],"
                                                           "[\"l\", \"loader\", \"/hello.txt\"],"
                                                           "[\"v\", \"avloader\", \"/hello.txt\"],"
                                                           "[\"s404\", \"stream\", \"/missing\"],"
                                                           "[\"a404\", \"av\", \"/missing\"]"),
                                          base + "/parent.dwz");
    EXPECT_EQ(lines, (Lines{"s open",
                            "s progress",
                            "s httpStatus 200",
                            "s complete " + digest,
                            "a open",
                            "a progress",
                            "a httpStatus 200",
                            "a complete " + digest,
                            "l open",
                            "l progress",
                            "l httpStatus 200",
                            "l complete hello world",
                            "v open",
                            "v progress",
                            "v httpStatus 200",
                            "v complete hello world",
                            "s404 httpStatus 404",
                            "s404 ioError 2032",
                            "a404 open",
                            "a404 progress",
                            "a404 httpStatus 404",
                            "a404 ioError 2032",
                            "done"}));
}

// The engine's stream sends the cookie, the custom header, the form content type and, for a
// POST, the body's length; the cookie header's rules hold at the setter, and a signed request
// (with a digest) is refused at load.
TEST_F(URLStreamHttpTest, TheEngineRequestCarriesCookieHeadersAndBody) {
    QUENTH_START_PEER(m_server->Start());
    const std::string base = m_server->url("");
    const Lines lines = RunStreamingMovie(
        "var refused: Array = [];\n"
        "var values: Array = [\"a\\r\\nb\", \"a\\r\\n\\r\\n\"];\n"
        "for (var k: int = 0; k < values.length; k++) {\n"
        "    var avs: zorvel.media.AVURLStream = new zorvel.media.AVURLStream();\n"
        "    try { avs.cookieHeader = values[k]; } catch (e) { refused.push(e.errorID); }\n"
        "}\n"
        "var signed: zorvel.net.URLRequest = new zorvel.net.URLRequest(\"/hello.txt\");\n"
        "signed.digest = \"00\";\n"
        "try { new zorvel.net.URLStream().load(signed); } catch (e) { refused.push(e.errorID); }\n"
        "try { new zorvel.media.AVURLStream().load(signed); } catch (e) { refused.push(e.errorID); }\n"
        "trace(\"refused\", refused.join(\",\"));\n" +
            CaseScript(base, "[\"get\", \"av\", \"/echo\", \"GET\", null, \"a=b\\r\\n\", \"seen\"],"
                             "[\"post\", \"av\", \"/echo\", \"POST\", \"hello\", \"c=d\"],"
                             "[\"none\", \"av\", \"/echo\", \"GET\", null, null]"),
        base + "/parent.dwz");
    EXPECT_EQ(lines, (Lines{"refused 2004,2004,2042,2042", "get open", "get progress", "get httpStatus 200",
                            "get complete a=b|application/x-www-form-urlencoded|GET|seen|", "post open",
                            "post progress", "post httpStatus 200",
                            "post complete c=d|application/x-www-form-urlencoded|POST||5", "none open", "none progress",
                            "none httpStatus 200", "none complete |application/x-www-form-urlencoded|GET||", "done"}));
}

// The engine's transfers of a movie run on the player's own media engine session, whose
// User-Agent names the player, not on the process's default session.
TEST_F(URLStreamHttpTest, EngineTransfersRunOnThePlayersMediaEngineSession) {
    QUENTH_START_PEER(m_server->Start());
    const std::string base = m_server->url("");
    const std::string agent = "MAC 2020,10,3,64; Velnor Kestrin/2.6";
    const Lines lines =
        RunStreamingMovie(CaseScript(base, "[\"a\", \"av\", \"/echo-agent\"], [\"v\", \"avloader\", \"/echo-agent\"]"),
                          base + "/parent.dwz");
    EXPECT_EQ(lines, (Lines{"a open", "a progress", "a httpStatus 200", "a complete " + agent, "v open", "v progress",
                            "v httpStatus 200", "v complete " + agent, "done"}));
}

// A redirect reports its response (status, address and the Set-Cookie header curl sees) before
// the player's check lets the body through. (The reader follows a redirect as libcurl resolved
// it, dot segments removed, so a ".." target is tested on the rule's table above.)
TEST_F(URLStreamHttpTest, RedirectsAreCheckedAndReportTheirResponse) {
    QUENTH_START_PEER(m_server->Start());
    const std::string base = m_server->url("");
    const std::string headers = Curl(base + "/cookie.txt", m_www->Path(), true);
    // The value the event carries is the one curl saw.
    const size_t cookie = headers.find("Set-Cookie: ");
    ASSERT_NE(cookie, std::string::npos) << headers;
    const std::string value = headers.substr(cookie + 12, headers.find("\r\n", cookie) - cookie - 12);
    EXPECT_EQ(value, "k=v; Path=/cookie.txt");
    // The session's header map keeps a cookie's name and value and drops its attributes (the
    // path keeps the cookie to that one file, so no other request here sends it).
    const std::string kept = value.substr(0, value.find(';') + 1);
    const Lines lines = RunStreamingMovie(
        CaseScript(base, "[\"r\", \"av\", \"/moved\"], [\"s\", \"stream\", \"/moved\"]"), base + "/parent.dwz");
    EXPECT_EQ(lines, (Lines{"r open", "r avHttpResponseStatus 200 /cookie.txt Set-Cookie=" + kept, "r progress",
                            "r httpStatus 200", "r complete " + Digest("cookie"), "s open", "s progress",
                            "s httpStatus 200", "s complete " + Digest("cookie"), "done"}));
}

// Content of another origin without a policy file that lets it in never reads the bytes, also
// when a same-origin address redirects there: both transfers end in securityError 2048 after
// the policy file said no.
TEST_F(URLStreamHttpTest, AnotherOriginIsRefusedByThePolicyFile) {
    QUENTH_START_PEER(m_server->Start());
    const std::string base = m_server->url("");
    const std::string cases = "[\"s\", \"stream\", \"/hello.txt\"], [\"a\", \"av\", \"/hello.txt\"]";
    EXPECT_EQ(RunStreamingMovie(CaseScript(base, cases), "http://other.invalid/parent.dwz"),
              (Lines{"s httpStatus 0", "s securityError 2048", "a httpStatus 0", "a securityError 2048", "done"}));
    // A same-origin address that redirects to another origin: the policy file there decides too.
    EXPECT_EQ(RunStreamingMovie(CaseScript(base, "[\"s\", \"stream\", \"/away\"], [\"a\", \"av\", \"/away\"]"),
                                base + "/parent.dwz"),
              (Lines{"s httpStatus 200", "s securityError 2048", "a open",
                     "a avHttpResponseStatus 200 " + m_server->url("/hello.txt").replace(0, 16, "http://localhost"),
                     "a httpStatus 200", "a securityError 2048", "done"}));
    EXPECT_EQ(RunStreamingMovie(CaseScript(base, cases), "http://trusted.invalid/parent.dwz"),
              (Lines{"s open", "s progress", "s httpStatus 200", "s complete " + Digest("hello world"), "a open",
                     "a progress", "a httpStatus 200", "a complete " + Digest("hello world"), "done"}));
}

// A stream closed while its rate-limited body arrives reports nothing more; the next load runs.
TEST_F(URLStreamHttpTest, AStreamClosedMidTransferStaysSilent) {
    QUENTH_START_PEER(m_server->Start());
    const std::string base = m_server->url("");
    const Lines lines = RunStreamingMovie(
        "import zorvel.events.Event;\n"
        "import zorvel.events.ProgressEvent;\n"
        "import zorvel.media.AVURLStream;\n"
        "import zorvel.net.URLStream;\n"
        "import zorvel.net.URLRequest;\n"
        "var kinds: Array = [\"av\", \"stream\", \"av\"];\n"
        "var at: int = 0;\n"
        "function next(): void {\n"
        "    if (at == kinds.length) { trace(\"done\"); return; }\n"
        "    var kind: String = kinds[at++];\n"
        "    var s: URLStream = kind == \"av\" ? new AVURLStream() : new URLStream();\n"
        "    var closed: Boolean = false;\n"
        "    var types: Array = [\"open\", \"httpStatus\", \"complete\", \"ioError\"];\n"
        "    for (var i: int = 0; i < types.length; i++)\n"
        "        s.addEventListener(types[i], function(e: Event): void { trace(kind, e.type, closed); });\n"
        "    s.addEventListener(\"progress\", function(e: ProgressEvent): void {\n"
        "        if (closed) { trace(kind, \"progress after close\"); return; }\n"
        "        closed = true;\n"
        "        s.close();\n"
        "        trace(kind, \"closed\", s.connected);\n"
        "        next();\n"
        "    });\n"
        "    s.load(new URLRequest(\"" +
            base +
            "/slow/data.bin\"));\n"
            "}\n"
            "next();\n",
        base + "/parent.dwz");
    EXPECT_EQ(lines, (Lines{"av open false", "av closed false", "stream open false", "stream closed false",
                            "av open false", "av closed false", "done"}));
}

// A player load on the engine's network: the bytes curl sees, a POST's method, form type and
// length, the custom header before them, and a 404 that ends as failed with its status.
TEST_F(URLStreamHttpTest, AnEngineURLStreamRequestRunsOnTheSession) {
    QUENTH_START_PEER(m_server->Start());
    struct Outcome {
        int32_t state;
        int32_t status;
        std::string bytes;
        int64_t length;
    };
    const auto load = [](const std::string& url, const std::string& headers, const std::string* post) {
        MediaEngineURLStream stream;
        Outcome outcome{MediaEngineURLStream::kRunning, 0, {}, -1};
        EXPECT_TRUE(stream.StartRequest(url, headers, post)) << url;
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (outcome.state == MediaEngineURLStream::kRunning && std::chrono::steady_clock::now() < limit) {
            const uint64_t seen = stream.reports();
            const std::vector<uint8_t> data = stream.TakeData();
            outcome.bytes.append(data.begin(), data.end());
            outcome.state = stream.state();
            // The reader's next report (data, the response, the end) wakes the wait.
            if (outcome.state == MediaEngineURLStream::kRunning) stream.WaitForActivity(seen, 1000);
        }
        outcome.status = stream.status();
        outcome.length = stream.contentLength();
        return outcome;
    };
    const Outcome file = load(m_server->url("/data.bin"), "", nullptr);
    EXPECT_EQ(file.state, MediaEngineURLStream::kCompleted);
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.length, static_cast<int64_t>(m_data.size()));
    EXPECT_EQ(file.bytes, Curl(m_server->url("/data.bin"), m_www->Path(), false));
    const std::string body = "hello";
    const Outcome post = load(m_server->url("/echo"), "Content-Type: text/plain\r\nX-Probe: seen", &body);
    EXPECT_EQ(post.state, MediaEngineURLStream::kCompleted);
    EXPECT_EQ(post.bytes, "|application/x-www-form-urlencoded|POST|seen|5");
    const Outcome missing = load(m_server->url("/missing"), "", nullptr);
    EXPECT_EQ(missing.state, MediaEngineURLStream::kFailed);
    EXPECT_EQ(missing.status, 404);
    // An address that does not parse starts nothing.
    MediaEngineURLStream bad;
    EXPECT_FALSE(bad.StartRequest("not a url", "", nullptr));
}

// AVLoader.load checks its arguments as the Loader does: a null request (2007), a signed one
// (2042), a context without a decoding policy (ArgumentError); a refused URL raises the player's
// error for its reason; cloneParams gives the context a
// plain object of its own.
TEST(AVLoaderScript, ArgumentsAreCheckedAndParametersCloned) {
    const Lines lines = RunStreamingMovie(
        "import zorvel.display.AVLoader;\n"
        "import zorvel.net.URLRequest;\n"
        "import zorvel.system.LoaderContext;\n"
        "var refused: Array = [];\n"
        "var av: AVLoader = new AVLoader();\n"
        "try { av.load(null); } catch (e) { refused.push(e.errorID); }\n"
        "var signed: URLRequest = new URLRequest(\"/x.dwz\");\n"
        "signed.digest = \"00\";\n"
        "try { av.load(signed); } catch (e) { refused.push(e.errorID); }\n"
        "var context: LoaderContext = new LoaderContext();\n"
        "context.imageDecodingPolicy = null;\n"
        "try { av.load(new URLRequest(\"/x.dwz\"), context); } catch (e) { refused.push(e is ArgumentError); }\n"
        // The player's reason: a blocked port is 2156.
        "try { av.load(new URLRequest(\"http://127.0.0.1:25/x.dwz\")); } catch (e) { refused.push(e.errorID); }\n"
        "trace(\"refused\", refused.join(\",\"), av.content, av.contentLoaderInfo != null);\n"
        "var withParams: LoaderContext = new LoaderContext();\n"
        "var params: Object = {a: \"1\"};\n"
        "withParams.parameters = params;\n"
        "AVLoader.cloneParams(withParams);\n"
        "trace(\"params\", withParams.parameters != params, withParams.parameters.a);\n"
        "trace(\"done\");\n",
        "http://www.example.test/parent.dwz");
    EXPECT_EQ(lines, (Lines{"refused 2007,2042,true,2156 null true", "params true 1", "done"}));
}

// A refused AVURLStream load raises the player's error for its reason before anything is sent.
TEST(AVURLStreamScript, ARefusedLoadRaisesThePlayersError) {
    const Lines lines =
        RunStreamingMovie("import zorvel.media.AVURLStream;\n"
                          "import zorvel.net.URLRequest;\n"
                          "var stream: AVURLStream = new AVURLStream();\n"
                          "try { stream.load(new URLRequest(\"http://127.0.0.1:25/x.m3u8\")); } catch (e) {\n"
                          "    trace(\"refused\", e is SecurityError, e.errorID, stream.connected);\n"
                          "}\n"
                          "trace(\"done\");\n",
                          "http://www.example.test/parent.dwz");
    EXPECT_EQ(lines, (Lines{"refused true 2156 false", "done"}));
}

std::string ScriptMovie(const std::string& source) {
    const std::vector<uint8_t> bytes = ScriptMovieBytes(source);
    return std::string(bytes.begin(), bytes.end());
}

// Plays the script as the first frame of a movie known by parentUrl, its code in that address's
// own context (or all code under callerUrl's when one is given), and delivers the loads of every kind until `ends`
// lines beginning with "end " came; answers the lines sorted (the loads of a movie end in any order).
Lines RunMovieInItsContext(const std::string& source, const std::string& parentUrl, size_t ends,
                           const std::string& callerUrl = "") {
    const std::vector<uint8_t> bytes = ScriptMovieBytes(source);
    Lines lines;
    size_t ended = 0;
    const auto sink = [&](const std::string& line) {
        // The child's Loader has no listener its code may be counted for: its failure is reported
        // as unhandled (or not yet), which the cases do not compare.
        if (line.rfind("Error #2044", 0) == 0) return;
        lines.push_back(line);
        if (line.rfind("end ", 0) == 0) ++ended;
    };
    PlayOnHost(bytes, callerUrl, parentUrl, sink, [&](PlayerZvmCore* core) {
        DeliverURLStreamNotices(core);
        // Waits a little for the loads' transfers to report.
        DeliverLoaderNotices(core, 5);
        return ended < ends;
    });
    if (ended != ends)
        for (const std::string& line : lines) ADD_FAILURE() << line;
    std::sort(lines.begin(), lines.end());
    return lines;
}

// An AVLoader brings the bytes curl brings with the Loader's events. The movie a redirect on the
// engine's network brought runs in a context marked for that network: its URLStream and its
// Loader load through the engine too (what only the engine's requests are given arrives), while
// the same movie loaded without that redirect, or by a Loader, loads on the player's fetch. (The
// engine's reader follows a redirect as libcurl resolved it, dot segments removed, escaped ones
// too: the ".." rule runs on the table above.)
TEST_F(URLStreamHttpTest, AnAVLoadersRedirectedContentLoadsOnTheEngine) {
    QUENTH_START_PEER(m_server->Start());
    const std::string base = m_server->url("");
    const std::string child =
        ScriptMovie("import zorvel.display.Loader;\n"
                    "import zorvel.net.URLStream;\n"
                    "import zorvel.net.URLRequest;\n"
                    "import zorvel.utils.ByteArray;\n"
                    "trace(\"child frame 1\");\n"
                    "var s: URLStream = new URLStream();\n"
                    "s.addEventListener(\"complete\", function(e): void {\n"
                    "    var b: ByteArray = new ByteArray(); s.readBytes(b, 0, s.bytesAvailable);\n"
                    "    trace(\"end child stream\", b.toString()); });\n"
                    "s.addEventListener(\"ioError\", function(e): void { trace(\"end child stream ioError\", "
                    "e.errorID); });\n"
                    "s.load(new URLRequest(\"" +
                    base +
                    "/engine-only.txt\"));\n"
                    "var l: Loader = new Loader();\n"
                    "l.load(new URLRequest(\"" +
                    base + "/engine-only.dwz\"));\n");
    WriteFile(m_www->Path() / "child.dwz", child);
    WriteFile(m_www->Path() / "grandchild.dwz", ScriptMovie("trace(\"end grandchild frame 1\");\n"));
    ASSERT_EQ(Curl(base + "/child.dwz", m_www->Path(), false), child);
    const auto parent = [&base](const char* kind, const char* path) {
        return "import zorvel.display.AVLoader;\n"
               "import zorvel.display.Loader;\n"
               "import zorvel.net.URLRequest;\n"
               "import zorvel.utils.ByteArray;\n" +
               std::string(kScriptDigest) + "var loader: Loader = " + std::string(kind) +
               " == \"av\" ? new AVLoader() : new Loader();\n"
               "var info = loader.contentLoaderInfo;\n"
               "info.addEventListener(\"open\", function(e): void { trace(\"parent open\"); });\n"
               "info.addEventListener(\"httpStatus\", function(e): void { trace(\"parent httpStatus\", e.status); "
               "});\n"
               "info.addEventListener(\"complete\", function(e): void {\n"
               "    trace(\"end parent complete\", digest(info.bytes)); });\n"
               "info.addEventListener(\"ioError\", function(e): void { trace(\"end parent ioError\", e.errorID); });\n"
               "loader.load(new URLRequest(\"" +
               base + path + "\"));\n";
    };
    const std::string loaded = "end parent complete " + Digest(child);
    EXPECT_EQ(RunMovieInItsContext(parent("\"av\"", "/moved-child.dwz"), base + "/parent.dwz", 3),
              (Lines{"child frame 1", "end child stream engine", "end grandchild frame 1", loaded,
                     "parent httpStatus 200", "parent open"}));
    for (const auto& [kind, path] : {std::pair{"\"loader\"", "/moved-child.dwz"}, std::pair{"\"av\"", "/child.dwz"}}) {
        EXPECT_EQ(
            RunMovieInItsContext(parent(kind, path), base + "/parent.dwz", 2),
            (Lines{"child frame 1", "end child stream ioError 2032", loaded, "parent httpStatus 200", "parent open"}))
            << kind << " " << path;
    }
}

// An AVLoader's permission check is the Loader's: a request with a custom header that the
// target's policy file does not allow ends in securityError 2170 before anything is sent; with
// checkPolicyFile the engine's transfer starts once the policy file answered, whether it let the
// caller read the content or not.
TEST_F(URLStreamHttpTest, AnAVLoadersChecksAreTheLoaders) {
    QUENTH_START_PEER(m_server->Start());
    const std::string base = m_server->url("");
    const std::string child = ScriptMovie("trace(\"child frame 1\");\n");
    WriteFile(m_www->Path() / "child.dwz", child);
    const auto script = [&base](bool header, bool policy) {
        return std::string("import zorvel.display.AVLoader;\n"
                           "import zorvel.net.URLRequest;\n"
                           "import zorvel.net.URLRequestHeader;\n"
                           "import zorvel.system.LoaderContext;\n"
                           "var loader: AVLoader = new AVLoader();\n"
                           "var info = loader.contentLoaderInfo;\n"
                           "info.addEventListener(\"complete\", function(e): void {\n"
                           "    var bytes = info.bytes;\n"
                           "    trace(\"end complete\", bytes != null ? bytes.length : \"refused\"); });\n"
                           "info.addEventListener(\"ioError\", function(e): void { trace(\"end ioError\", e.errorID); "
                           "});\n"
                           "info.addEventListener(\"securityError\", function(e): void {\n"
                           "    trace(\"end securityError\", e.errorID); });\n"
                           "var request: URLRequest = new URLRequest(\"") +
               base + "/child.dwz\");\n" +
               (header ? "request.requestHeaders = [new URLRequestHeader(\"X-Probe\", \"1\")];\n" : "") +
               "loader.load(request, new LoaderContext(" + (policy ? "true" : "false") + "));\n";
    };
    const std::string size = std::to_string(child.size());
    EXPECT_EQ(RunMovieInItsContext(script(true, false), "", 1, "http://trusted.invalid/parent.dwz"),
              (Lines{"end securityError 2170"}));
    EXPECT_EQ(RunMovieInItsContext(script(false, true), "", 1, "http://trusted.invalid/parent.dwz"),
              (Lines{"child frame 1", "end complete " + size}));
    // Another origin without the policy file's leave reads no byte of it (2121).
    EXPECT_EQ(RunMovieInItsContext(script(false, true), "", 2, "http://other.invalid/parent.dwz"),
              (Lines{"child frame 1", "end complete refused", "end securityError 2121"}));
}

// A movie load into a level for a requestor whose context is marked for the engine's network
// runs on the engine: the level gets what only the engine's requests are given (curl's bytes of
// it), also through a redirect, whose address the level then hides; an unmarked requestor's
// load of the same address gets the 404.
TEST_F(URLStreamHttpTest, AMarkedRequestorsMovieLoadRunsOnTheEngine) {
    QUENTH_START_PEER(m_server->Start());
    const std::string base = m_server->url("");
    const std::string grandchild = ScriptMovie("trace(\"grandchild frame 1\");\n");
    WriteFile(m_www->Path() / "grandchild.dwz", grandchild);
    WriteFile(m_www->Path() / "child.dwz", grandchild);
    ASSERT_EQ(Curl(base + "/grandchild.dwz", m_www->Path(), false), grandchild);
    // The player's movie loader and the engine's file streams.
    InstallScriptHostHooks();
    struct Outcome {
        bool loaded;
        std::string url;
        bool hidden;
        std::string bytes;
    };
    const auto load = [&base](const char* path, bool marked) {
        CorePlayer player;
        DisplayList display(&player);
        player.displayList = &display;
        SecurityContext requestor;
        requestor.url = base + "/parent.dwz";
        requestor.useEngineNetwork = marked;
        auto* request = new URLRequest();
        request->url = base + path;
        request->hasTarget = true;
        request->target = "_level1";
        player.GetURL(request, 0, 0, &requestor);
        request->Release();
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (player.MovieLoadsPending() && std::chrono::steady_clock::now() < limit) player.StepMovieLoads(20);
        EXPECT_FALSE(player.MovieLoadsPending()) << path;
        Outcome outcome{false, {}, false, {}};
        if (ScriptPlayer* movie = player.FindLevel(1)) {
            outcome.loaded = movie->HeaderRead();
            outcome.url = movie->URL();
            outcome.hidden = movie->hidesUrl;
            outcome.bytes.assign(reinterpret_cast<const char*>(movie->ScriptData()),
                                 static_cast<size_t>(movie->ScriptLength()));
        }
        player.UnloadLevel(1);
        player.ReleaseMovieLoads();
        player.displayList = nullptr;
        return outcome;
    };
    const Outcome direct = load("/engine-only.dwz", true);
    EXPECT_TRUE(direct.loaded);
    EXPECT_EQ(direct.url, base + "/engine-only.dwz");
    EXPECT_FALSE(direct.hidden);
    EXPECT_EQ(direct.bytes, grandchild);
    const Outcome moved = load("/moved-engine-only.dwz", true);
    EXPECT_TRUE(moved.loaded);
    EXPECT_EQ(moved.url, base + "/engine-only.dwz");
    EXPECT_TRUE(moved.hidden);
    EXPECT_FALSE(load("/engine-only.dwz", false).loaded);
}

// A signer made by openssl: its self-signed certificate (PEM and DER) and messages it signs.
class TestSigner {
public:
    TestSigner(const fs::path& folder, const std::string& name) : m_folder(folder), m_name(name) {
        Run({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", Path("key.pem"), "-out",
             Path("cert.pem"), "-days", "2", "-subj", "/CN=" + name, "-addext", "keyUsage=digitalSignature", "-addext",
             "extendedKeyUsage=emailProtection,codeSigning"});
        Run({"/usr/bin/openssl", "x509", "-in", Path("cert.pem"), "-outform", "DER", "-out", Path("cert.der")});
    }
    // The content in a signed container (DER, the content inside).
    std::string Sign(const std::string& content) {
        WriteFile(Path("content"), content);
        Run({"/usr/bin/openssl", "smime", "-sign", "-binary", "-nodetach", "-in", Path("content"), "-signer",
             Path("cert.pem"), "-inkey", Path("key.pem"), "-outform", "DER", "-out", Path("signed")});
        return ReadFile(Path("signed"));
    }
    std::string Path(const std::string& file) const { return (m_folder / (m_name + "-" + file)).string(); }

private:
    static void Run(const std::vector<std::string>& command) {
        const auto run = quenth::testpeers::RunProgram(command, 60s);
        ASSERT_EQ(run.exit_code, 0) << run.Describe();
    }
    fs::path m_folder;
    std::string m_name;
};

std::string Sha256Text(const std::string& bytes) {
    uint8_t digest[kSha256DigestBytes];
    Sha256Hash(bytes.data(), static_cast<uint32_t>(bytes.size()), digest);
    static const char* const kHex = "0123456789abcdef";
    std::string text;
    for (const uint8_t b : digest) text += {kHex[b >> 4], kHex[b & 15]};
    return text;
}

// What the trusted signer's certificate is, for the verifier the program would install.
std::string& TrustedCertificate() {
    static std::string path;
    return path;
}

class CacheHost final : public CrossDomainCacheHost {
public:
    CoreFileSystem& fileSystem() override { return m_files; }
    const AdminSettings& adminSettings() override { return m_admin; }
    bool UserCacheSizeKB(int64_t*) override { return false; }
    double Now() override { return 1700000000000.0; }

private:
    OSXFileSystem m_files;
    AdminSettings m_admin;
};

// A signed library loads only when its container verifies against the trusted certificate and its
// payload has the digest asked for; the payload is what script reads. A verified container goes
// to the player's cache, from which a later load of the same digest is served without a transfer.
TEST_F(URLStreamHttpTest, SignedLibrariesAreVerifiedAndThenServedFromTheCache) {
    QUENTH_START_PEER(m_server->Start());
    const std::string payload = "the library's own bytes";
    TestSigner trusted(m_www->Path(), "trusted");
    TestSigner other(m_www->Path(), "other");
    WriteFile(m_www->Path() / "signed.p7", trusted.Sign(payload));
    WriteFile(m_www->Path() / "other.p7", other.Sign(payload));
    TrustedCertificate() = trusted.Path("cert.der");
    SetSignedMessageVerifier([](const uint8_t* message, size_t length, std::vector<uint8_t>* content) {
        return VerifyMessage(message, length, content, TrustedCertificate());
    });
    quenth::testpeers::TempDirectory home("urlstream-cache");
    OSXFileSystem::SetRootForTesting(home.Path().string());
    CacheHost host;
    CrossDomainCache cache(host);
    SignedLibraryCache() = &cache;
    const std::string good = Sha256Text(payload);
    const std::string base = m_server->url("");
    const Lines lines = RunStreamingMovie("import zorvel.events.Event;\n"
                                          "import zorvel.events.IOErrorEvent;\n"
                                          "import zorvel.media.AVURLStream;\n"
                                          "import zorvel.net.URLRequest;\n"
                                          "import zorvel.utils.ByteArray;\n"
                                          "var cases: Array = [[\"other\", \"/other.p7\", \"" +
                                              good +
                                              "\"],\n"
                                              "    [\"wrong\", \"/signed.p7\", \"" +
                                              Sha256Text("something else") +
                                              "\"],\n"
                                              "    [\"plain\", \"/hello.txt\", \"" +
                                              Sha256Text("hello world") +
                                              "\"],\n"
                                              "    [\"signed\", \"/signed.p7\", \"" +
                                              good +
                                              "\"],\n"
                                              "    [\"cached\", \"/gone.p7\", \"" +
                                              good +
                                              "\"]];\n"
                                              "var at: int = 0;\n"
                                              "function next(): void {\n"
                                              "    if (at == cases.length) { trace(\"done\"); return; }\n"
                                              "    var c: Array = cases[at++];\n"
                                              "    var request: URLRequest = new URLRequest(\"" +
                                              base +
                                              "\" + c[1]);\n"
                                              "    request.digest = c[2];\n"
                                              "    var s: AVURLStream = new AVURLStream();\n"
                                              "    var ended: Function = function(e: Event): void {\n"
                                              "        var text: String = e.type;\n"
                                              "        if (e is IOErrorEvent) text += \" \" + e.errorID;\n"
                                              "        if (e.type == \"complete\") {\n"
                                              "            var b: ByteArray = new ByteArray();\n"
                                              "            s.readBytes(b, 0, s.bytesAvailable);\n"
                                              "            text += \" \" + b.toString();\n"
                                              "        }\n"
                                              "        trace(c[0], text);\n"
                                              "        next();\n"
                                              "    };\n"
                                              "    s.addEventListener(\"complete\", ended);\n"
                                              "    s.addEventListener(\"ioError\", ended);\n"
                                              "    s.addEventListener(\"securityError\", ended);\n"
                                              "    s.load(request);\n"
                                              "}\n"
                                              "next();\n",
                                          base + "/parent.dwz");
    SignedLibraryCache() = nullptr;
    SetSignedMessageVerifier(nullptr);
    OSXFileSystem::SetRootForTesting("");
    // The other signer's container is refused before the trusted one is cached: the cache answers
    // by digest alone.
    EXPECT_EQ(lines, (Lines{"other ioError 2046", "wrong ioError 2034", "plain ioError 2046",
                            "signed complete " + payload, "cached complete " + payload, "done"}));
}

}  // namespace
