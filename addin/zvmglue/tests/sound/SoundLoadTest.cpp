// Sounds loaded over HTTP from nginx on a free loopback port, by code of the server's own domain,
// of a domain its policy file lets in and of one it does not: who may read the data (id3,
// extract), what url and isURLInaccessible tell after redirects, and requests that send a body
// or headers, which only the target's policy lets through.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContextTable.h"
#include "platform/osx/sound/testing/NullDeviceGlobals.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/tempdirectory.h"
#include "vm/memory/GC.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/sound/SoundStream.h"

namespace {

using Lines = std::vector<std::string>;

constexpr char kTrustedCaller[] = "http://trusted.invalid/parent.dwz";
constexpr char kStrangerCaller[] = "http://other.invalid/parent.dwz";

// Loads each row in turn ([name, url, checkPolicyFile, method, data, header name, header value]) and
// traces what the loading code may see of it once complete, or the event that ended it.
const char* const kLoadRows = R"(
import zorvel.media.Sound;
import zorvel.media.SoundChannel;
import zorvel.media.SoundLoaderContext;
import zorvel.media.SoundMixer;
import zorvel.net.URLRequest;
import zorvel.net.URLRequestHeader;
import zorvel.utils.ByteArray;
import zorvel.events.Event;
import zorvel.events.IOErrorEvent;
import zorvel.events.SecurityErrorEvent;
var next: int = 0;
function report(name: String, sound: Sound): void {
    var tags: String;
    try { tags = sound.id3.songName; } catch (e: SecurityError) { tags = 'id3 ' + e.errorID; }
    var frames: String;
    try { frames = String(sound.extract(new ByteArray(), 10)); } catch (e: SecurityError) { frames = 'extract ' + e.errorID; }
    // What the mixer plays of it is as much the data.
    var channel: SoundChannel = sound.play();
    var spectrum: String = 'spectrum';
    try { SoundMixer.computeSpectrum(new ByteArray()); } catch (e: SecurityError) { spectrum += ' ' + e.errorID; }
    channel.stop();
    trace(name, sound.url, sound.isURLInaccessible, tags, frames, spectrum);
}
function start(): void {
    if (next == rows.length) { trace('done'); return; }
    var row: Array = rows[next++];
    var sound: Sound = new Sound();
    sound.addEventListener('complete', function(e: Event): void { report(row[0], sound); start(); });
    sound.addEventListener('ioError', function(e: IOErrorEvent): void { trace(row[0], 'ioError', e.errorID); start(); });
    sound.addEventListener('securityError', function(e: SecurityErrorEvent): void {
        trace(row[0], 'securityError', e.errorID, e.text.indexOf(row[1]) > 0); start();
    });
    var request: URLRequest = new URLRequest(row[1]);
    if (row.length > 3) {
        request.method = row[3];
        request.data = row[4];
        if (row[5] != null) request.requestHeaders = [new URLRequestHeader(row[5], row[6])];
    }
    try {
        sound.load(request, new SoundLoaderContext(1000, row[2]));
    } catch (e: Error) {
        trace(row[0], 'load', e.errorID);
        start();
    }
}
)";

class SoundLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_www = std::make_unique<quenth::testpeers::TempDirectory>("sound-load-www");
        std::filesystem::copy_file(std::string(ZVMGLUE_SOUND_DATA) + "/tagged_tone.mp3", m_www->Path() / "tone.mp3");
        std::ofstream(m_www->Path() / "crossdomain.xml")
            << "<cross-domain-policy><allow-access-from domain=\"trusted.invalid\"/>"
               "<allow-http-request-headers-from domain=\"trusted.invalid\" headers=\"X-Probe\"/>"
               "</cross-domain-policy>";
        m_server = std::make_unique<quenth::testpeers::NginxFolderServer>(
            "nginx-sound-load", m_www->Path(),
            "location = /moved.mp3 { return 302 /tone.mp3; }\n"
            // What a request sent comes back in the query of the sound it is sent on to.
            "proxy_temp_path " +
                (m_www->Path() / "proxy").string() +
                ";\n"
                "location = /form.mp3 { proxy_pass http://127.0.0.1:$server_port/echo;"
                " proxy_set_header X-Body $request_body; proxy_set_header X-Method $request_method; }\n"
                "location = /echo { return 302 /tone.mp3?m=$http_x_method&b=$http_x_body&p=$http_x_probe; }\n"
                "location = /crossdomain.xml { default_type text/x-cross-domain-policy; }\n");
    }

    // The rows' script run by code of callerUrl (a context of the player's own table, so that
    // its checks ask the player and the policy files), until it traces "done".
    Lines Run(const std::string& rows, const std::string& callerUrl) {
        auto globals = std::make_unique<macsoundtesting::NullDeviceGlobals>("");
        ScriptRunOptions options;
        options.remote = true;
        options.collectBetween = false;
        options.before = [&](PlayerZvmCore* core) {
            SecurityContext* caller = core->player()->SecurityContexts().CreateContext(
                callerUrl, 10, true, SecurityContextTable::kNetworkDefault, nullptr);
            ASSERT_NE(caller, nullptr);
            core->SetContentSecurityContext(caller);
        };
        options.after = [&](PlayerZvmCore* core) {
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            auto done = [] { return !CurrentLines().empty() && CurrentLines().back() == "done"; };
            while (!done() && std::chrono::steady_clock::now() < limit) DeliverSoundStreamNotices(core, 100);
            EXPECT_EQ(DeliverSoundStreamNotices(core, 0), 0);
            core->player()->ReleasePolicyFiles();
            globals->ShutDownMixer();
        };
        const ScriptRun run =
            RunPrograms({std::string(kLoadRows) + "var rows: Array = " + rows + ";\nstart();\n"}, options);
        EXPECT_TRUE(run.booted);
        EXPECT_EQ(run.uncaught, 0);
        return run.lines;
    }

    std::string Url(const std::string& path) const { return m_server->url(path); }
    std::string Root() const { return m_server->url("/"); }

    std::unique_ptr<quenth::testpeers::TempDirectory> m_www;
    std::unique_ptr<quenth::testpeers::NginxFolderServer> m_server;
};

// Code of another domain reads the data only once the server's policy file, read first because
// the load asked for it, lets that domain in; until then it sees only the host's root.
TEST_F(SoundLoadTest, OnlyCodeThePolicyLetsInReadsTheDataAndItsAddress) {
    QUENTH_START_PEER(m_server->Start());
    const std::string tone = Url("/tone.mp3");
    const std::string rows = "[['plain', '" + tone + "', false], ['policy', '" + tone + "', true], ['moved', '" +
                             Url("/moved.mp3") + "', true]]";
    struct Case {
        const char* caller;
        Lines expected;
    };
    const std::string refused = " true id3 2122 extract 2122 spectrum 2122";
    const Case cases[] = {
        {kTrustedCaller,
         {"plain " + Root() + refused, "policy " + tone + " false Tone Test 10 spectrum",
          "moved " + tone + " false Tone Test 10 spectrum", "done"}},
        {kStrangerCaller,
         {"plain " + Root() + refused, "policy " + Root() + " true id3 2123 extract 2123 spectrum 2123",
          "moved " + Root() + " true id3 2123 extract 2123 spectrum 2123", "done"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(rows, c.caller), c.expected) << c.caller;
    // The server's own code reads everything, and sees where a redirect ended.
    EXPECT_EQ(Run(rows, Url("/parent.dwz")), (Lines{"plain " + tone + " false Tone Test 10 spectrum",
                                                    "policy " + tone + " false Tone Test 10 spectrum",
                                                    "moved " + tone + " false Tone Test 10 spectrum", "done"}));
}

// A POST and request headers reach the server only where its policy lets the caller send them;
// the server's echo comes back in the address the sound ended at. A header script may never send
// is refused at once.
TEST_F(SoundLoadTest, BodiesAndHeadersGoOnlyWhereThePolicyAllows) {
    QUENTH_START_PEER(m_server->Start());
    const std::string form = Url("/form.mp3");
    const std::string tone = Url("/tone.mp3");
    const std::string rows = "[['post', '" + form + "', false, 'POST', 'a=1', 'X-Probe', 'yes'], ['other header', '" +
                             tone + "', false, 'GET', null, 'X-Other', 'no'], ['get', '" + tone +
                             "?q=2', false, 'GET', 'v=3', null, null], ['host header', '" + tone +
                             "', false, 'GET', null, 'Host', 'x']]";
    EXPECT_EQ(Run(rows, kTrustedCaller),
              (Lines{"post " + tone + "?m=POST&b=a=1&p=yes false Tone Test 10 spectrum",
                     "other header securityError 2170 true", "get " + tone + "?q=2 false Tone Test 10 spectrum",
                     "host header load 2096", "done"}));
    EXPECT_EQ(Run(rows, kStrangerCaller),
              (Lines{"post securityError 2049 true", "other header securityError 2170 true",
                     // The policy file is known by now.
                     "get " + Root() + " true id3 2123 extract 2123 spectrum 2123", "host header load 2096", "done"}));
}

}  // namespace

// A loading sound that no script variable holds (its listener a plain function, its variable a
// local one, its last counted reference dropped) is kept by its load through collections and
// hears the load complete.
TEST_F(SoundLoadTest, ALoadingSoundOutlivesTheScriptsLastReference) {
    QUENTH_START_PEER(m_server->Start());
    const std::string script = "import zorvel.media.Sound;\n"
                               "import zorvel.net.URLRequest;\n"
                               "import zorvel.events.Event;\n"
                               "function onComplete(e: Event): void {\n"
                               "    trace('complete', Sound(e.target).bytesLoaded > 0);\n"
                               "}\n"
                               "function start(): void {\n"
                               "    var sound: Sound = new Sound();\n"
                               // Counted once and let go, so that the zero-count reap looks at it.
                               "    var held: Array = [sound];\n"
                               "    held.length = 0;\n"
                               "    sound.addEventListener('complete', onComplete);\n"
                               "    sound.load(new URLRequest('" +
                               Url("/tone.mp3") +
                               "'));\n"
                               "}\n"
                               "start();\n";
    auto globals = std::make_unique<macsoundtesting::NullDeviceGlobals>("");
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.before = [&](PlayerZvmCore* core) {
        SecurityContext* caller = core->player()->SecurityContexts().CreateContext(
            Url("/parent.dwz"), 10, true, SecurityContextTable::kNetworkDefault, nullptr);
        ASSERT_NE(caller, nullptr);
        core->SetContentSecurityContext(caller);
    };
    options.after = [&](PlayerZvmCore* core) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int32_t running = 1;
        while (running > 0 && std::chrono::steady_clock::now() < limit) {
            for (int i = 0; i < 3; ++i) core->gc()->collect(false, true);
            running = DeliverSoundStreamNotices(core, 100);
        }
        globals->ShutDownMixer();
    };
    const ScriptRun run = RunPrograms({script}, options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"complete true"}));
}
