// The stream classes from script without a server: the constructor's and connect's refusals,
// Video's properties and limits, the status event and the play options; and the conversions of
// wire values into script values and back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "MadeDisplayObjects.h"
#include "NetStreamFrames.h"
#include "ScriptRunner.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sharedobject/SolValue.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SBitmap.h"
#include "core/sobject/SObject.h"
#include "testpeers/loopbackports.h"
#include "testpeers/runprogram.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/ZvmObject.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zvmglue/display/VideoGlue.h"
#include "zvmglue/host/NetMonitorRegistry.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/NetStreamGlue.h"
#include "zvmglue/medianet/ScriptConnection.h"

using namespace quenth::testpeers;
using namespace std::chrono_literals;

namespace {

const char* kScript = "import zorvel.net.NetConnection;\n"
                      "import zorvel.utils.ByteArray;\n"
                      "import zorvel.net.NetStream;\n"
                      "import zorvel.net.NetStreamPlayOptions;\n"
                      "import zorvel.media.Video;\n"
                      "import zorvel.events.NetStatusEvent;\n"
                      "try { new NetStream(null); } catch (e: Error) { trace('null connection', e.errorID); }\n"
                      "var connection: NetConnection = new NetConnection();\n"
                      "try { new NetStream(connection); } catch (e: Error) { trace('unconnected', e.errorID); }\n"
                      "try { connection.connect('http://127.0.0.1/app'); } catch (e: Error) {\n"
                      "    trace('not a server', e.errorID);\n"
                      "}\n"
                      "trace('connection', connection.connected, connection.uri);\n"
                      "var local: NetConnection = new NetConnection();\n"
                      "local.connect(null);\n"
                      "var appended: NetStream = new NetStream(local);\n"
                      "function code(f: Function): String {\n"
                      "    try { f(); } catch (e: Error) { return e.name + ' ' + e.errorID; }\n"
                      "    return 'none';\n"
                      "}\n"
                      "trace('append', code(function(): void { appended.appendBytes(new ByteArray()); }),\n"
                      "      code(function(): void { appended.appendBytesAction('resetBegin'); }));\n"
                      "appended.play(null);\n"
                      "trace('appending', code(function(): void { appended.appendBytes(null); }),\n"
                      "      code(function(): void { appended.appendBytesAction('rewind'); }),\n"
                      "      code(function(): void { appended.appendBytesAction('resetBegin'); }),\n"
                      "      code(function(): void { appended.appendBytes(new ByteArray()); }));\n"
                      "var video: Video = new Video(200, 100);\n"
                      "trace('video', video.videoWidth, video.videoHeight, video.smoothing, video.deblocking,\n"
                      "      video.width, video.height);\n"
                      "video.smoothing = true;\n"
                      "video.deblocking = 9;\n"
                      "trace('set', video.smoothing, video.deblocking);\n"
                      "video.deblocking = -3;\n"
                      "trace('below', video.deblocking);\n"
                      "video.attachNetStream(null);\n"
                      "video.clear();\n"
                      "trace('sizes', new Video(0, 0).width, new Video(0, 0).height, new Video(0, 100).width,\n"
                      "      new Video(0, 100).height, new Video(50, 0).height);\n"
                      "trace('too large', code(function(): void { new Video(20000, 30000); }),\n"
                      "      code(function(): void { new Video(-1, 10); }),\n"
                      "      code(function(): void { new Video(2880, 2880); }));\n"
                      "var event: NetStatusEvent = new NetStatusEvent(NetStatusEvent.NET_STATUS, false, false,\n"
                      "    {code: 'NetStream.Play.Start', level: 'status'});\n"
                      "var copy: NetStatusEvent = NetStatusEvent(event.clone());\n"
                      "trace('event', event.type, copy.info.code, copy.info.level, copy.info == event.info);\n"
                      "var options: NetStreamPlayOptions = new NetStreamPlayOptions();\n"
                      "trace('options', options.start, options.len, options.offset, options.streamName);\n";

TEST(NetStreamScript, RefusalsVideoPropertiesAndTheStatusEvent) {
    ScriptRun run = RunScripts({kScript});
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "null connection 2007",
                             "unconnected 2126",
                             "not a server 2004",
                             "connection false null",
                             "append ArgumentError 2004 ArgumentError 2004",
                             "appending ArgumentError 2004 ArgumentError 2004 none none",
                             "video 0 0 false 0 200 100",
                             "set true 7",
                             "below 0",
                             "sizes 320 240 320 100 240",
                             "too large RangeError 2006 RangeError 2006 none",
                             "event netStatus NetStream.Play.Start status true",
                             "options -2 -1 -1 null",
                         }));
}

// A stream's sound transform: untransformed until script sets one, then read back as set, a new
// object each time; null is refused.
TEST(NetStreamScript, TheSoundTransformIsKeptAndReadBack) {
    const char* script = "import zorvel.net.NetConnection;\n"
                         "import zorvel.net.NetStream;\n"
                         "import zorvel.media.SoundTransform;\n"
                         "var local: NetConnection = new NetConnection();\n"
                         "local.connect(null);\n"
                         "var stream: NetStream = new NetStream(local);\n"
                         "trace('default', stream.soundTransform.volume, stream.soundTransform.pan);\n"
                         "stream.soundTransform = new SoundTransform(0.25, 0);\n"
                         "trace('set', stream.soundTransform.volume, stream.soundTransform == stream.soundTransform);\n"
                         "try { stream.soundTransform = null; } catch (e: Error) { trace('null', e.errorID); }\n"
                         "trace('kept', stream.soundTransform.volume);\n";
    ScriptRun run = RunScripts({script});
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"default 1 0", "set 0.25 false", "null 2007", "kept 0.25"}));
}

// Every monitor hears each stream that is made, with the stream itself; a constructor that
// refuses makes no event. The registry lists a monitor once, and Remove drops it.
TEST(NetStreamScript, NetworkMonitorsHearEveryNewStream) {
    const char* script =
        "import zorvel.net.NetConnection;\n"
        "import zorvel.net.NetStream;\n"
        "import zorvel.net.NetMonitor;\n"
        "import zorvel.events.NetMonitorEvent;\n"
        "var monitor: NetMonitor = new NetMonitor();\n"
        "var second: NetMonitor = new NetMonitor();\n"
        "var heard: Array = [];\n"
        "monitor.addEventListener(NetMonitorEvent.NET_STREAM_CREATE, function(e: NetMonitorEvent): void {\n"
        "    heard.push(e.netStream);\n"
        "    trace('heard', e.type, e.bubbles, e.cancelable, e.target == monitor);\n"
        "});\n"
        "second.addEventListener(NetMonitorEvent.NET_STREAM_CREATE, function(e: NetMonitorEvent): void {\n"
        "    trace('second', e.netStream == heard[heard.length - 1]);\n"
        "});\n"
        "try { new NetStream(null); } catch (e: Error) { trace('refused', e.errorID); }\n"
        "var unconnected: NetConnection = new NetConnection();\n"
        "try { new NetStream(unconnected); } catch (e: Error) { trace('refused', e.errorID); }\n"
        "var local: NetConnection = new NetConnection();\n"
        "local.connect(null);\n"
        "var stream: NetStream = new NetStream(local);\n"
        "trace('made', heard.length, heard[0] == stream);\n"
        "var other: NetStream = new NetStream(local);\n"
        "trace('made', heard.length, heard[1] == other);\n"
        "var copy: NetMonitorEvent = NetMonitorEvent(new NetMonitorEvent('netStreamCreate', false, false,\n"
        "    stream).clone());\n"
        "trace('clone', copy.type, copy.netStream == stream);\n";
    std::vector<size_t> counts;
    ScriptRun run = RunScripts({script}, [&](PlayerZvmCore* core) {
        NetMonitorRegistry* registry = core->netMonitors();
        std::vector<EventDispatcherObject*> monitors = registry->Monitors();
        counts.push_back(monitors.size());
        if (monitors.empty()) return;
        registry->Add(monitors[0]);
        counts.push_back(registry->Monitors().size());
        registry->Remove(monitors[0]);
        counts.push_back(registry->Monitors().size());
        registry->Remove(nullptr);
        counts.push_back(registry->Monitors().size());
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "refused 2007",
                             "refused 2126",
                             "heard netStreamCreate false false true",
                             "second true",
                             "made 1 true",
                             "heard netStreamCreate false false true",
                             "second true",
                             "made 2 true",
                             "clone netStreamCreate true",
                         }));
    EXPECT_EQ(counts, (std::vector<size_t>{2, 2, 1, 1}));
}

// Wire values through script values and back: the kinds keep their values and their nesting.
TEST(NetStreamScript, WireValuesBecomeScriptValuesAndBack) {
    std::vector<std::string> problems;
    RunScripts({"var x: int = 0;\n"}, [&](PlayerZvmCore* core) {
        auto object = SolValue::Object();
        object->members.emplace_back("width", SolValue::Number(160));
        object->members.emplace_back("name", SolValue::String("caf\xC3\xA9"));
        object->members.emplace_back("live", SolValue::Boolean(true));
        object->members.emplace_back("none", SolValue::Of(SolValue::kNull));
        auto list = SolValue::Of(SolValue::kStrictArray);
        list->elements.push_back(SolValue::Number(-1.5));
        list->elements.push_back(SolValue::String(""));
        object->members.emplace_back("list", list);
        const Atom atom = StreamValueToAtom(core, object.get(), 0);
        const StreamValue back = AtomToStreamValue(core, atom, 0);
        if (!back || back->marker != SolValue::kObject || back->members.size() != 5) {
            problems.push_back("object shape");
            return;
        }
        for (const auto& [name, value] : back->members) {
            if (name == "width" && !(value->marker == SolValue::kNumber && value->number == 160))
                problems.push_back(name);
            if (name == "name" && !(value->marker == SolValue::kString && value->text == "caf\xC3\xA9"))
                problems.push_back(name);
            if (name == "live" && !(value->marker == SolValue::kBoolean && value->boolean)) problems.push_back(name);
            if (name == "none" && value->marker != SolValue::kNull) problems.push_back(name);
            if (name == "list" && !(value->marker == SolValue::kStrictArray && value->elements.size() == 2 &&
                                    value->elements[0]->number == -1.5 && value->elements[1]->text.empty()))
                problems.push_back(name);
        }
        // Nesting past the limit ends in undefined rather than recursing on.
        auto deep = SolValue::Object();
        SolValue* at = deep.get();
        for (int i = 0; i < SolValue::kMaxNesting + 4; ++i) {
            auto inner = SolValue::Object();
            at->members.emplace_back("a", inner);
            at = inner.get();
        }
        const StreamValue cut = AtomToStreamValue(core, StreamValueToAtom(core, deep.get(), 0), 0);
        int depth = 0;
        for (const SolValue* v = cut.get(); v != nullptr && v->marker == SolValue::kObject && !v->members.empty();
             v = v->members[0].second.get())
            ++depth;
        if (depth > SolValue::kMaxNesting) problems.push_back("depth " + std::to_string(depth));
        // Values script has no wire form for come back undefined.
        if (StreamValueToAtom(core, SolValue::Of(SolValue::kUnsupported).get(), 0) != kUndefinedAtom)
            problems.push_back("unsupported");
    });
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
}

}  // namespace

namespace {

using namespace streamframes;

// The Video's node drawn alone by the display list at its own size: a node of a new list takes
// the node's character and video record. Pixels as the bitmap holds them (blue first).
std::vector<uint8_t> RenderVideo(CorePlayer* player, VideoGlue* video) {
    DisplayList display(player);
    display.SetCamera(SRECT{0, kWidth * 20, 0, kHeight * 20}, SRECT{0, kWidth, 0, kHeight}, 4, DisplayList::kShowAll);
    auto* node = new SObject(player, &display);
    node->m_parent = display.Root();
    display.Root()->m_bottomChild = node;
    node->m_character = video->node()->m_character;
    SObjectAuxiliaryData::SetVideoDisplayData(node, &video->shown()->display());
    MemoryCanvas canvas;
    EXPECT_TRUE(canvas.Allocate(kWidth, kHeight));
    DisplayRenderer renderer(&display);
    renderer.UpdateScreen(&canvas, 0x000000);
    std::vector<uint8_t> out(kFrameBytes);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint32_t p = canvas.Pixel(x, y);
            uint8_t* o = &out[(y * kWidth + x) * 4];
            o[0] = uint8_t(p), o[1] = uint8_t(p >> 8), o[2] = uint8_t(p >> 16), o[3] = 0xFF;
        }
    }
    // The script objects' own: they go with the Video.
    SObjectAuxiliaryData::SetVideoDisplayData(node, nullptr);
    node->m_character = nullptr;
    return out;
}

// A script on a connection to null appends the bytes of an H.264 stream in the container; the
// Video shows ffmpeg's frames of the same bytes in order up to the last one, and the stream
// reports its statuses, seeks and pauses.
TEST(NetStreamScript, AppendedBytesPlayIntoAVideo) {
    const auto folder = std::filesystem::temp_directory_path() / ("netstream_append_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const MadeStream made = MakeStream(folder);
    std::filesystem::remove_all(folder);
    const std::vector<uint8_t>& reference = made.reference;
    const size_t frames = made.frames;
    ASSERT_EQ(frames, 30u);
    const std::vector<uint8_t>& bytes = made.bytes;
    ASSERT_GT(bytes.size(), 9u);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : bytes) hex += std::string{kHex[b >> 4], kHex[b & 15]};

    const std::string script =
        "import zorvel.net.NetConnection;\n"
        "import zorvel.net.NetStream;\n"
        "import zorvel.media.Video;\n"
        "import zorvel.utils.ByteArray;\n"
        "import zorvel.errors.IllegalOperationError;\n"
        "import zorvel.events.Event;\n"
        "import zorvel.events.NetStatusEvent;\n"
        "var connection: NetConnection = new NetConnection();\n"
        "connection.connect(null);\n"
        "trace('connected', connection.connected, connection.uri);\n"
        "var stream: NetStream = new NetStream(connection);\n"
        "stream.addEventListener(NetStatusEvent.NET_STATUS, function(e: NetStatusEvent): void {\n"
        "    trace('stream', e.info.code, e.info.level, e.info.seekPoint);\n"
        "});\n"
        "var video: Video = new Video(96, 64);\n"
        "video.attachNetStream(stream);\n"
        "var renders: int = 0;\n"
        "stream.addEventListener('render', function(e: Event): void { renders++; });\n"
        "var text: String = '" +
        hex +
        "';\n"
        "var bytes: ByteArray = new ByteArray();\n"
        "for (var i: int = 0; i < text.length; i += 2) {\n"
        "    var hi: int = text.charCodeAt(i); var lo: int = text.charCodeAt(i + 1);\n"
        "    bytes.writeByte((hi < 58 ? hi - 48 : hi - 87) * 16 + (lo < 58 ? lo - 48 : lo - 87));\n"
        "}\n"
        "stream.bufferTime = 0.05;\n"
        "trace('local buffer', stream.bufferTime);\n"
        "stream.useHardwareDecoder = false;\n"
        "stream.play(null);\n"
        "stream.appendBytesAction('resetBegin');\n"
        "stream.appendBytes(bytes);\n"
        "stream.appendBytesAction('endSequence');\n"
        "trace('appended', bytes.length, stream.bufferTime);\n"
        "try { stream.useHardwareDecoder = true; } catch (e: Error) {\n"
        "    trace('hardware after play', e.errorID, e is IllegalOperationError, stream.useHardwareDecoder);\n"
        "}\n";

    std::vector<std::vector<uint8_t>> shown;
    std::vector<uint8_t> drawn;
    MadeDisplayObjects madeObjects;
    g_frames = &shown;
    ShownVideo::SetFrameObserver(&KeepFrame);
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.after = [&](PlayerZvmCore* core) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        const uint8_t* last = &reference[(frames - 1) * kFrameBytes];
        for (;;) {
            {
                std::lock_guard<std::mutex> hold(g_framesLock);
                if (!shown.empty() && LargestDifference(shown.back().data(), last) <= 3) break;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << ::testing::PrintToString(CurrentLines());
            const uint64_t seen = StreamActivityCount();
            DeliverStreamNotices(core);
            // Until a notice or a decoded picture, or a sound buffer's time for the next frame.
            WaitForStreamActivityAfter(seen, kFrameStepMs);
        }
        // The player counts the stream as playing video while its decoder shows frames.
        EXPECT_EQ(core->player()->PlayingVideoDecoders(), 1);
        // The display list draws the last frame over the Video's bounds.
        ASSERT_EQ(madeObjects.objects.size(), 1u);
        drawn = RenderVideo(core->player(), static_cast<VideoGlue*>(madeObjects.objects[0]));
        // Pause and resume, then a seek back to the start, from script.
        const CompileResult control = compileSources(
            {{"control.zs", "stream.pause(); stream.resume(); stream.seek(0); trace('time', stream.time >= 0);\n"}});
        ASSERT_FALSE(control.abc.empty()) << control.errorText();
        core->RunActionBlock(control.abc.data(), static_cast<int32_t>(control.abc.size()));
        DeliverStreamNotices(core);
        const CompileResult count = compileSources({{"count.zs", "trace('renders', renders);\n"}});
        ASSERT_FALSE(count.abc.empty()) << count.errorText();
        core->RunActionBlock(count.abc.data(), static_cast<int32_t>(count.abc.size()));
        CloseStreamConnections(core);
    };
    ScriptRun run = RunPrograms({script}, options);
    ShownVideo::SetFrameObserver(nullptr);
    g_frames = nullptr;
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    const std::vector<std::string>& lines = run.lines;
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "connected true null");
    EXPECT_EQ(lines[1], "local buffer 0.1");
    EXPECT_EQ(lines[2], "appended " + std::to_string(bytes.size()) + " 0.1");
    // Set before the play, the decoder setting is closed after it.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[3], "hardware after play 2037 true false");
    auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("stream NetStream.Buffer.Full status undefined")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has("stream NetStream.Pause.Notify status undefined")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has("stream NetStream.Unpause.Notify status undefined")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has("stream NetStream.Seek.Notify status 0")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has("time true")) << ::testing::PrintToString(lines);
    ASSERT_EQ(drawn.size(), size_t(kFrameBytes));
    EXPECT_LE(LargestDifference(drawn.data(), &reference[(frames - 1) * kFrameBytes]), 3);
    // One "render" event for each frame shown, every one delivered by now.
    const auto renders = std::find_if(lines.begin(), lines.end(),
                                      [](const std::string& line) { return line.rfind("renders ", 0) == 0; });
    ASSERT_NE(renders, lines.end()) << ::testing::PrintToString(lines);
    EXPECT_EQ(*renders, "renders " + std::to_string(shown.size()));
    // Every shown frame is one of ffmpeg's, in order (a loaded machine may drop some on the way).
    ASSERT_FALSE(shown.empty());
    size_t next = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        const size_t found = FindFrame(made, shown[i], next);
        ASSERT_LT(found, frames) << "shown frame " << i << " is none of ffmpeg's after " << next;
        next = found + 1;
    }
}

// A script on a connection to null plays local files of the runtime's container (file URLs).
TEST(NetStreamScript, ALocalFilePlaysIntoAVideoAndSeeksToKeyFrames) {
    const auto folder = std::filesystem::temp_directory_path() / ("netstream_file_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    PlayFilesIntoAVideoAndSeek(folder, "file://" + folder.string() + "/");
    std::filesystem::remove_all(folder);
}

TEST(NetStreamScript, ALocalMp4FilePlaysIntoAVideoAndSeeksToKeyFrames) {
    const auto folder = std::filesystem::temp_directory_path() / ("netstream_mp4_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    PlayFilesIntoAVideoAndSeek(folder, "file://" + folder.string() + "/", Container::kMp4);
    std::filesystem::remove_all(folder);
}

// The sound goes on 2 s past the last picture: every picture still shows, and the stop comes.
TEST(NetStreamScript, ALocalMp4FileWithLongerSoundPlaysIntoAVideoAndSeeksToKeyFrames) {
    const auto folder = std::filesystem::temp_directory_path() / ("netstream_mp4_sound_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    PlayFilesIntoAVideoAndSeek(folder, "file://" + folder.string() + "/", Container::kMp4LongerSound);
    std::filesystem::remove_all(folder);
}

// A local file's stream reports its stop once per end of play: the steps after the end hear no
// other stop (the reader's idle passes find the end again every second) and no buffer going
// empty and full over and over, only the end's own emptying; a seek after the end plays to a
// new end, which is reported once.
TEST(NetStreamScript, ALocalFilesStreamReportsItsStopOncePerEndOfPlay) {
    const auto folder = std::filesystem::temp_directory_path() / ("netstream_stop_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const MadeStream made = MakeStream(folder);
    {
        std::ofstream out(folder / "movie.zlv", std::ios::binary);
        out.write(reinterpret_cast<const char*>(made.bytes.data()), std::streamsize(made.bytes.size()));
    }
    const std::string script = PlayIntoVideoScript("file://" + folder.string() + "/movie.zlv", "stream");
    const std::string stop = "stream NetStream.Play.Stop";
    const auto stops = [&stop](const std::vector<std::string>& lines) {
        return std::count(lines.begin(), lines.end(), stop);
    };
    ScriptRunOptions options;
    options.collectBetween = false;
    SecurityContext local;
    local.sandboxType = SecurityContext::kLocalWithFile;
    local.url = "file://" + folder.string() + "/movie.dwz";
    options.before = [&](PlayerZvmCore* core) { core->SetContentSecurityContext(&local); };
    std::vector<std::string> afterStop;
    options.after = [&](PlayerZvmCore* core) {
        const auto step = [core] {
            const uint64_t seen = StreamActivityCount();
            DeliverStreamNotices(core);
            WaitForStreamActivityAfter(seen, kFrameStepMs);
        };
        const auto stepUntil = [&](const std::function<bool()>& done) {
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            while (!done() && std::chrono::steady_clock::now() < deadline) step();
            return done();
        };
        ASSERT_TRUE(stepUntil([&] { return stops(CurrentLines()) >= 1; })) << ::testing::PrintToString(CurrentLines());
        // What the stop's absence needs: longer than two of the reader's idle waits.
        const size_t atStop = CurrentLines().size();
        const auto quietUntil = std::chrono::steady_clock::now() + 2500ms;
        while (std::chrono::steady_clock::now() < quietUntil) step();
        afterStop.assign(CurrentLines().begin() + std::ptrdiff_t(atStop), CurrentLines().end());
        const CompileResult seek = compileSources({{"seek.zs", "stream.seek(1);\n"}});
        ASSERT_FALSE(seek.abc.empty()) << seek.errorText();
        core->RunActionBlock(seek.abc.data(), static_cast<int32_t>(seek.abc.size()));
        EXPECT_TRUE(stepUntil([&] { return stops(CurrentLines()) >= 2; })) << ::testing::PrintToString(CurrentLines());
        CloseStreamConnections(core);
    };
    ScriptRun run = RunPrograms({script}, options);
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(stops(run.lines), 2) << ::testing::PrintToString(run.lines);
    // After the end: at most the end's emptying of the buffer and the full buffer that ends it.
    for (const std::string code : {"stream NetStream.Buffer.Empty", "stream NetStream.Buffer.Full"})
        EXPECT_LE(std::count(afterStop.begin(), afterStop.end(), code), 1) << ::testing::PrintToString(afterStop);
    for (const std::string& line : afterStop)
        EXPECT_TRUE(line == "stream NetStream.Buffer.Empty" || line == "stream NetStream.Buffer.Full") << line;
}

// Remote content's streams ask the player's URL check first: a local file and a blocked port are
// refused before anything opens them; a closed port of its own kind is tried and not found.
TEST(NetStreamScript, RemoteContentMayNotPlayLocalFilesOrBlockedPorts) {
    const auto folder = std::filesystem::temp_directory_path() / ("netstream_refused_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    { std::ofstream(folder / "movie.zlv") << "ZLV"; }
    const std::string closed = std::to_string(quenth::testpeers::PickFreeLoopbackPort());
    const std::string script =
        "import zorvel.net.NetConnection;\n"
        "import zorvel.net.NetStream;\n"
        "import zorvel.events.NetStatusEvent;\n"
        "var connection: NetConnection = new NetConnection();\n"
        "connection.connect(null);\n"
        "function watched(label: String, url: String): NetStream {\n"
        "    var s: NetStream = new NetStream(connection);\n"
        "    s.addEventListener(NetStatusEvent.NET_STATUS, function(e: NetStatusEvent): void {\n"
        "        trace(label, e.info.code);\n"
        "    });\n"
        "    try { s.play(url); } catch (e: SecurityError) { trace(label, 'threw', e.errorID); }\n"
        "    return s;\n"
        "}\n"
        "var script: NetStream = watched('script', ' ASFunction:run,1');\n"
        "var local: NetStream = watched('local', 'file://" +
        (folder / "movie.zlv").string() +
        "');\n"
        "var blocked: NetStream = watched('blocked', 'http://127.0.0.1:25/movie.zlv');\n"
        "var closed: NetStream = watched('closed', 'http://127.0.0.1:" +
        closed + "/movie.zlv');\n";
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.after = [&](PlayerZvmCore* core) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        auto heard = [] {
            const std::vector<std::string>& lines = CurrentLines();
            return std::find(lines.begin(), lines.end(), "closed NetStream.Play.StreamNotFound") != lines.end();
        };
        while (!heard()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << ::testing::PrintToString(CurrentLines());
            const uint64_t seen = StreamActivityCount();
            DeliverStreamNotices(core);
            WaitForStreamActivityAfter(seen, kFrameStepMs);
        }
        CloseStreamConnections(core);
    };
    ScriptRun run = RunPrograms({script}, options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    // The refusals reach the calling script as security errors, and the refused streams report
    // nothing afterwards.
    const std::vector<std::string> refusals = {"script threw 2157", "local threw 2148", "blocked threw 2156"};
    const auto has = [](const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    for (const std::string& line : refusals) EXPECT_TRUE(has(run.lines, line)) << line;
    for (const std::string& line : run.lines) {
        if (has(refusals, line)) continue;
        EXPECT_NE(line.rfind("script ", 0), 0u) << line;
        EXPECT_NE(line.rfind("local ", 0), 0u) << line;
        EXPECT_NE(line.rfind("blocked ", 0), 0u) << line;
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
