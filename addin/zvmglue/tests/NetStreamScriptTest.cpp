// The stream classes from script without a server: the constructor's and connect's refusals,
// Video's properties and limits, the status event and the play options; and the conversions of
// wire values into script values and back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "core/sharedobject/SolValue.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/ZvmObject.h"
#include "zvmglue/NetStreamGlue.h"
#include "zvmglue/PlayerZvmCore.h"

namespace {

const char* kScript = "import zorvel.net.NetConnection;\n"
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
                             "video 0 0 false 0 200 100",
                             "set true 7",
                             "below 0",
                             "event netStatus NetStream.Play.Start status true",
                             "options -2 -1 -1 null",
                         }));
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
