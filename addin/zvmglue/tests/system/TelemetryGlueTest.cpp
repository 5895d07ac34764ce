// zorvel.profiler.Telemetry over the real VM: without telemetry it answers 0, false and does
// nothing; with a peer and detailed metrics it sends the movie's metrics and spans and refuses the
// runtime's own names.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "StageMovieRun.h"
#include "TelemetryTestDoubles.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityDomain.h"
#include "core/sobject/testing/ScriptedView.h"
#include "core/telemetry/PlayerTelemetry.h"
#include "core/telemetry/Sampler.h"
#include "core/telemetry/TelemetryAmfWriter.h"
#include "core/telemetry/TelemetryRecords.h"
#include "core/telemetry/TelemetrySession.h"
#include "core/telemetry/TelemetryTransport.h"
#include "core/telemetry/TlmReader.h"
#include "core/telemetry/TlmRefs.h"
#include "platform/osx/OSXFileSystem.h"
#include "testpeers/loopbacktcpserver.h"
#include "testpeers/tempdirectory.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/Toplevel.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "zmpcommon/bytebuffer.h"
#include "zmpcore/rtmpscheduler.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/PlatformSocket.h"
#include "zvmglue/system/PlayerTelemetryGlue.h"
#include "zvmglueNatives.h"

namespace {

struct GlueRun {
    std::vector<std::string> lines;
    // (class, name, value as text) of each record the session sent.
    std::vector<std::string> records;
    // Members of object values, as "name=value" in member order.
    std::vector<std::string> objects;
    // The value of each metric, by its name, as the peer decoded it.
    std::map<std::string, TlmValue> values;
};

std::string Describe(const TlmValue* v);

std::string Flatten(const TlmValue* v) {
    if (v != nullptr && v->type() == kTlmArray) {
        auto* b = static_cast<TlmValueBuffer*>(v->object());
        std::string out = "[";
        for (uint32_t i = 0; i < b->DenseCount(); ++i) {
            const TlmValue element = b->DenseValue(i);
            out += (i > 0 ? "," : "") + Flatten(&element);
        }
        return out + "]";
    }
    if (v != nullptr && v->type() == kTlmObject) {
        // Members sorted by name: a dynamic object's order is the runtime's.
        auto* o = dynamic_cast<TlmTypedObject*>(v->object());
        std::vector<std::string> members;
        for (int32_t i = 0; o != nullptr && i < o->GetTraits()->MemberCount(); ++i) {
            members.push_back(std::string(o->GetTraits()->MemberName(i)) + "=" + Flatten(o->Sealed(i)));
        }
        while (o != nullptr) {
            const char* name = o->NextDynamicName();
            if (name == nullptr) break;
            members.push_back(std::string(name) + "=" + Flatten(o->Member(name)));
        }
        std::sort(members.begin(), members.end());
        std::string out;
        for (const std::string& m : members) out += (out.empty() ? "" : " ") + m;
        return out;
    }
    return Describe(v);
}

std::string Describe(const TlmValue* v) {
    if (v == nullptr) return "-";
    switch (v->type()) {
    case kTlmInteger: return std::to_string(v->intValue());
    case kTlmString: return v->stringValue();
    case kTlmTrue: return "true";
    case kTlmFalse: return "false";
    case kTlmNull: return "null";
    default: return "?";
    }
}

// The movie version of the content the programs run as.
int32_t g_movieVersion = 8;

// The peer's requests, sent after the program ran.
std::vector<std::string> g_requests;

// The peer's tables of the requests it writes: one connection's.
TlmWriterRefs g_requestRefs;

// A new connection starts with empty tables.
void NewPeerConnection() {
    g_requestRefs.ClearStrings();
    g_requestRefs.ClearTraits();
    g_requestRefs.ClearObjects();
}

std::string Request(const char* method, const TlmValue* param, std::optional<int32_t> id) {
    TlmBytesWriter writer(&g_requestRefs);
    static TlmStaticTraits traits(".request", {"method", "params", "id"});
    auto record = MakeRecord(traits, [&](TelemetryAmfWriter& w) {
        w.WriteString(method);
        if (param != nullptr) {
            auto* array = new TlmValueBuffer(true);
            array->AddDense(*param);
            w.WriteArray(array);
            array->Release();
        } else {
            w.WriteNull();
        }
        if (id) {
            w.WriteInt32(*id);
        } else {
            w.WriteNull();
        }
    });
    writer.WriteObject(&record);
    return writer.bytes;
}

// A program run after the first one, as the code of the given security context.
struct LaterBlock {
    std::string source;
    SecurityContext* context;
};

GlueRun RunWithTelemetry(const std::string& source, bool withTelemetry, const std::vector<LaterBlock>& later = {}) {
    CompileResult compiled = compileSources({{"main.zs", source}});
    EXPECT_TRUE(compiled.abc.size() > 0) << compiled.errorText();
    GlueRun run;
    RecordingTransport transport;
    TelemetrySession session(&transport);
    QuietHost host;
    TelemetryConfig config;
    session.Start();
    PlayerTelemetry agent(&host, &session, config);
    agent.EnableDetailedMetrics(nullptr);
    session.Flush();
    // The stream's tables start with the connection: decode from its start, keep what follows.
    size_t before = transport.sent.size();
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig{});
        zvm::GCThreadScope scope(&gc);
        SecurityContext context;
        context.movieVersion = g_movieVersion;
        InstallScriptHostHooks();
        auto* core = new PlayerZvmCore(nullptr, &gc);
        core->SetTraceSink([&run](const std::string& line) { run.lines.push_back(line); });
        core->SetContentSecurityContext(&context);
        if (withTelemetry) core->SetTelemetry(&session, &agent);
        host.core = core;
        if (core->Init()) core->RunActionBlock(compiled.abc.data(), static_cast<int32_t>(compiled.abc.size()));
        for (const LaterBlock& block : later) {
            CompileResult next = compileSources({{"later.zs", block.source}});
            EXPECT_TRUE(next.abc.size() > 0) << next.errorText();
            core->SetContentSecurityContext(block.context);
            core->RunActionBlock(next.abc.data(), static_cast<int32_t>(next.abc.size()));
        }
        for (const std::string& bytes : g_requests) {
            transport.listener()->OnDataReceived(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                 static_cast<uint32_t>(bytes.size()));
        }
        session.ProcessCommands();
        host.core = nullptr;
        delete core;
    }
    zvm::GCHeap::destroy();
    session.Flush();
    TlmContext tables;
    TlmMemoryReader reader(&tables, reinterpret_cast<const uint8_t*>(transport.sent.data()),
                           static_cast<uint32_t>(transport.sent.size()));
    while (reader.Available() > 0) {
        TlmValue v;
        if (!reader.ReadValue(v)) break;
        tables.readerRefs().ClearObjects();
        if (reader.position() <= before) continue;
        auto* o = dynamic_cast<TlmTypedObject*>(v.object());
        if (o == nullptr) continue;
        std::string cls = o->GetTraits()->ClassName();
        if (cls == ".response") {
            auto* error = dynamic_cast<TlmTypedObject*>(o->Member("error")->object());
            if (o->Member("result")->type() == kTlmObject) run.objects.push_back(Flatten(o->Member("result")));
            run.records.push_back(cls + " " + Describe(o->Member("id")) + " " + Describe(o->Member("result")) + " " +
                                  (error != nullptr
                                       ? Describe(error->Member("code")) + " " + Describe(error->Member("message"))
                                       : std::string("-")));
            continue;
        }
        if (cls == ".span" || cls == ".time") continue;  // the command time
        if (const TlmValue* name = o->Member("name"), *value = o->Member("value");
            name != nullptr && value != nullptr && name->type() == kTlmString) {
            run.values[name->stringValue()] = *value;
        }
        if (const TlmValue* value = o->Member("value"); value != nullptr && value->type() == kTlmObject) {
            run.objects.push_back(Flatten(value));
        }
        run.records.push_back(cls + " " + Describe(o->Member("name")) + " " + Describe(o->Member("value")));
    }
    return run;
}

TEST(TelemetryGlue, WithoutTelemetryTheClassAnswersQuietly) {
    GlueRun run = RunWithTelemetry(R"(
        import zorvel.profiler.Telemetry;
        trace(Telemetry.spanMarker, Telemetry.connected);
        Telemetry.sendMetric(".x", 1);
        Telemetry.sendSpanMetric("s", 0);
        trace(Telemetry.registerCommandHandler("cmd", function(): void {}),
              Telemetry.unregisterCommandHandler("never"));
        import zorvel.system.ApplicationInstaller;
        var installer: ApplicationInstaller = new ApplicationInstaller();
        installer.install("silent");
        trace(ApplicationInstaller.stringsDigest(new XML("<a/>")), ApplicationInstaller.iconDigest(null),
              installer.isInstalled);
    )",
                                   false);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"0 false", "false true", "null null false"}));
    EXPECT_TRUE(run.records.empty());
}

TEST(TelemetryGlue, WithAPeerTheMovieSendsItsMetricsAndSpans) {
    GlueRun run = RunWithTelemetry(R"(
        import zorvel.profiler.Telemetry;
        try { Telemetry.sendMetric(".x", 1); } catch (e: ArgumentError) { trace(e.errorID); }
        try { Telemetry.registerCommandHandler(".cmd", function(): void {}); } catch (e: ArgumentError) { trace(e.errorID); }
        Telemetry.sendMetric("custom", 42);
        Telemetry.sendMetric("text", "hello");
        var marker: Number = Telemetry.spanMarker;
        var later: Number = Telemetry.spanMarker;
        trace(Telemetry.connected, later >= marker);
        Telemetry.sendSpanMetric("withValue", marker, "v");
        Telemetry.sendMetric("object", {a: 1, list: [2, "x"]});
    )",
                                   true);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"2004", "2004", "true true"}));
    EXPECT_EQ(run.records, (std::vector<std::string>{".value custom 42", ".value text hello", ".spanValue withValue v",
                                                     ".value object ?"}));
    // The object went out whole: its members decode again.
    EXPECT_EQ(run.objects, (std::vector<std::string>{"a=1 list=[2,x]"}));
}

// Script objects go out with their members: functions are left out, a class's members are its
// sealed ones.
TEST(TelemetryGlue, ScriptObjectsGoOutWithTheirMembers) {
    GlueRun run = RunWithTelemetry(R"(
        import zorvel.profiler.Telemetry;
        class Pt {
            public var x: int = 1;
            public var y: int = 2;
            public function sum(): int { return x + y; }
        }
        Telemetry.sendMetric("plain", {a: 1, f: function(): void {}});
        Telemetry.sendMetric("typed", new Pt());
    )",
                                   true);
    EXPECT_EQ(run.lines, std::vector<std::string>{});
    EXPECT_EQ(run.objects, (std::vector<std::string>{"a=1", "x=1 y=2"}));
}

// A dynamic-property writer set for the encoding decides the dynamic members, as it does for
// serialised objects; its error reaches the sender.
TEST(TelemetryGlue, ADynamicPropertyWriterGivesTheDynamicMembers) {
    GlueRun run = RunWithTelemetry(R"(
        import zorvel.profiler.Telemetry;
        import zorvel.net.ObjectEncoding;
        class Doubler {
            public function writeDynamicProperties(o: Object, out: *): void {
                out.writeDynamicProperty("twice", o.x * 2);
                out.writeDynamicProperty("f", function(): void {});
            }
        }
        class Refuser {
            public function writeDynamicProperties(o: Object, out: *): void { throw new RangeError("no"); }
        }
        ObjectEncoding.dynamicPropertyWriter = new Doubler();
        Telemetry.sendMetric("doubled", {x: 21});
        ObjectEncoding.dynamicPropertyWriter = new Refuser();
        try {
            Telemetry.sendMetric("refused", {x: 1});
        } catch (e: RangeError) {
            trace("refused", e.message);
        }
        ObjectEncoding.dynamicPropertyWriter = null;
        Telemetry.sendMetric("plain", {x: 3});
    )",
                                   true);
    EXPECT_EQ(run.lines, std::vector<std::string>{"refused no"});
    // The refused object goes without members, as one whose getter threw.
    EXPECT_EQ(run.objects, (std::vector<std::string>{"twice=42", "", "x=3"}));
}

// What script values become: functions go as null, arrays split at their first function or hole
// into a dense and a named part, an object met twice (or holding itself) goes once, dictionaries
// are dictionaries from movie version 10 on, and a getter's error reaches the sender.
TEST(TelemetryGlue, ScriptValuesBecomeTelemetryValuesByTheirKind) {
    const char* program = R"(
        import zorvel.profiler.Telemetry;
        import zorvel.utils.Dictionary;
        import zorvel.xml.XMLDocument;
        class Bad {
            public function get x(): int { throw new Error("no", 77); }
            public function set x(v: int): void {}
        }
        var f: Function = function(): void {};
        Telemetry.sendMetric("function", f);
        var self: Array = [1];
        self.push(self);
        Telemetry.sendMetric("cycle", self);
        Telemetry.sendMetric("functionFirst", [f, 1, 2]);
        Telemetry.sendMetric("functionBetween", [1, f, 3]);
        var holey: Array = [1];
        holey[2] = 3;
        Telemetry.sendMetric("hole", holey);
        var big: uint = 2147483648;
        Telemetry.sendMetric("uint", big);
        var d: Dictionary = new Dictionary(true);
        d[7] = "seven";
        Telemetry.sendMetric("dictionary", d);
        Telemetry.sendMetric("ints", new Vector.<int>());
        var o: Object = {n: 1};
        Telemetry.sendMetric("twice", [o, o]);
        Telemetry.sendMetric("document", new XMLDocument("<a b='1'><c/></a>"));
        try { Telemetry.sendMetric("getter", new Bad()); } catch (e: Error) { trace(e.errorID); }
        trace("after");
    )";
    auto pairsOf = [](const TlmValue& v) {
        std::vector<std::string> out;
        for (const auto& [key, value] : static_cast<TlmValueBuffer*>(v.object())->Pairs())
            out.push_back(key + "=" + Describe(&value));
        std::sort(out.begin(), out.end());
        return out;
    };
    auto denseOf = [](const TlmValue& v) {
        std::vector<std::string> out;
        for (const TlmValue& value : static_cast<TlmValueBuffer*>(v.object())->DenseValues())
            out.push_back(Describe(&value));
        return out;
    };
    for (int32_t version : {9, 10}) {
        g_movieVersion = version;
        GlueRun run = RunWithTelemetry(program, true);
        g_movieVersion = 8;
        EXPECT_EQ(run.lines, (std::vector<std::string>{"77", "after"}));
        EXPECT_EQ(run.values["function"].type(), kTlmNull);

        const TlmValue& cycle = run.values["cycle"];
        ASSERT_EQ(cycle.type(), kTlmArray);
        EXPECT_EQ(static_cast<TlmValueBuffer*>(cycle.object())->DenseValue(1).object(), cycle.object());

        struct Split {
            const char* metric;
            std::vector<std::string> dense, pairs;
        } splits[] = {
            {"functionFirst", {}, {"1=1", "2=2"}},
            {"functionBetween", {"1"}, {"2=3"}},
            {"hole", {"1"}, {"2=3"}},
        };
        for (const Split& split : splits) {
            const TlmValue& v = run.values[split.metric];
            ASSERT_EQ(v.type(), kTlmArray) << split.metric;
            EXPECT_EQ(denseOf(v), split.dense) << split.metric;
            EXPECT_EQ(pairsOf(v), split.pairs) << split.metric;
        }

        ASSERT_EQ(run.values["uint"].type(), kTlmDouble);
        EXPECT_EQ(run.values["uint"].doubleValue(), 2147483648.0);

        const TlmValue& dictionary = run.values["dictionary"];
        if (version >= 10) {
            ASSERT_EQ(dictionary.type(), kTlmDictionary);
            auto* d = static_cast<TlmDictionary*>(dictionary.object());
            EXPECT_FALSE(d->WeakKeys());
            const TlmValue* seven = d->Get(TlmValue::String("7"));
            ASSERT_NE(seven, nullptr);
            EXPECT_EQ(seven->stringValue(), "seven");
        } else {
            EXPECT_EQ(dictionary.type(), kTlmObject);
        }

        ASSERT_EQ(run.values["ints"].type(), kTlmVectorInt);
        EXPECT_EQ(static_cast<TlmVectorInt*>(run.values["ints"].object())->length(), 0u);

        const TlmValue& twice = run.values["twice"];
        ASSERT_EQ(twice.type(), kTlmArray);
        auto* both = static_cast<TlmValueBuffer*>(twice.object());
        EXPECT_EQ(both->DenseValue(0).type(), kTlmObject);
        EXPECT_EQ(both->DenseValue(0).object(), both->DenseValue(1).object());

        // A legacy XML document goes as its text, marked a document.
        const TlmValue& document = run.values["document"];
        ASSERT_EQ(document.type(), kTlmXmlDocument);
        EXPECT_EQ(static_cast<TelemetryXmlValue*>(document.object())->text(), "<a b=\"1\"><c /></a>");
    }
}

TEST(TelemetryGlue, TheMoviesHandlersAnswerThePeersCommands) {
    TlmValue seven = TlmValue::Int(7);
    auto* inner = new TlmValueBuffer(true);
    inner->AddDense(TlmValue::Int(1));
    inner->AddDense(TlmValue::String("y"));
    TlmValue list = TlmValue::Object(kTlmArray, inner, false);
    NewPeerConnection();
    g_requests = {Request("double", &seven, 1),        Request("fails", nullptr, 2),
                  Request("throwsNumber", nullptr, 3), Request("fails", nullptr, std::nullopt),
                  Request("never", nullptr, 4),        Request("wrap", &list, 5)};
    GlueRun run = RunWithTelemetry(R"(
        import zorvel.profiler.Telemetry;
        trace(Telemetry.registerCommandHandler("double", function(params: Array): int { return params[0] * 2; }),
              Telemetry.registerCommandHandler("double", function(params: Array): int { return 0; }));
        Telemetry.registerCommandHandler("fails", function(params: Array): void { throw new Error("no luck", 1009); });
        Telemetry.registerCommandHandler("throwsNumber", function(params: Array): void { throw 5; });
        Telemetry.registerCommandHandler("wrap", function(params: Array): Object { return {got: params[0]}; });
        trace(Telemetry.unregisterCommandHandler("never"));
    )",
                                   true);
    g_requests.clear();
    EXPECT_EQ(run.lines, (std::vector<std::string>{"true false", "true"}));
    EXPECT_EQ(run.records, (std::vector<std::string>{".response 1 14 -", ".response 2 null 1009 no luck",
                                                     ".response 3 null -1 Unknown error",
                                                     ".response 4 null -2 Invalid method", ".response 5 ? -"}));
    // An array parameter arrives as an array, and an object result goes back whole.
    EXPECT_EQ(run.objects, (std::vector<std::string>{"got=[1,y]"}));
}

// The peer's values arrive as script values: a value met twice as one object, dates within the
// date range by their whole milliseconds, others as invalid dates.
TEST(TelemetryGlue, ParametersKeepSharedValuesAndDateRules) {
    auto* inner = new TlmValueBuffer(true);
    inner->AddDense(TlmValue::Int(3));
    auto* outer = new TlmValueBuffer(true);
    outer->AddDense(TlmValue::Object(kTlmArray, inner, false));
    outer->AddDense(TlmValue::Object(kTlmArray, inner, true));
    TlmValue twice = TlmValue::Object(kTlmArray, outer, false);
    TlmValue late = TlmValue::Object(kTlmDate, new TlmDate(8.7e15), false);
    TlmValue fraction = TlmValue::Object(kTlmDate, new TlmDate(-1.75), false);
    NewPeerConnection();
    g_requests = {Request("same", &twice, 1), Request("date", &late, 2), Request("date", &fraction, 3)};
    GlueRun run = RunWithTelemetry(R"(
        import zorvel.profiler.Telemetry;
        Telemetry.registerCommandHandler("same", function(params: Array): String {
            return String(params[0][0] === params[0][1]) + " " + params[0][1][0];
        });
        Telemetry.registerCommandHandler("date", function(params: Array): String {
            return String(params[0].getTime());
        });
    )",
                                   true);
    g_requests.clear();
    EXPECT_EQ(run.records, (std::vector<std::string>{".response 1 true 3 -", ".response 2 NaN -", ".response 3 -1 -"}));
}

// A vector of objects, kept element by element as the stream carried it, reaches the script as a
// vector of the same values (the runtime's own serializer reads what the player passes on).
TEST(TelemetryGlue, AnObjectVectorParameterArrivesWithItsElements) {
    auto* inner = new TlmValueBuffer(true);
    inner->AddDense(TlmValue::Bool(true));
    auto* vector = new TlmVectorObject(4, false);
    vector->Set(0, TlmValue::Int(1));
    vector->Set(1, TlmValue::String("two"));
    vector->Set(2, TlmValue::Object(kTlmArray, inner, false));
    TlmValue param = TlmValue::Object(kTlmVectorObject, vector, false);
    NewPeerConnection();
    g_requests = {Request("vector", &param, 1)};
    GlueRun run = RunWithTelemetry(R"(
        import zorvel.profiler.Telemetry;
        Telemetry.registerCommandHandler("vector", function(params: Array): String {
            var v: Object = params[0];
            return v.length + "," + v[0] + "," + v[1] + "," + v[2][0] + "," + (v[3] === null);
        });
    )",
                                   true);
    g_requests.clear();
    EXPECT_EQ(run.records, (std::vector<std::string>{".response 1 4,1,two,true,true -"}));
}

// Parameters of every other kind arrive as their own script kinds: XML (a document too, there
// being no XMLDocument class), byte arrays, number vectors with their fixed flag, dictionaries
// with name and object keys.
TEST(TelemetryGlue, ParametersOfEachKindArriveAsThatKind) {
    auto* bytes = new TlmByteArray();
    const uint8_t three[] = {1, 2, 250};
    bytes->Write(three, 3);
    auto* ints = new TlmVectorInt(2, true);
    ints->Set(0, 5);
    ints->Set(1, -6);
    auto* key = new TlmValueBuffer(true);
    key->AddDense(TlmValue::Int(9));
    auto* dictionary = new TlmDictionary(2, true);
    dictionary->Set(TlmValue::String("k"), TlmValue::Int(1));
    dictionary->Set(TlmValue::Object(kTlmArray, key, false), TlmValue::String("by object"));
    auto* all = new TlmValueBuffer(true);
    all->AddDense(TlmValue::Object(kTlmXml, new TelemetryXmlValue("<a b=\"1\"><c/></a>", false), false));
    all->AddDense(TlmValue::Object(kTlmXmlDocument, new TelemetryXmlValue("<d/>", true), false));
    all->AddDense(TlmValue::Object(kTlmByteArray, bytes, false));
    all->AddDense(TlmValue::Object(kTlmVectorInt, ints, false));
    all->AddDense(TlmValue::Object(kTlmDictionary, dictionary, false));
    all->AddPair("named", TlmValue::Double(2.5));
    TlmValue param = TlmValue::Object(kTlmArray, all, false);
    NewPeerConnection();
    g_requests = {Request("kinds", &param, 1)};
    GlueRun run = RunWithTelemetry(R"(
        import zorvel.profiler.Telemetry;
        import zorvel.utils.ByteArray;
        import zorvel.utils.Dictionary;
        Telemetry.registerCommandHandler("kinds", function(params: Array): String {
            var p: Array = params[0];
            var bytes: ByteArray = p[2];
            var ints: Vector.<int> = p[3];
            var d: Dictionary = p[4];
            var byObject: String = "";
            for (var k: Object in d) if (k is Array) byObject = k[0] + " " + d[k];
            return (p[0] is XML) + " " + p[0].@b + " " + p[0].c.length() + " " + (p[1] is XML) + " " +
                   bytes.length + ":" + bytes[2] + " " + ints.length + ":" + ints[1] + ":" + ints.fixed + " " +
                   d["k"] + " " + byObject + " " + p.named;
        });
    )",
                                   true);
    g_requests.clear();
    EXPECT_EQ(run.records, (std::vector<std::string>{".response 1 true 1 1 true 3:250 2:-6:true 1 9 by object 2.5 -"}));
}

// A handler belongs to the security domain of the code that registered it: code of another domain
// cannot take it away (the peer still reaches it), code of the same domain can, whichever movie it
// is. Content placed in no domain is its own owner.
TEST(TelemetryGlue, OnlyTheRegisteringDomainTakesAHandlerAway) {
    SecurityDomain home(nullptr, SecurityContext::kRemote, "http://home.example/", true);
    SecurityDomain other(nullptr, SecurityContext::kRemote, "http://other.example/", true);
    SecurityContext homeMovie;
    homeMovie.exactDomain = &home;
    SecurityContext sameDomainMovie;
    sameDomainMovie.exactDomain = &home;
    SecurityContext otherMovie;
    otherMovie.exactDomain = &other;
    SecurityContext noDomain;
    auto program = [](const char* body) { return std::string("import zorvel.profiler.Telemetry;\n") + body; };
    const std::string tryRemoving =
        program(R"(trace(Telemetry.unregisterCommandHandler("cmd"), Telemetry.unregisterCommandHandler("toString"));)");
    NewPeerConnection();
    g_requests = {Request("cmd", nullptr, 1), Request("toString", nullptr, 2), Request("mine", nullptr, 3)};
    GlueRun run =
        RunWithTelemetry(program(R"(trace("begin");)"), true,
                         {{program(R"(
        trace(Telemetry.registerCommandHandler("cmd", function(params: Array): int { return 1; }),
              Telemetry.registerCommandHandler("toString", function(params: Array): int { return 2; }),
              Telemetry.registerCommandHandler("toString", function(params: Array): int { return 3; }));)"),
                           &homeMovie},
                          {tryRemoving, &otherMovie},
                          {tryRemoving, &noDomain},
                          {program(R"(
        trace(Telemetry.registerCommandHandler("mine", function(params: Array): int { return 5; }));)"),
                           &noDomain},
                          {program(R"(trace(Telemetry.unregisterCommandHandler("mine"));)"), &homeMovie},
                          {program(R"(trace(Telemetry.unregisterCommandHandler("toString"));)"), &sameDomainMovie}});
    g_requests.clear();
    EXPECT_EQ(run.lines, (std::vector<std::string>{"begin", "true true false", "false false", "false false", "true",
                                                   "false", "true"}));
    // The refused removals left their handlers answering the peer.
    EXPECT_EQ(run.records,
              (std::vector<std::string>{".response 1 1 -", ".response 2 null -2 Invalid method", ".response 3 5 -"}));
}

// What the sampler sent: each sample's stack as method names, innermost first, with its ticks.
struct SampledRun {
    std::vector<std::string> lines;
    std::map<std::string, int32_t> ticksByStack;
    std::vector<std::vector<std::string>> stacks;
    int32_t samples = 0;
    int32_t tickTimes = 0;
    std::vector<std::string> names;    // the method name map, in id order
    std::vector<std::string> metrics;  // the other sampler and span records' names
};

// `program` runs on a core whose sampler is started; every trace line is a tick of the sampler
// when `tickOnTrace` is set, else the line waits for the sampler's own tick thread.
// `afterwards`, when given, runs on the core after the program, outside any script.
SampledRun RunSampled(const std::string& program, bool tickOnTrace,
                      const std::function<void(PlayerZvmCore*, Sampler*)>& afterwards = nullptr,
                      TelemetryClock* clock = nullptr) {
    CompileResult compiled = compileSources({{"main.zs", program}});
    EXPECT_TRUE(compiled.abc.size() > 0) << compiled.errorText();
    SampledRun run;
    RecordingTransport transport;
    TelemetrySession session(&transport, clock);
    QuietHost host;
    TelemetryConfig config;
    config.samplerAllowed = true;
    session.Start();
    PlayerTelemetry agent(&host, &session, config);
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig{});
        zvm::GCThreadScope scope(&gc);
        SecurityContext context;
        InstallScriptHostHooks();
        auto* core = new PlayerZvmCore(nullptr, &gc);
        host.core = core;
        core->SetContentSecurityContext(&context);
        core->SetTelemetry(&session, &agent);
        Sampler* sampler = core->sampler();
        EXPECT_NE(sampler, nullptr);
        core->SetTraceSink([&](const std::string& line) {
            run.lines.push_back(line);
            if (tickOnTrace) {
                sampler->Tick();
                return;
            }
            // The next boundary after a tick of the tick thread takes the sample.
            uint64_t before = sampler->totalTicks();
            while (sampler->totalTicks() == before) std::this_thread::yield();
        });
        if (core->Init()) {
            if (tickOnTrace) {
                sampler->Start(&session, false);
            } else {
                agent.EnableDetailedMetrics(nullptr);
            }
            core->RunActionBlock(compiled.abc.data(), static_cast<int32_t>(compiled.abc.size()));
            if (afterwards) afterwards(core, sampler);
        }
        agent.Update();
        sampler->Stop();
        host.core = nullptr;
        delete core;
    }
    zvm::GCHeap::destroy();
    session.Flush();
    TlmContext tables;
    TlmMemoryReader reader(&tables, reinterpret_cast<const uint8_t*>(transport.sent.data()),
                           static_cast<uint32_t>(transport.sent.size()));
    std::vector<std::vector<uint32_t>> stacks;
    std::vector<uint32_t> ticks;
    while (reader.Available() > 0) {
        TlmValue v;
        if (!reader.ReadValue(v)) break;
        tables.readerRefs().ClearObjects();
        auto* o = dynamic_cast<TlmTypedObject*>(v.object());
        if (o == nullptr) continue;
        const TlmValue* name = o->Member("name");
        const TlmValue* value = o->Member("value");
        if (name == nullptr || value == nullptr || name->type() != kTlmString) continue;
        if (name->stringValue() == ".sampler.sample") {
            auto* sample = dynamic_cast<TlmTypedObject*>(value->object());
            if (sample == nullptr) continue;
            ++run.samples;
            std::vector<uint32_t> stack;
            if (auto* ids = dynamic_cast<TlmVectorUint*>(sample->Member("callstack")->object()))
                stack = ids->elements();
            if (auto* times = dynamic_cast<TlmVectorDouble*>(sample->Member("ticktimes")->object()))
                run.tickTimes += static_cast<int32_t>(times->length());
            stacks.push_back(stack);
            ticks.push_back(static_cast<uint32_t>(sample->Member("numticks")->intValue()));
        } else if (name->stringValue() == ".sampler.methodNameMap") {
            auto* bytes = dynamic_cast<TlmByteArray*>(value->object());
            std::string text(reinterpret_cast<const char*>(bytes->data()), bytes->length());
            for (size_t at = 0; at < text.size();) {
                size_t end = text.find('\0', at);
                run.names.push_back(text.substr(at, end - at));
                at = end + 1;
            }
        } else if (name->stringValue().rfind(".sampler.", 0) == 0 || name->stringValue() == "span") {
            run.metrics.push_back(name->stringValue() + "=" + Describe(value));
        }
    }
    for (size_t i = 0; i < stacks.size(); ++i) {
        std::vector<std::string> methods;
        std::string key;
        for (uint32_t id : stacks[i]) {
            methods.push_back(id >= 1 && id <= run.names.size() ? run.names[id - 1] : "#" + std::to_string(id));
            key += (key.empty() ? "" : " < ") + methods.back();
        }
        run.stacks.push_back(methods);
        run.ticksByStack[key] += static_cast<int32_t>(ticks[i]);
    }
    return run;
}

// Twelve leaves made inside three branches: each made object calls out once, so the samples
// attribute exactly one tick to each constructor call on its own stack.
TEST(ScriptSampler, SamplesNameTheMethodsThatMadeEachObject) {
    SampledRun run = RunSampled(R"(
        class Leaf {
            public function Leaf() { trace("leaf"); }
        }
        class Branch {
            public var leaves: Array = [];
            public function Branch(count: int) {
                for (var i: int = 0; i < count; i++) leaves.push(new Leaf());
                trace("branch");
            }
        }
        function grow(branches: int, leaves: int): Array {
            var made: Array = [];
            for (var i: int = 0; i < branches; i++) made.push(new Branch(leaves));
            return made;
        }
        grow(3, 4);
    )",
                                true);
    ASSERT_EQ(run.lines.size(), 15u);
    EXPECT_EQ(run.samples, 15);
    EXPECT_EQ(run.tickTimes, 15);
    // Each method's name went out once, whatever the number of samples it is in.
    // The script's own code is the outermost frame and has no name; the trace native keeps a frame.
    // The native that wrote the line is innermost: natives are on the stack like script methods.
    EXPECT_EQ(run.names, (std::vector<std::string>{"writeLine", "trace", "Leaf", "Branch", "grow", ""}));
    EXPECT_EQ(run.ticksByStack, (std::map<std::string, int32_t>{{"writeLine < trace < Branch < grow < ", 3},
                                                                {"writeLine < trace < Leaf < Branch < grow < ", 12}}));
    EXPECT_EQ(std::count(run.metrics.begin(), run.metrics.end(), ".sampler.medianInterval=1000"), 1);
}

// A session clock that ticks the sampler once when it is read while armed.
class TickingClock : public TelemetryClock {
public:
    uint64_t MonotonicMicros() override {
        if (Sampler* sampler = armed.exchange(nullptr); sampler != nullptr) sampler->Tick();
        return now += 10;
    }
    std::atomic<Sampler*> armed{nullptr};
    std::atomic<uint64_t> now{0};
};

// A native the host calls with no script below it is sampled on its own: the tick that comes
// while it runs is served as it returns, with the native alone on the stack.
TEST(ScriptSampler, ANativeTheHostCallsIsSampledOnItsOwn) {
    TickingClock clock;
    SampledRun run = RunSampled(
        "trace('ran');", true,
        [&clock](PlayerZvmCore* core, Sampler* sampler) {
            ClassClosure* telemetry = core->GetPlayerClass(static_cast<uint32_t>(zvmglue::kTelemetryClassId));
            Multiname marker(core->publicNamespaces()->nsAt(static_cast<uint32_t>(ZvmCore::kUnversioned)),
                             core->internStringLatin1("spanMarker"));
            uint64_t samplesBefore = sampler->totalTicks();
            clock.armed = sampler;
            Atom value = telemetry->toplevel()->getProperty(telemetry->toAtom(), &marker, telemetry->vtable());
            EXPECT_GT(core->number(value), 0);
            EXPECT_EQ(sampler->totalTicks(), samplesBefore + 1);
        },
        &clock);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"ran"}));
    ASSERT_EQ(run.stacks.size(), 2u);
    EXPECT_EQ(run.stacks[1], (std::vector<std::string>{"spanMarker"}));
}

// Detailed metrics start the sampler on its own tick thread: the recursion is sampled at its
// bottom, deeper than a sample holds, and a span reports the depth the sampler counts.
TEST(ScriptSampler, TheTickThreadSamplesADeepRecursion) {
    SampledRun run = RunSampled(R"(
        import zorvel.profiler.Telemetry;
        function down(n: int): void {
            if (n > 0) {
                down(n - 1);
                return;
            }
            trace("bottom");
            Telemetry.sendSpanMetric("span", Telemetry.spanMarker, 1);
        }
        down(199);
    )",
                                false);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"bottom"}));
    EXPECT_NE(std::find(run.metrics.begin(), run.metrics.end(), ".sampler.calldepth=129"), run.metrics.end());
    bool deep = false;
    for (const std::vector<std::string>& stack : run.stacks) {
        ASSERT_LE(stack.size(), 128u);
        if (stack.size() < 128) continue;
        deep = true;
        EXPECT_EQ(stack.back(), "#4294967295");
        // Innermost may be the library's own methods that the bottom calls; below them the recursion.
        for (size_t i = 3; i + 1 < stack.size(); ++i) EXPECT_EQ(stack[i], "down") << i;
    }
    EXPECT_TRUE(deep);
    EXPECT_GE(run.samples, 1);
}

// A movie played by the player's own ticks with the telemetry its configuration asks for: the
// agent learns who the player is from the real player, the player's tick and movie records reach
// the session, memory comes from the collector, and the peer's command reaches the movie's handler
// through the tick.
TEST(PlayerTelemetryGlue, APlayingMovieReportsThroughTheRealPlayer) {
    std::vector<uint8_t> movie = stagemovie::DocumentMovie(R"(
        package {
        import zorvel.display.Sprite;
        import zorvel.events.Event;
        import zorvel.profiler.Telemetry;
        public class Main extends Sprite {
            public function Main() {
                super();
                trace(Telemetry.registerCommandHandler("triple", function(params: Array): int { return params[0] * 3; }));
                // Longer than the session's shortest span.
                this.addEventListener("ping", function(e: Object): void {
                    var start: Number = Telemetry.spanMarker;
                    while (Telemetry.spanMarker - start < 20) {}
                });
                this.dispatchEvent(new Event("ping"));
            }
        }
        }
    )",
                                                           "Main", 4);
    std::string sent;
    std::vector<std::string> lines;
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig{});
        zvm::GCThreadScope scope(&gc);
        auto* player = new stagemovie::MoviePlayer(&gc);
        PlayerZvmSettings settings;
        settings.mainPlayer = true;
        InstallScriptHostHooks();
        auto* core = new PlayerZvmCore(player, &gc, settings);
        core->SetTraceSink([&lines](const std::string& line) { lines.push_back(line); });
        TelemetryConfig config;
        config.address = "peer";
        config.port = 7934;
        config.samplerAllowed = true;
        auto transport = std::make_unique<RecordingTransport>();
        RecordingTransport* peer = transport.get();
        peer->copyTo = &sent;
        core->StartTelemetry(config, std::move(transport));
        ASSERT_NE(core->telemetryGlue(), nullptr);
        EXPECT_EQ(player->telemetry, core->telemetryGlue());
        EXPECT_TRUE(core->Init());
        core->telemetryGlue()->agent().EnableDetailedMetrics(nullptr);
        EXPECT_TRUE(core->sampler()->started());
        ScriptPlayer* root = player->RootMovie();
        root->SetScriptHost(core);
        root->SetExpectedLength(static_cast<int32_t>(movie.size()));
        EXPECT_TRUE(root->PushData(movie.data(), static_cast<int32_t>(movie.size()), 1));
        root->FinishData();
        root->SetDataComplete(true, root->Version());
        player->timelineStarted = true;
        player->OnMovieStart();
        for (int32_t tick = 0; tick < 3; ++tick) {
            if (tick == 2) {
                TlmValue seven = TlmValue::Int(7);
                NewPeerConnection();
                std::string request = Request("triple", &seven, 9);
                peer->listener()->OnDataReceived(reinterpret_cast<const uint8_t*>(request.data()),
                                                 static_cast<uint32_t>(request.size()));
            }
            player->now += 100;
            player->DoPlay(true);
        }
        delete core;
        EXPECT_EQ(player->telemetry, nullptr);
        delete player;
    }
    zvm::GCHeap::destroy();
    EXPECT_EQ(lines, (std::vector<std::string>{"true"}));

    TlmContext tables;
    TlmMemoryReader reader(&tables, reinterpret_cast<const uint8_t*>(sent.data()), static_cast<uint32_t>(sent.size()));
    std::map<std::string, std::string> values;
    std::map<std::string, int32_t> spans;
    std::vector<std::string> eventSpans;
    std::vector<std::string> responses;
    while (reader.Available() > 0) {
        TlmValue v;
        if (!reader.ReadValue(v)) break;
        tables.readerRefs().ClearObjects();
        auto* o = dynamic_cast<TlmTypedObject*>(v.object());
        if (o == nullptr) continue;
        std::string cls = o->GetTraits()->ClassName();
        if (cls == ".response") {
            auto* error = dynamic_cast<TlmTypedObject*>(o->Member("error")->object());
            responses.push_back(Describe(o->Member("id")) + " " + Describe(o->Member("result")) +
                                (error != nullptr ? " " + Describe(error->Member("code")) : std::string()));
            continue;
        }
        const TlmValue* name = o->Member("name");
        if (name == nullptr || name->type() != kTlmString) continue;
        if (cls == ".span") ++spans[name->stringValue()];
        if (cls == ".spanValue") eventSpans.push_back(name->stringValue() + " " + Describe(o->Member("value")));
        if (cls != ".value") continue;
        const TlmValue* value = o->Member("value");
        std::string text = Describe(value);
        if (value->type() == kTlmDouble) text = std::to_string(value->doubleValue());
        values[name->stringValue()] = text;
    }
    // Who the player is, from the player itself: made as the player starts, before the movie's
    // bytes came, the main movie's version is still the unknown one.
    EXPECT_EQ(values[".player.scriptplayerversion"], "39");
    EXPECT_FALSE(values[".platform.capabilities"].empty());
    // The movie's start and the player's ticks went into the session.
    EXPECT_EQ(values[".dwz.width"], "80");
    EXPECT_EQ(spans[".tlm.doplay"], 3);
    // A dispatch to a listener is a span with the event's type.
    EXPECT_EQ(std::count(eventSpans.begin(), eventSpans.end(), ".as.event ping"), 1)
        << ::testing::PrintToString(eventSpans);
    // The collector's bytes in use, in KiB, with the sampler counted in the overhead.
    EXPECT_NE(values.count(".mem.managed.used"), 0u);
    EXPECT_NE(values[".mem.managed.used"], "0");
    EXPECT_NE(values.count(".mem.telemetry.overhead"), 0u);
    EXPECT_EQ(responses, (std::vector<std::string>{"9 21"}));
}

// Calls visit with each object record the session sent, in order.
void ForEachRecord(const std::string& sent, const std::function<void(TlmTypedObject& record)>& visit) {
    TlmContext tables;
    TlmMemoryReader reader(&tables, reinterpret_cast<const uint8_t*>(sent.data()), static_cast<uint32_t>(sent.size()));
    while (reader.Available() > 0) {
        TlmValue v;
        if (!reader.ReadValue(v)) break;
        tables.readerRefs().ClearObjects();
        if (auto* o = dynamic_cast<TlmTypedObject*>(v.object()); o != nullptr) visit(*o);
    }
}

// The last value of each ".value" record the session sent, as text.
std::map<std::string, std::string> LastValues(const std::string& sent) {
    std::map<std::string, std::string> values;
    ForEachRecord(sent, [&](TlmTypedObject& o) {
        if (std::string(o.GetTraits()->ClassName()) != ".value") return;
        const TlmValue* name = o.Member("name");
        if (name != nullptr && name->type() == kTlmString) values[name->stringValue()] = Describe(o.Member("value"));
    });
    return values;
}

// Another player of the process is counted by its collector's blocks, its byte arrays and its
// bitmaps; a player sharing this player's collector is already in its own figures.
TEST(PlayerTelemetryGlue, OtherPlayersOfTheProcessAreCountedByTheirMemory) {
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    std::string sent;
    uint64_t otherBlocks = 0;
    {
        zvm::GC otherGc(zvm::GCHeap::instance(), zvm::GCConfig{});
        std::vector<void*> kept;
        auto* other = [&] {
            zvm::GCThreadScope scope(&otherGc);
            for (int32_t i = 0; i < 40; ++i) kept.push_back(otherGc.alloc(4000));
            // What its byte arrays and bitmaps hold outside the heap, as their holders report it.
            // (A budget no report can overdraw: the reports start no collection.)
            otherGc.policy().budget = 1 << 30;
            otherGc.signalDependentAllocation(8 * 1024, 0);
            otherGc.signalDependentAllocation(12 * 1024, 2);
            return new stagemovie::MoviePlayer(&otherGc);
        }();
        otherBlocks = (otherGc.getBytesInUse() + 4095) / 4096;
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig{});
        zvm::GCThreadScope scope(&gc);
        auto* player = new stagemovie::MoviePlayer(&gc);
        auto* sharing = new stagemovie::MoviePlayer(&gc);
        PlayerZvmSettings settings;
        settings.mainPlayer = true;
        InstallScriptHostHooks();
        auto* core = new PlayerZvmCore(player, &gc, settings);
        TelemetryConfig config;
        config.address = "peer";
        auto transport = std::make_unique<RecordingTransport>();
        transport->copyTo = &sent;
        core->StartTelemetry(config, std::move(transport));
        delete core;
        delete sharing;
        delete player;
        {
            zvm::GCThreadScope otherScope(&otherGc);
            delete other;
        }
    }
    zvm::GCHeap::destroy();
    ASSERT_GE(otherBlocks, 39u);
    EXPECT_EQ(LastValues(sent)[".mem.otherinstances"], std::to_string(otherBlocks * 4 + 8 + 12));
}

}  // namespace

namespace {

// Regions the renderer reported, as "metric name symbol xmin,xmax,ymin,ymax modified", in order.
std::vector<std::string> RegionRecords(const std::string& sent) {
    std::vector<std::string> regions;
    ForEachRecord(sent, [&](TlmTypedObject& o) {
        const std::string kind = o.GetTraits()->ClassName();
        if (kind == ".value" && Describe(o.Member("name")) == ".player.bitmapdata") {
            auto* made = dynamic_cast<TlmTypedObject*>(o.Member("value")->object());
            if (made == nullptr) return;
            regions.push_back(".player.bitmapdata " + Describe(made->Member("xmax")) + "x" +
                              Describe(made->Member("ymax")) + " id " + Describe(made->Member("id")));
            return;
        }
        if (kind != ".spanValue") return;
        auto* region = dynamic_cast<TlmTypedObject*>(o.Member("value")->object());
        if (region != nullptr && std::string(region->GetTraits()->ClassName()) == ".bitmapDataRegion") {
            regions.push_back(Describe(o.Member("name")) + " " + Describe(region->Member("xmin")) + "," +
                              Describe(region->Member("xmax")) + "," + Describe(region->Member("ymin")) + "," +
                              Describe(region->Member("ymax")) + " id " + Describe(region->Member("id")));
            return;
        }
        if (region == nullptr || std::string(region->GetTraits()->ClassName()) != ".region") return;
        regions.push_back(Describe(o.Member("name")) + " " + Describe(region->Member("name")) + " " +
                          Describe(region->Member("symbolname")) + " " + Describe(region->Member("xmin")) + "," +
                          Describe(region->Member("xmax")) + "," + Describe(region->Member("ymin")) + "," +
                          Describe(region->Member("ymax")) + " " + Describe(region->Member("modified")));
    });
    return regions;
}

}  // namespace

// With display-object capture on, each object the renderer draws is reported with its pixel
// bounds, its instance and class names and whether it changed since the last pass reported it;
// without capture nothing is.
TEST(PlayerTelemetryGlue, TheRendererReportsTheRegionsItDraws) {
    std::vector<uint8_t> movie = stagemovie::DocumentMovie(R"(
        package {
        import zorvel.display.BitmapData;
        import zorvel.display.Sprite;
        import zorvel.events.Event;
        import zorvel.geom.Point;
        import zorvel.geom.Rectangle;
        public class Main extends Sprite {
            private var ticks: int = 0;
            public function Main() {
                super();
                var box: Box = new Box();
                box.name = "box";
                box.x = 10;
                box.y = 5;
                addChild(box);
                var other: Box = new Box();
                other.name = "other";
                other.x = 60;
                other.y = 5;
                addChild(other);
                // Drawn through its scaling grid, stretched to twice its width.
                var sliced: Box = new Box();
                sliced.name = "sliced";
                sliced.scale9Grid = new Rectangle(5, 2, 10, 6);
                sliced.y = 40;
                sliced.scaleX = 2;
                addChild(sliced);
                addEventListener(Event.ENTER_FRAME, function(e: Event): void {
                    // The box moves at the third frame; the other one moves over it at the fourth.
                    ++ticks;
                    // Drawing off the screen is no region of the screen: the draw has its own
                    // record over its clip rectangle, naming the bitmap by the id it got when it
                    // was made.
                    if (ticks == 2) {
                        new BitmapData(1, 1);
                        var target: BitmapData = new BitmapData(40, 20);
                        target.draw(box, null, null, null, new Rectangle(2, 3, 30, 10));
                        target.copyPixels(new BitmapData(4, 4), new Rectangle(0, 0, 4, 4), new Point(3, 2));
                    }
                    if (ticks == 3) box.x = 30;
                    if (ticks == 4) other.x = 35;
                });
            }
        }
        }
        import zorvel.display.Sprite;
        class Box extends Sprite {
            public function Box() {
                super();
                graphics.beginFill(0x336699);
                graphics.drawRect(0, 0, 20, 10);
                graphics.endFill();
            }
        }
    )",
                                                           "Main", 6);
    for (bool capture : {true, false}) {
        std::string sent;
        stagemovie::Play(movie, 5, [&](CorePlayer*, PlayerZvmCore* core, int32_t tick) {
            if (tick != 0) return;
            TelemetryConfig config;
            config.address = "peer";
            config.displayObjectsAllowed = capture;
            auto transport = std::make_unique<RecordingTransport>();
            transport->copyTo = &sent;
            core->StartTelemetry(config, std::move(transport));
            ASSERT_NE(core->telemetryGlue(), nullptr);
            core->telemetryGlue()->agent().EnableDetailedMetrics(nullptr);
        });
        std::vector<std::string> regions = RegionRecords(sent);
        if (!capture) {
            EXPECT_TRUE(regions.empty()) << regions.front();
            continue;
        }
        // The device bounds the renderer drew, a pixel of antialiasing round each box. An object
        // is reported when it is drawn again; it is marked changed only in the first pass after
        // it changed (the box drawn again under the other one is not).
        EXPECT_EQ(regions, (std::vector<std::string>{
                               ".rend.update.object box Box 9,31,4,16 true",
                               ".rend.update.object other Box 59,81,4,16 true",
                               ".rend.update.object.scale9 sliced Box -1,41,39,51 true",
                               ".player.bitmapdata 1x1 id 1",
                               ".player.bitmapdata 40x20 id 2",
                               ".rend.bitmapdata.draw 2,32,3,13 id 2",
                               ".player.bitmapdata 4x4 id 3",
                               ".rend.bitmapdata.copypixels 3,7,2,6 id 2",
                               ".rend.update.object box Box 29,51,4,16 true",
                               ".rend.update.object box Box 29,51,4,16 false",
                               ".rend.update.object other Box 34,56,4,16 true",
                           }));
    }
}

namespace {

// Every value each ".value" record of the name sent, in order.
std::vector<int64_t> History(const std::string& sent, const std::string& metric) {
    std::vector<int64_t> values;
    ForEachRecord(sent, [&](TlmTypedObject& o) {
        if (std::string(o.GetTraits()->ClassName()) != ".value") return;
        const TlmValue* name = o.Member("name");
        if (name == nullptr || name->type() != kTlmString || name->stringValue() != metric) return;
        const TlmValue* value = o.Member("value");
        values.push_back(value->type() == kTlmDouble ? static_cast<int64_t>(value->doubleValue()) : value->intValue());
    });
    return values;
}

}  // namespace

// The memory script bitmaps, byte arrays and the display's cached and filtered pixels hold is
// reported under their own metrics as it changes, and counts in the bitmap total.
TEST(PlayerTelemetryGlue, BitmapsByteArraysAndCachedPixelsAreCounted) {
    std::vector<uint8_t> movie = stagemovie::DocumentMovie(R"(
        package {
        import zorvel.display.BitmapData;
        import zorvel.display.Sprite;
        import zorvel.events.Event;
        import zorvel.filters.BlurFilter;
        import zorvel.utils.ByteArray;
        public class Main extends Sprite {
            private var ticks: int = 0;
            private var pixels: BitmapData;
            private var bytes: ByteArray = new ByteArray();
            public function Main() {
                super();
                addEventListener(Event.ENTER_FRAME, function(e: Event): void {
                    ++ticks;
                    if (ticks == 2) {
                        pixels = new BitmapData(256, 256, true, 0);
                        bytes.length = 1048576;
                    }
                    if (ticks == 4) {
                        bytes.length = 3 * 1048576;
                        var cached: Sprite = box(32);
                        cached.cacheAsBitmap = true;
                        cached.x = 5;
                        cached.y = 5;
                        addChild(cached);
                        var blurred: Sprite = box(16);
                        blurred.filters = [new BlurFilter(8, 8, 1)];
                        blurred.x = 50;
                        blurred.y = 20;
                        addChild(blurred);
                    }
                });
            }
            private function box(side: int): Sprite {
                var s: Sprite = new Sprite();
                s.graphics.beginFill(0x336699);
                s.graphics.drawRect(0, 0, side, side);
                s.graphics.endFill();
                return s;
            }
        }
        }
    )",
                                                           "Main", 6);
    std::string sent;
    stagemovie::Play(movie, 7, [&](CorePlayer*, PlayerZvmCore* core, int32_t tick) {
        if (tick != 0) return;
        TelemetryConfig config;
        config.address = "peer";
        auto transport = std::make_unique<RecordingTransport>();
        transport->copyTo = &sent;
        core->StartTelemetry(config, std::move(transport));
        ASSERT_NE(core->telemetryGlue(), nullptr);
    });
    // The script's bitmap and byte array, as they grow.
    EXPECT_EQ(History(sent, ".mem.bitmap.data"), (std::vector<int64_t>{256}));
    EXPECT_EQ(History(sent, ".mem.bytearray"), (std::vector<int64_t>{1024, 3072}));
    // The two boxes' surface pixels, a pixel or two of antialiasing round each: 32 x 32 and
    // 16 x 16 at least, 36 x 36 and 20 x 20 at most.
    const std::vector<int64_t> cache = History(sent, ".mem.bitmap.cache");
    ASSERT_FALSE(cache.empty());
    EXPECT_GE(cache.back(), (32 * 32 + 16 * 16) * 4 / 1024);
    EXPECT_LE(cache.back(), ((36 * 36 + 20 * 20) * 4 + 1023) / 1024);
    // The blurred box's filtered pixels: its own at least, at most the box grown by the blur.
    const std::vector<int64_t> filter = History(sent, ".mem.bitmap.filter");
    ASSERT_FALSE(filter.empty());
    EXPECT_GE(filter.back(), 1);
    EXPECT_LE(filter.back(), ((16 + 2 + 16) * (16 + 2 + 16) * 4 + 1023) / 1024);
    // The stage's canvas: 80 x 60 pixels of 4 bytes.
    EXPECT_EQ(History(sent, ".mem.bitmap.display"), (std::vector<int64_t>{(80 * 60 * 4 + 512) / 1024}));
    const std::vector<int64_t> bitmap = History(sent, ".mem.bitmap");
    ASSERT_FALSE(bitmap.empty());
    EXPECT_NEAR(bitmap.back(), 256 + cache.back() + filter.back() + (80 * 60 * 4 + 512) / 1024, 2);
    // Accounts nothing in the player keeps stay 0 and are never sent (the movie has no images).
    for (const char* none : {".mem.bitmap.image", ".mem.bitmap.source", ".mem.script"})
        EXPECT_TRUE(History(sent, none).empty()) << none;
}

namespace {

// A script movie whose timeline places a clip layer over a box and a clip holding a box, drawn
// through its own cached pixels, by name.
std::vector<uint8_t> ClippedAndCachedMovie() {
    DwzWriter writer(12, SRECT{0, stagemovie::kWidth * 20, 0, stagemovie::kHeight * 20}, stagemovie::kRate);
    writer.FileAttributes(kDwzAttrScriptVM);
    writer.SetBackgroundColor(0xFFFFFF);
    // The timeline cannot give a placement its own pixels yet: the script does.
    writer.DoAbc(0, "main", stagemovie::Compile(R"(
        package {
        import zorvel.display.DisplayObject;
        import zorvel.display.MovieClip;
        import zorvel.events.Event;
        import zorvel.filters.BlurFilter;
        public class Main extends MovieClip {
            public var clip: DisplayObject;
            public var under: DisplayObject;
            public var cached: DisplayObject;
            private var ticks: int = 0;
            public function Main() {
                super();
                stop();
                // The box gets pixels of its own at the first frame and a filter at the third.
                addEventListener(Event.ENTER_FRAME, function(e: Event): void {
                    ++ticks;
                    if (ticks == 1) cached.cacheAsBitmap = true;
                    if (ticks == 3) cached.filters = [new BlurFilter(4, 4, 1)];
                });
            }
        }
        }
    )"));
    writer.Tag(kTagSymbolClass, stagemovie::SymbolClassBody({{0, "Main"}}));
    writer.DefineSolidBox(1, 20 * 20, 10 * 20, 0xFF000000);
    writer.DefineSolidBox(2, 40 * 20, 40 * 20, 0xFF336699);
    auto place = [&](uint16_t depth, uint16_t id, int32_t x, int32_t y, const char* name) {
        DwzPlacement p;
        p.depth = depth;
        p.id = id;
        GeomMatrix at;
        GeomMatrix::SetIdentity(&at, nullptr);
        at.tx = x * 20;
        at.ty = y * 20;
        p.matrix = at;
        p.name = name;
        return p;
    };
    DwzPlacement clip = place(1, 1, 10, 10, "clip");
    clip.clipDepth = 2;
    writer.PlaceObject2(clip);
    writer.PlaceObject2(place(2, 2, 0, 0, "under"));
    // The cached clip holds the box at its origin.
    DwzWriter inside(12, SRECT{0, 0, 0, 0}, 0);
    inside.PlaceObject2(place(1, 1, 0, 0, "inner"));
    inside.ShowFrame();
    writer.DefineSprite(3, inside);
    DwzPlacement cached = place(3, 3, 50, 40, "cached");
    cached.cacheAsBitmap = true;
    writer.PlaceObject2(cached);
    for (int32_t i = 0; i < 4; ++i) writer.ShowFrame();
    return writer.Finish(false);
}

}  // namespace

// A movie's images count as its player's image memory (two lossless bitmaps of 64 x 64 and
// 100 x 30 pixels), the stage's canvas as its display memory.
TEST(PlayerTelemetryGlue, TheMoviesImagesAreItsImageMemory) {
    DwzWriter writer(12, SRECT{0, stagemovie::kWidth * 20, 0, stagemovie::kHeight * 20}, stagemovie::kRate);
    writer.FileAttributes(kDwzAttrScriptVM);
    writer.SetBackgroundColor(0xFFFFFF);
    writer.DoAbc(0, "main", stagemovie::Compile(R"(
        package {
        import zorvel.display.MovieClip;
        public class Main extends MovieClip {
            public function Main() { super(); stop(); }
        }
        }
    )"));
    writer.Tag(kTagSymbolClass, stagemovie::SymbolClassBody({{0, "Main"}}));
    writer.DefineBitsLossless2(1, 64, 64, std::vector<uint32_t>(64 * 64, 0xFF336699));
    writer.DefineBitsLossless2(2, 100, 30, std::vector<uint32_t>(100 * 30, 0x80402010));
    writer.ShowFrame();
    writer.ShowFrame();
    std::string sent;
    stagemovie::Play(writer.Finish(false), 2, [&](CorePlayer*, PlayerZvmCore* core, int32_t tick) {
        if (tick != 0) return;
        TelemetryConfig config;
        config.address = "peer";
        auto transport = std::make_unique<RecordingTransport>();
        transport->copyTo = &sent;
        core->StartTelemetry(config, std::move(transport));
        ASSERT_NE(core->telemetryGlue(), nullptr);
    });
    // 32-bit pixels: (64 x 64 + 100 x 30) x 4 bytes; in the total with the stage's canvas (80 x 60
    // pixels) from the first tick after the first screen pass.
    constexpr int64_t kImages = (64 * 64 + 100 * 30) * 4;
    constexpr int64_t kCanvas = 80 * 60 * 4;
    EXPECT_EQ(History(sent, ".mem.bitmap.image"), (std::vector<int64_t>{(kImages + 512) / 1024}));
    EXPECT_EQ(History(sent, ".mem.bitmap"),
              (std::vector<int64_t>{(kImages + 512) / 1024, (kImages + kCanvas + 512) / 1024}));
}

// A movie script loads counts its images as its player's image memory while it is loaded: a
// child of one 64 x 64 lossless bitmap, loaded from bytes and unloaded two frames later.
TEST(PlayerTelemetryGlue, AMovieScriptLoadsCountsItsImagesUntilItIsUnloaded) {
    DwzWriter child(12, SRECT{0, stagemovie::kWidth * 20, 0, stagemovie::kHeight * 20}, stagemovie::kRate);
    child.FileAttributes(kDwzAttrScriptVM);
    child.DefineBitsLossless2(1, 64, 64, std::vector<uint32_t>(64 * 64, 0xFF336699));
    child.ShowFrame();
    std::string values;
    for (uint8_t byte : child.Finish(false)) values += (values.empty() ? "" : ",") + std::to_string(byte);
    const std::vector<uint8_t> movie = stagemovie::DocumentMovie(R"(
        package {
        import zorvel.display.Loader;
        import zorvel.display.Sprite;
        import zorvel.events.Event;
        import zorvel.system.LoaderContext;
        import zorvel.utils.ByteArray;
        public class Main extends Sprite {
            private var loader: Loader = new Loader();
            private var frames: int = -1;
            public function Main() {
                super();
                addChild(loader);
                loader.contentLoaderInfo.addEventListener("complete", onComplete);
                addEventListener("enterFrame", onEnter);
                var values: Array = [)" + values + R"(];
                var bytes: ByteArray = new ByteArray();
                for (var i: int = 0; i < values.length; i++) bytes.writeByte(values[i]);
                var context: LoaderContext = new LoaderContext();
                context.allowCodeImport = true;
                loader.loadBytes(bytes, context);
            }
            private function onComplete(e: Event): void { trace("loaded"); frames = 0; }
            private function onEnter(e: Event): void {
                if (frames >= 0 && ++frames == 2) { loader.unload(); trace("unloaded"); }
            }
        }
        }
    )",
                                                                 "Main", 1);
    // Content of a server may load bytes (local content may not).
    SecurityContext remote;
    remote.sandboxType = SecurityContext::kRemote;
    std::string sent;
    const stagemovie::MovieRun run = stagemovie::Play(
        movie, 6,
        [&](CorePlayer*, PlayerZvmCore* core, int32_t tick) {
            if (tick != 0) return;
            TelemetryConfig config;
            config.address = "peer";
            auto transport = std::make_unique<RecordingTransport>();
            transport->copyTo = &sent;
            core->StartTelemetry(config, std::move(transport));
            ASSERT_NE(core->telemetryGlue(), nullptr);
        },
        false, &remote);
    ASSERT_NE(std::find(run.lines.begin(), run.lines.end(), "unloaded"), run.lines.end());
    EXPECT_EQ(History(sent, ".mem.bitmap.image"), (std::vector<int64_t>{(64 * 64 * 4 + 512) / 1024, 0}));
    EXPECT_EQ(run.uncaught, 0);
}

// The root movie's telemetry-enabling tag asks for detailed metrics once, with or without the
// password's digest; a wrong digest is refused and a tag of another length ignored. The tag
// stands in the second of three looping frames, so the timeline walks it more than once.
TEST(PlayerTelemetryGlue, TheMoviesTelemetryTagEnablesDetailedMetricsOnce) {
    // SHA-256 of "pass" (sha256sum).
    const std::vector<uint8_t> passDigest = {0xd7, 0x4f, 0xf0, 0xee, 0x8d, 0xa3, 0xb9, 0x80, 0x6b, 0x18, 0xc8,
                                             0x77, 0xdb, 0xf2, 0x9b, 0xbd, 0xe5, 0x0b, 0x5b, 0xd8, 0xe4, 0xda,
                                             0xd7, 0xa3, 0xa7, 0x25, 0x00, 0x0f, 0xeb, 0x82, 0xe8, 0xf1};
    std::vector<uint8_t> wrongDigest = passDigest;
    wrongDigest[31] ^= 1;
    struct Case {
        const char* what;
        std::vector<uint8_t> afterReserved;
        int started, refused;
    };
    const std::vector<Case> cases = {
        {"no digest", {}, 1, 0},
        {"the password's digest", passDigest, 1, 0},
        {"a digest one bit off", wrongDigest, 0, 1},
        {"neither empty nor a digest", {1, 2, 3, 4, 5}, 0, 0},
    };
    for (const Case& c : cases) {
        DwzWriter writer(12, SRECT{0, stagemovie::kWidth * 20, 0, stagemovie::kHeight * 20}, stagemovie::kRate);
        writer.FileAttributes(kDwzAttrScriptVM);
        writer.DoAbc(0, "main", stagemovie::Compile(R"(
            package {
            import zorvel.display.MovieClip;
            public class Main extends MovieClip {
                public function Main() { super(); }
            }
            }
        )"));
        writer.Tag(kTagSymbolClass, stagemovie::SymbolClassBody({{0, "Main"}}));
        writer.ShowFrame();
        std::vector<uint8_t> body = {0, 0};
        body.insert(body.end(), c.afterReserved.begin(), c.afterReserved.end());
        writer.Tag(kTagEnableTelemetry, body);
        writer.ShowFrame();
        writer.ShowFrame();
        std::string sent;
        const stagemovie::MovieRun run =
            stagemovie::Play(writer.Finish(false), 8, [&](CorePlayer*, PlayerZvmCore* core, int32_t tick) {
                if (tick != 0) return;
                TelemetryConfig config;
                config.address = "peer";
                config.password = "pass";
                config.samplerAllowed = true;
                auto transport = std::make_unique<RecordingTransport>();
                transport->copyTo = &sent;
                core->StartTelemetry(config, std::move(transport));
                ASSERT_NE(core->telemetryGlue(), nullptr);
                const auto& digest = core->telemetryGlue()->agent().passwordDigest();
                ASSERT_TRUE(std::equal(digest.begin(), digest.end(), passDigest.begin()));
            });
        EXPECT_EQ(run.uncaught, 0) << c.what;
        int started = 0, refused = 0, categories = 0;
        ForEachRecord(sent, [&](TlmTypedObject& o) {
            if (std::string(o.GetTraits()->ClassName()) != ".value") return;
            const std::string name = o.Member("name")->stringValue();
            const TlmValue* value = o.Member("value");
            if (name == ".tlm.detailedMetrics.start") ++started;
            if (name == ".tlm.detailedMetrics.error" && value->stringValue() == "Wrong password") ++refused;
            if (name == ".tlm.category.start" &&
                (value->stringValue() == "customMetrics" || value->stringValue() == "sampler"))
                ++categories;
        });
        EXPECT_EQ(started, c.started) << c.what;
        EXPECT_EQ(refused, c.refused) << c.what;
        EXPECT_EQ(categories, 2 * c.started) << c.what;
    }
}

// A clip layer's shape and a cached surface drawn again (and shown) are reported as regions of
// their own; an object drawn into its own surface is reported as the surface.
TEST(PlayerTelemetryGlue, ClipLayersAndCachedSurfacesAreReportedAsTheyAreDrawn) {
    std::string sent;
    auto run = stagemovie::Play(ClippedAndCachedMovie(), 4, [&](CorePlayer*, PlayerZvmCore* core, int32_t tick) {
        if (tick != 0) return;
        TelemetryConfig config;
        config.address = "peer";
        config.displayObjectsAllowed = true;
        auto transport = std::make_unique<RecordingTransport>();
        transport->copyTo = &sent;
        core->StartTelemetry(config, std::move(transport));
        ASSERT_NE(core->telemetryGlue(), nullptr);
        core->telemetryGlue()->agent().EnableDetailedMetrics(nullptr);
    });
    // The shape the clip layer clips, then the clip layer's shape as drawn (a pixel of
    // antialiasing round it), reported once its clipped siblings are. The box inside the cached
    // clip at its place on the screen (unchanged when the clip is filtered), then the clip's
    // pixels as their region, grown by the blur when filtered, and the same pixels again as they
    // are put on the screen; passes that only show the kept pixels report nothing.
    EXPECT_EQ(RegionRecords(sent), (std::vector<std::string>{
                                       ".rend.update.object under zorvel.display::Shape -1,41,-1,41 true",
                                       ".rend.update.object.clipbracket clip zorvel.display::Shape 9,31,9,21 true",
                                       ".rend.update.object inner zorvel.display::Shape 49,71,39,51 true",
                                       ".rend.update.surface cached zorvel.display::MovieClip 49,71,39,51 true",
                                       ".rend.update.cached.surface cached zorvel.display::MovieClip 49,71,39,51 true",
                                       ".rend.update.object inner zorvel.display::Shape 49,71,39,51 false",
                                       ".rend.update.surface cached zorvel.display::MovieClip 47,73,37,53 true",
                                       ".rend.update.cached.surface cached zorvel.display::MovieClip 47,73,37,53 true",
                                   }));
    EXPECT_EQ(run.uncaught, 0);
}

// What sockets hold to send is the process's shared network memory, and the player's network
// memory with it: two sockets of 40 and 24 KiB waiting, one closed, then the other gone.
TEST(PlayerTelemetryGlue, BytesSocketsHoldToSendAreSharedNetworkMemory) {
    std::vector<uint8_t> movie = stagemovie::DocumentMovie(R"(
        package {
        import zorvel.display.Sprite;
        public class Main extends Sprite {
            public function Main() { super(); }
        }
        }
    )",
                                                           "Main", 6);
    std::string sent;
    std::optional<PlatformSocket> first, second;
    stagemovie::MovieRun run = stagemovie::Play(movie, 5, [&](CorePlayer*, PlayerZvmCore* core, int32_t tick) {
        if (tick == 0) {
            TelemetryConfig config;
            config.address = "peer";
            auto transport = std::make_unique<RecordingTransport>();
            transport->copyTo = &sent;
            core->StartTelemetry(config, std::move(transport));
            ASSERT_NE(core->telemetryGlue(), nullptr);
            const std::vector<uint8_t> bytes(40 * 1024, 7);
            first.emplace().Write(bytes.data(), bytes.size());
            second.emplace().Write(bytes.data(), 24 * 1024);
        }
        if (tick == 2) first->Close(false);
        if (tick == 3) second.reset();
    });
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(History(sent, ".mem.network.shared"), (std::vector<int64_t>{64, 24, 0}));
    // The recording transport holds no socket of its own, so nothing is taken off for it.
    EXPECT_EQ(History(sent, ".mem.network"), (std::vector<int64_t>{64, 24, 0}));
}

namespace {

// A telemetry peer on loopback: keeps what the player sends and wakes the test as it arrives.
class RecordingPeer : public quenth::testpeers::LoopbackTcpServer {
public:
    ~RecordingPeer() override { Stop(); }
    // Whether text arrived before the time-out.
    bool WaitFor(const std::string& text, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_arrived.wait_for(lock, timeout, [&] { return m_received.find(text) != std::string::npos; });
    }

protected:
    void Serve(quenth::testpeers::LoopbackSocket& connection) override {
        std::string chunk;
        while (!Stopping()) {
            chunk.clear();
            auto status = connection.Read(chunk, std::chrono::milliseconds(50));
            if (status == quenth::testpeers::LoopbackSocket::ReadStatus::kClosed) return;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received += chunk;
            m_arrived.notify_all();
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::string m_received;
};

}  // namespace

// A player takes its telemetry from the configuration file in the home folder: none without the
// file or without an address in it, else a connection to the named peer, which hears the
// session's and the player's first records.
TEST(PlayerTelemetryGlue, TheConfigurationFileInTheHomeFolderStartsTheTelemetry) {
    std::vector<uint8_t> movie = stagemovie::DocumentMovie(R"(
        package {
        import zorvel.display.Sprite;
        public class Main extends Sprite {
            public function Main() { super(); }
        }
        }
    )",
                                                           "Main", 6);
    // Off the stack: the collector scans the test's stack while the peer's threads write it.
    auto owned = std::make_unique<RecordingPeer>();
    RecordingPeer& peer = *owned;
    ASSERT_TRUE(peer.Start().ok());
    quenth::testpeers::TempDirectory root("telemetry-home");
    std::filesystem::create_directories(root.Path() / "home");
    OSXFileSystem::SetRootForTesting(root.Path().string());
    struct Case {
        const char* file;  // null: no file
        bool connects;
    };
    const std::string address = "TelemetryAddress=127.0.0.1:" + std::to_string(peer.Port()) + "\n";
    const Case cases[] = {{nullptr, false}, {"SamplerEnabled=true\n", false}, {address.c_str(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file != nullptr ? c.file : "no file");
        if (c.file != nullptr) std::ofstream(root.Path() / "home" / ".telemetry.cfg") << c.file;
        bool started = false;
        stagemovie::MovieRun run = stagemovie::Play(movie, 2, [&](CorePlayer*, PlayerZvmCore* core, int32_t tick) {
            if (tick != 0) return;
            OSXFileSystem fs;
            core->StartTelemetryFromConfiguration(fs);
            started = core->telemetryGlue() != nullptr;
            if (!started) return;
            // The player's own steps connect and send; between them the test waits for the peer.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            bool heard = false;
            while (!heard && std::chrono::steady_clock::now() < deadline) {
                core->telemetryGlue()->Tick();
                core->telemetryGlue()->session().Flush();
                heard = peer.WaitFor(".player.version", std::chrono::milliseconds(20));
            }
            EXPECT_TRUE(heard);
        });
        EXPECT_EQ(run.uncaught, 0);
        EXPECT_EQ(started, c.connects);
    }
    OSXFileSystem::SetRootForTesting("");
    EXPECT_TRUE(peer.WaitFor(".tlm.version", std::chrono::seconds(1)));
    EXPECT_EQ(peer.Accepted(), 1u);
}

// Messages an RTMP connection holds to send are shared network memory too: 48 KiB queued on
// one connection's scheduler, then 16 KiB sent, then the stream released.
TEST(PlayerTelemetryGlue, MessagesRtmpConnectionsHoldToSendAreSharedNetworkMemory) {
    std::vector<uint8_t> movie = stagemovie::DocumentMovie(R"(
        package {
        import zorvel.display.Sprite;
        public class Main extends Sprite {
            public function Main() { super(); }
        }
        }
    )",
                                                           "Main", 6);
    constexpr unsigned kMessageBytes = 16 * 1024;
    std::string sent;
    auto scheduler = std::make_shared<zmp::RtmpScheduler>();
    auto queue = [&](unsigned stream) {
        const std::vector<std::byte> payload(kMessageBytes, std::byte{7});
        std::shared_ptr<zmp::IByteBuffer> buffer = zmp::IByteBuffer::Create(kMessageBytes, nullptr);
        buffer->CopyFrom(payload.data(), kMessageBytes);
        scheduler->EnqueueMessage(
            zmp::IRtmpMessage::Create(std::move(buffer), zmp::EMessageType::kMessageType_Video, stream, 0), stream,
            zmp::EMessagePriority::kMessagePriority_Normal);
    };
    stagemovie::MovieRun run = stagemovie::Play(movie, 5, [&](CorePlayer*, PlayerZvmCore* core, int32_t tick) {
        if (tick == 0) {
            TelemetryConfig config;
            config.address = "peer";
            auto transport = std::make_unique<RecordingTransport>();
            transport->copyTo = &sent;
            core->StartTelemetry(config, std::move(transport));
            ASSERT_NE(core->telemetryGlue(), nullptr);
            queue(1);
            queue(1);
            queue(2);
        }
        if (tick == 2) {
            // Written whole, then dropped by the next fetch.
            std::lock_guard<zmp::IMessagePump> guard(*scheduler);
            auto* message = dynamic_cast<zmp::IRtmpMessage*>(scheduler->FetchMessage());
            ASSERT_NE(message, nullptr);
            message->setConsumedLength(message->getMessageLength());
            scheduler->FetchMessage();
        }
        if (tick == 3) scheduler.reset();
    });
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(History(sent, ".mem.network.shared"), (std::vector<int64_t>{48, 32, 0}));
}

// What a stream holds in its buffer counts as the player's network memory: 40 tags of 4,096
// bytes of sound appended to a stream that waits for 100 seconds of it.
TEST(PlayerTelemetryGlue, WhatTheStreamsBufferIsTheirNetworkMemory) {
    std::vector<uint8_t> movie = stagemovie::DocumentMovie(R"(
        package {
        import zorvel.display.Sprite;
        import zorvel.events.Event;
        import zorvel.net.NetConnection;
        import zorvel.net.NetStream;
        import zorvel.utils.ByteArray;
        public class Main extends Sprite {
            private var ticks: int = 0;
            private var connection: NetConnection = new NetConnection();
            private var stream: NetStream;
            public function Main() {
                super();
                addEventListener(Event.ENTER_FRAME, function(e: Event): void {
                    ++ticks;
                    if (ticks == 4) stream.close();
                    if (ticks != 2) return;
                    connection.connect(null);
                    stream = new NetStream(connection);
                    stream.bufferTime = 100;
                    stream.play(null);
                    stream.appendBytesAction("resetBegin");
                    stream.appendBytes(sound());
                });
            }
            // The stream's container with 40 sound tags of 16-bit stereo PCM at 44.1 kHz.
            private function sound(): ByteArray {
                var b: ByteArray = new ByteArray();
                b.writeByte(0x5A); b.writeByte(0x4C); b.writeByte(0x56); b.writeByte(1); b.writeByte(4);
                b.writeUnsignedInt(9);
                b.writeUnsignedInt(0);
                for (var i: int = 0; i < 40; ++i) {
                    var size: int = 4097;
                    var time: int = i * 23;
                    b.writeByte(8);
                    b.writeByte(size >> 16); b.writeByte((size >> 8) & 255); b.writeByte(size & 255);
                    b.writeByte(time >> 16); b.writeByte((time >> 8) & 255); b.writeByte(time & 255); b.writeByte(0);
                    b.writeByte(0); b.writeByte(0); b.writeByte(0);
                    b.writeByte(0x3F);
                    for (var j: int = 0; j < 4096; ++j) b.writeByte(0);
                    b.writeUnsignedInt(11 + size);
                }
                return b;
            }
        }
        }
    )",
                                                           "Main", 6);
    std::string sent;
    stagemovie::MovieRun run = stagemovie::Play(movie, 5, [&](CorePlayer*, PlayerZvmCore* core, int32_t tick) {
        if (tick != 0) return;
        TelemetryConfig config;
        config.address = "peer";
        auto transport = std::make_unique<RecordingTransport>();
        transport->copyTo = &sent;
        core->StartTelemetry(config, std::move(transport));
        ASSERT_NE(core->telemetryGlue(), nullptr);
    });
    EXPECT_EQ(run.uncaught, 0);
    // The tags' bytes (each 4,097 with its sound header) as they arrived, what is left of them while
    // the stream feeds its decoder, then nothing once it is closed.
    const std::vector<int64_t> network = History(sent, ".mem.network");
    ASSERT_GE(network.size(), 2u);
    EXPECT_EQ(network.front(), 40 * 4097 / 1024);
    EXPECT_TRUE(std::is_sorted(network.rbegin(), network.rend())) << ::testing::PrintToString(network);
    EXPECT_EQ(network.back(), 0);
}

// Each new layout of the view is reported as the rectangle from the origin to the view's right and
// bottom edges; a full-screen view reports the full-screen rectangle it shows.
TEST(PlayerTelemetryGlue, TheViewsNewLayoutIsReportedAsARectangle) {
    std::string sent;
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig{});
        zvm::GCThreadScope scope(&gc);
        auto* player = new stagemovie::MoviePlayer(&gc);
        PlayerZvmSettings settings;
        settings.mainPlayer = true;
        InstallScriptHostHooks();
        auto* core = new PlayerZvmCore(player, &gc, settings);
        TelemetryConfig config;
        config.address = "peer";
        config.port = 7934;
        auto transport = std::make_unique<RecordingTransport>();
        transport->copyTo = &sent;
        core->StartTelemetry(config, std::move(transport));
        ASSERT_TRUE(core->Init());
        ScriptedViewOf<> shownView;
        ScriptedView& view = shownView.client;
        view.client = SRECT{10, 650, 20, 500};
        player->SetView(&shownView.view);
        DisplayList* display = player->GetDisplayList();
        player->ResizeView(display, DisplayList::kRedrawLater);
        view.fullScreen = true;
        player->fullScreenRect = SRECT{0, 320, 0, 240};
        player->ResizeView(display, 0);
        player->SetView(nullptr);
        delete core;
        // Without telemetry nothing is reported.
        view.fullScreen = false;
        player->SetView(&shownView.view);
        player->ResizeView(display, 0);
        player->SetView(nullptr);
        delete player;
    }
    zvm::GCHeap::destroy();
    std::vector<std::string> rects;
    ForEachRecord(sent, [&](TlmTypedObject& o) {
        const TlmValue* name = o.Member("name");
        if (std::string(o.GetTraits()->ClassName()) != ".value" || name == nullptr || name->type() != kTlmString ||
            name->stringValue() != ".player.view.resize")
            return;
        auto* rect = dynamic_cast<TlmTypedObject*>(o.Member("value")->object());
        ASSERT_NE(rect, nullptr);
        EXPECT_EQ(std::string(rect->GetTraits()->ClassName()), ".rect");
        rects.push_back(Flatten(o.Member("value")));
    });
    EXPECT_EQ(rects, (std::vector<std::string>{"xmax=650 xmin=0 ymax=500 ymin=0", "xmax=320 xmin=0 ymax=240 ymin=0"}));
}
