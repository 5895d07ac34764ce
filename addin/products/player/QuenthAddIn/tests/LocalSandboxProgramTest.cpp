// The program holds a local movie to its sandbox unless it runs from a bundle that carries its own
// movie: a local movie without the use-network attribute cannot reach nginx on loopback (nginx
// never sees its request), one with the attribute reads the server's text, and in a bundle with
// a built-in movie the same movie without the attribute is trusted and reads it too.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DocumentMovie.h"
#include "ProgramRun.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"
#include "zsc/codegen/ScriptCompiler.h"

namespace {

namespace fs = std::filesystem;
using namespace addinrun;
using namespace std::chrono_literals;
using quenth::testpeers::RunProgram;

// Generous for a loaded machine; the movie quits as soon as its load ended.
constexpr auto kRunLimit = 300s;
constexpr const char kUntilQuit[] = "600";
constexpr int32_t kStageSize = 40;
constexpr int32_t kVersion = 26;

// On its first frame it loads @URL@ and traces "loaded <text>" or "refused <how>", then quits.
const char* kMovie = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.net.URLLoader;
import zorvel.net.URLRequest;
import zorvel.system.fscommand;
public class Main extends Sprite {
    private var loader: URLLoader = new URLLoader();
    public function Main() {
        super();
        addEventListener(Event.ENTER_FRAME, start);
    }
    private function start(e: Event): void {
        removeEventListener(Event.ENTER_FRAME, start);
        trace("loading");
        loader.addEventListener("complete", function(e: Event): void { end("loaded " + loader.data); });
        loader.addEventListener("ioError", function(e: Event): void { end("refused ioError " + e["errorID"]); });
        loader.addEventListener("securityError", function(e: Event): void {
            end("refused securityError " + e["errorID"]);
        });
        try {
            loader.load(new URLRequest("@URL@"));
        } catch (e: Error) {
            end("refused thrown " + e.errorID);
        }
    }
    private function end(line: String): void {
        trace(line);
        fscommand("quit");
    }
}
}
)";

bool WriteMovie(const std::string& url, uint32_t attributes, const fs::path& path, std::string* error) {
    std::string source = kMovie;
    source.replace(source.find("@URL@"), 5, url);
    const CompileResult compiled = compileSources({{"main.zs", source}});
    if (compiled.abc.empty()) {
        *error = compiled.errorText();
        return false;
    }
    const std::vector<uint8_t> bytes = DocumentMovie(compiled.abc, kVersion, kStageSize, kStageSize, 30, attributes);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

TEST(AddinLocalSandbox, ALocalMovieReachesALoopbackServerOnlyWithTheNetworkAttributeOrInItsBundle) {
    quenth::testpeers::TempDirectory folder("addin-local-sandbox");
    const fs::path www = folder.Path() / "www";
    fs::create_directories(www);
    std::ofstream(www / "hello.txt") << "reached";
    // Local content with network access reads a server's data only as its policy allows.
    std::ofstream(www / "crossdomain.xml")
        << "<?xml version=\"1.0\"?>\n<cross-domain-policy><allow-access-from domain=\"*\"/></cross-domain-policy>\n";
    const fs::path requests = folder.Path() / "requests.log";
    quenth::testpeers::NginxFolderServer server("addin-sandbox", www,
                                                "types { text/x-cross-domain-policy xml; text/plain txt; }\n"
                                                "access_log \"" +
                                                    requests.string() + "\" paths;\n",
                                                "log_format paths '$request_uri';\n");
    QUENTH_START_PEER(server.Start());
    addinrun::UseOwnHome(folder.Path());

    // A bundle of its own with a built-in movie: the program is a hard link, so that it finds
    // this bundle's resources.
    const fs::path bundle = folder.Path() / "Test.app" / "Contents";
    fs::create_directories(bundle / "MacOS");
    fs::create_directories(bundle / "Resources");
    const fs::path bundled = bundle / "MacOS" / "velnorquenthaddin";
    std::error_code failed;
    fs::create_hard_link(Program(), bundled, failed);
    if (failed) fs::copy_file(Program(), bundled);
    fs::copy_file(std::string(ADDIN_TEST_DATA) + "/quit.dwz", bundle / "Resources" / "movie.dwz");

    struct Case {
        const char* name;
        uint32_t attributes;
        bool inBundle;
        bool reaches;
    };
    const std::vector<Case> cases = {
        {"local with file", 0, false, false},
        {"local with network", kDwzAttrUseNetwork, false, true},
        {"trusted in its bundle", 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path movie = folder.Path() / (std::string(c.name) + ".dwz");
        std::string error;
        ASSERT_TRUE(
            WriteMovie(server.url("/hello.txt?" + std::to_string(&c - cases.data())), c.attributes, movie, &error))
            << error;
        const std::string program = c.inBundle ? bundled.string() : Program();
        const auto run = RunProgram(
            {program, "--frames", (folder.Path() / "frames").string(), "--seconds", kUntilQuit, movie.string()},
            kRunLimit);
        ASSERT_EQ(run.exit_code, 0) << run.Describe();
        const std::string asked = "/hello.txt?" + std::to_string(&c - cases.data()) + "\n";
        if (c.reaches) {
            EXPECT_NE(run.output.find("loaded reached\n"), std::string::npos) << run.Describe();
            EXPECT_NE(FileText(requests).find(asked), std::string::npos) << FileText(requests);
        } else {
            EXPECT_NE(run.output.find("refused "), std::string::npos) << run.Describe();
            EXPECT_EQ(run.output.find("loaded"), std::string::npos) << run.Describe();
            EXPECT_EQ(FileText(requests).find(asked), std::string::npos) << FileText(requests);
        }
    }
}

}  // namespace
