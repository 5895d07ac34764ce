// A local movie loads the files beside it as its sandbox allows: text through URLLoader, a PNG
// and a movie through Loader, an MP3 through Sound, by a relative path or by a file: URL. A file
// that is not there fails with the reason in the error event's text and on standard error. A
// sound played as soon as its load began is heard on a private PulseAudio daemon's sink.
#include <gtest/gtest.h>

#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DocumentMovie.h"
#include "ProgramRun.h"
#include "audiodevices/testing/PulseDaemon.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"
#include "testpeers/waitfor.h"
#include "zsc/codegen/ScriptCompiler.h"

namespace {

namespace fs = std::filesystem;
using namespace addinrun;
using namespace std::chrono_literals;
using quenth::testpeers::RunProgram;

constexpr auto kRunLimit = 300s;
constexpr const char kUntilQuit[] = "600";
constexpr int32_t kVersion = 26;

// Runs the loads of @STEPS@ ([kind, url] pairs) one after the other, tracing each outcome, then
// quits.
const char* kLoadsMovie = R"(
package {
import zorvel.display.Loader;
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.media.Sound;
import zorvel.net.URLLoader;
import zorvel.net.URLRequest;
import zorvel.system.fscommand;
public class Main extends Sprite {
    private var steps: Array;
    public function Main() {
        super();
        addEventListener(Event.ENTER_FRAME, start);
    }
    private function start(e: Event): void {
        removeEventListener(Event.ENTER_FRAME, start);
        steps = [@STEPS@];
        next();
    }
    private function next(): void {
        if (steps.length == 0) {
            trace("done");
            fscommand("quit");
            return;
        }
        var step: Array = steps.shift();
        var kind: String = step[0];
        var url: String = step[1];
        var failed: Function = function(e: Event): void {
            trace(kind + " " + url + " failed: " + e["text"]);
            next();
        };
        try {
            if (kind == "text") {
                var text: URLLoader = new URLLoader();
                text.addEventListener("complete", function(e: Event): void {
                    trace(kind + " " + url + " " + text.data);
                    next();
                });
                text.addEventListener("ioError", failed);
                text.load(new URLRequest(url));
            } else if (kind == "loader") {
                var loader: Loader = new Loader();
                loader.contentLoaderInfo.addEventListener("complete", function(e: Event): void {
                    trace(kind + " " + url + " " + loader.contentLoaderInfo.width + "x" + loader.contentLoaderInfo.height);
                    next();
                });
                loader.contentLoaderInfo.addEventListener("ioError", failed);
                loader.load(new URLRequest(url));
            } else {
                var sound: Sound = new Sound();
                sound.addEventListener("complete", function(e: Event): void {
                    trace(kind + " " + url + " " + (sound.length > 900 ? "whole" : "short " + sound.length));
                    next();
                });
                sound.addEventListener("ioError", failed);
                sound.load(new URLRequest(url));
            }
        } catch (error: Error) {
            trace(kind + " " + url + " thrown " + error.errorID);
            next();
        }
    }
}
}
)";

const char* kChildMovie = R"(
package {
import zorvel.display.Sprite;
public class Main extends Sprite {
    public function Main() { super(); }
}
}
)";

bool WriteMovie(const std::string& source, int32_t width, int32_t height, const fs::path& path, std::string* error) {
    const CompileResult compiled = compileSources({{"main.zs", source}});
    if (compiled.abc.empty()) {
        *error = compiled.errorText();
        return false;
    }
    const std::vector<uint8_t> bytes = DocumentMovie(compiled.abc, kVersion, width, height, 30);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

bool WritePng(const fs::path& path, int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.2, 0.4, 0.8);
    cairo_paint(cr);
    cairo_destroy(cr);
    const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
}

// Two seconds of a tone as MP3, made by ffmpeg.
bool WriteMp3(const fs::path& path, int hz = 440) {
    const auto run = RunProgram({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                 "sine=frequency=" + std::to_string(hz) + ":duration=2:sample_rate=44100", "-c:a",
                                 "libmp3lame", "-b:a", "64k", "-y", path.string()},
                                60s);
    return run.exit_code == 0 && fs::exists(path);
}

TEST(AddinLocalLoads, ALocalMovieLoadsTheFilesBesideItAndSaysWhyAMissingOneFails) {
    quenth::testpeers::TempDirectory folder("addin-local-loads");
    const fs::path dir = folder.Path() / "movie folder";
    fs::create_directories(dir);
    std::ofstream(dir / "hello.txt") << "beside";
    std::string error;
    ASSERT_TRUE(WriteMovie(kChildMovie, 7, 5, dir / "child.dwz", &error)) << error;
    ASSERT_TRUE(WritePng(dir / "pic.png", 3, 2));
    ASSERT_TRUE(WriteMp3(dir / "tone.mp3"));
    addinrun::UseOwnHome(folder.Path());

    const std::string fileUrl = "file://" + (dir / "hello.txt").string();
    std::string escaped;
    for (char c : fileUrl) escaped += c == ' ' ? std::string("%20") : std::string(1, c);
    struct Case {
        const char* kind;
        std::string url;
        std::string traced;  // what the movie traces for it
    };
    const std::vector<Case> cases = {
        {"text", "hello.txt", "text hello.txt beside"},
        {"text", escaped, "text " + escaped + " beside"},
        {"text", "hello.txt?to=movie", "text hello.txt?to=movie beside"},
        {"loader", "pic.png", "loader pic.png 3x2"},
        {"loader", "child.dwz", "loader child.dwz 7x5"},
        {"sound", "tone.mp3", "sound tone.mp3 whole"},
        {"text", "missing.txt", "text missing.txt failed: Error #2032"},
        {"loader", "missing.png", "loader missing.png failed: Error #2035"},
        {"sound", "missing.mp3", "sound missing.mp3 failed: Error #2032"},
    };
    std::string steps;
    for (const Case& c : cases)
        steps += std::string(steps.empty() ? "" : ", ") + "[\"" + c.kind + "\", \"" + c.url + "\"]";
    std::string source = kLoadsMovie;
    source.replace(source.find("@STEPS@"), 7, steps);
    const fs::path movie = dir / "loads.dwz";
    ASSERT_TRUE(WriteMovie(source, 40, 40, movie, &error)) << error;

    const auto run = RunProgram(
        {Program(), "--frames", (folder.Path() / "frames").string(), "--seconds", kUntilQuit, movie.string()},
        kRunLimit);
    ASSERT_EQ(run.exit_code, 0) << run.Describe();
    EXPECT_NE(run.output.find("done\n"), std::string::npos) << run.Describe();
    for (const Case& c : cases)
        EXPECT_NE(run.output.find(c.traced), std::string::npos) << c.traced << "\n" << run.Describe();
    // The reason, in the event's text and on standard error.
    for (const char* name : {"missing.txt", "missing.png", "missing.mp3"}) {
        const std::string reason = "cannot open " + (dir / name).string() + ": No such file or directory";
        EXPECT_NE(run.output.find(reason + ")"), std::string::npos) << reason << "\n" << run.Describe();
        EXPECT_NE(run.errors.find(" failed: " + reason + "\n"), std::string::npos) << reason << "\n" << run.Describe();
    }
}

// Plays tone.mp3 at once after its load began (@START@ makes the sound and starts the load) and
// quits when the channel completes.
const char* kPlayAtOnceMovie = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.media.Sound;
import zorvel.media.SoundChannel;
import zorvel.net.URLRequest;
import zorvel.system.fscommand;
public class Main extends Sprite {
    private var sound: Sound;
    private var channel: SoundChannel;
    public function Main() {
        super();
        addEventListener(Event.ENTER_FRAME, start);
    }
    private function start(e: Event): void {
        removeEventListener(Event.ENTER_FRAME, start);
        try {
            @START@
            channel = sound.play();
        } catch (error: Error) {
            trace("thrown " + error.errorID);
        }
        if (channel == null) {
            trace("no channel");
            fscommand("quit");
            return;
        }
        trace("playing");
        channel.addEventListener("soundComplete", function(e: Event): void {
            trace("completed at " + (channel.position > 1900 ? "its end" : String(channel.position)));
            fscommand("quit");
        });
    }
}
}
)";

TEST(AddinLocalLoads, ASoundPlayedAsItsLoadBeginsIsHeardAsItArrives) {
    CPulseDaemon pulse{{"module-null-sink sink_name=speakers rate=44100 channels=2"}};
    std::string error;
    ASSERT_TRUE(pulse.start(&error)) << error;
    unsetenv("DISPLAY");
    const fs::path dir = pulse.directory() / "movie";
    fs::create_directories(dir);
    constexpr int kHz = 660;
    ASSERT_TRUE(WriteMp3(dir / "tone.mp3", kHz));
    struct Case {
        const char* name;
        const char* start;
    };
    const Case cases[] = {
        {"constructor", "sound = new Sound(new URLRequest(\"tone.mp3\"));"},
        {"load", "sound = new Sound(); sound.load(new URLRequest(\"tone.mp3\"));"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string source = kPlayAtOnceMovie;
        source.replace(source.find("@START@"), 7, c.start);
        const fs::path movie = dir / (std::string(c.name) + ".dwz");
        ASSERT_TRUE(WriteMovie(source, 40, 40, movie, &error)) << error;
        const fs::path recording = pulse.directory() / (std::string(c.name) + ".raw");
        const pid_t parec = pulse.startTool(
            {"parec", "--raw", "--format=s16le", "--rate=44100", "--channels=2", "-d", "speakers.monitor"}, {},
            recording);
        ASSERT_GE(parec, 0);
        const auto run = RunProgram(
            {Program(), "--frames", (pulse.directory() / "frames").string(), "--seconds", kUntilQuit, movie.string()},
            kRunLimit);
        // Half a second of the tone after its first sample on the monitor.
        constexpr size_t kFrames = 22050;
        std::vector<int16_t> samples;
        size_t first = 0;
        const bool heard = quenth::testpeers::PollUntil(
            [&] {
                samples = ReadLeftSamples(recording);
                for (first = 0; first < samples.size() && std::abs(samples[first]) < 64; ++first) {
                }
                return samples.size() >= first + 1024 + kFrames;
            },
            std::chrono::milliseconds(30000));
        pulse.endTool(parec);
        ASSERT_EQ(run.exit_code, 0) << run.Describe();
        EXPECT_NE(run.output.find("playing\ncompleted at its end\n"), std::string::npos) << run.Describe();
        ASSERT_TRUE(heard) << samples.size() << " frames recorded\n" << run.Describe();
        EXPECT_NEAR(Frequency(samples.data() + first + 1024, kFrames), kHz, 10);
    }
}

}  // namespace
