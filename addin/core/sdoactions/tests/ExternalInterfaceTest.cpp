// The legacy ExternalInterface class in a program that embeds its movie in no page: what movies
// of each version see, the text natives, and who may register a callback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LegacyCode.h"
#include "MoviePlay.h"
#include "core/Security/SecurityContext.h"

namespace {

using namespace legacycode;
using Lines = std::vector<std::string>;

const std::string kClass = "zorvel.external.ExternalInterface";

struct LegacyMovie {
    explicit LegacyMovie(int32_t sandbox) {
        player.Interpreter().SetTraceSink(&ActionRun::Sink, &trace);
        player.MovieContext().url = "file:///home/user/movie.dwz";
        player.MovieContext().sandboxType = sandbox;
    }
    Lines Run(const std::string& source, int32_t version = 8) {
        std::vector<uint8_t> code = Assemble(source);
        trace.lines.clear();
        player.Interpreter().DoActions(code.data(), static_cast<int32_t>(code.size()), version, player.RootMovie());
        return trace.lines;
    }
    TestHeap heap;
    ActionPlayer player;
    ActionRun trace;
};

std::string TraceCall(const std::string& method, std::initializer_list<std::string> args) {
    return Trace(CallMethod(kClass, method, args));
}

TEST(ExternalInterfaceTest, WithoutAHostCallsAnswerNullAndCallbacksFalse) {
    LegacyMovie movie(SecurityContext::kLocalTrusted);
    const std::string handler = Function("handlerEnd", {}, "");
    EXPECT_EQ(movie.Run(Trace(Get(kClass + ".available")) + TraceCall("call", {Str("f"), Num(1)}) +
                        TraceCall("addCallback", {Str("f"), Get("_root"), handler}) +
                        TraceCall("addCallback", {Str("f"), Get("_root")}) + TraceCall("_objectID", {}) +
                        TraceCall("_evalJS", {Str("1")}) + TraceCall("_callOut", {Str("<invoke/>")}) +
                        TraceCall("_useSetReturnValueHack", {})),
              (Lines{"false", "null", "false", "false", "null", "null", "null", "false"}));
    // The members are hidden, and there from version 8 only.
    EXPECT_EQ(
        movie.Run(Trace(Get(kClass + "._escapeXML") + "typeOf\n") + Trace(Get(kClass + ".available") + "typeOf\n"), 7),
        (Lines{"undefined", "undefined"}));
}

TEST(ExternalInterfaceTest, TheTextNativesEscapeForXmlAndJavaScript) {
    LegacyMovie movie(SecurityContext::kRemote);
    EXPECT_EQ(movie.Run(TraceCall("_escapeXML", {Str("a<b>\\\"'&")}) +
                        TraceCall("_unescapeXML", {Str("&lt;x&amp;y&z;")}) +
                        TraceCall("_jsQuoteString", {Str("a\\\"b")}) + TraceCall("_escapeXML", {Str("")})),
              (Lines{"a&lt;b&gt;&quot;&apos;&amp;", "<x&y&z;", "a\\\"b", "null"}));
    // From version 9 an empty text stays a text.
    EXPECT_EQ(
        movie.Run(Trace(Str("[") + CallMethod(kClass, "_unescapeXML", {Str("")}) + "add2\n" + Str("]") + "add2\n"), 9),
        (Lines{"[]"}));
}

TEST(ExternalInterfaceTest, OnlyContentThatMayScriptOutRegistersCallbacks) {
    const std::string registerTwice =
        Var("h", Function("handlerEnd", {}, "")) + TraceCall("_addCallback", {Str("go"), Get("h")}) +
        TraceCall("_addCallback", {Str("go"), Get("h")}) + TraceCall("_addCallback", {Str(""), Get("h")}) +
        TraceCall("_addCallback", {Str("go"), Num(1)});
    LegacyMovie trusted(SecurityContext::kLocalTrusted);
    EXPECT_EQ(trusted.Run(registerTwice), (Lines{"true", "true", "false", "false"}));
    EXPECT_EQ(trusted.player.GetExternalInterfaceState().callbacks.size(), 1u);
    EXPECT_EQ(trusted.player.GetExternalInterfaceState().callbacks.replacedCount(), 1u);
    // They go with the movie that registered them, replaced ones too.
    trusted.player.MovieGoing(trusted.player.RootMovie());
    EXPECT_EQ(trusted.player.GetExternalInterfaceState().callbacks.size(), 0u);
    EXPECT_EQ(trusted.player.GetExternalInterfaceState().callbacks.replacedCount(), 0u);
    LegacyMovie remote(SecurityContext::kRemote);
    EXPECT_EQ(remote.Run(registerTwice), (Lines{"false", "false", "false", "false"}));
    EXPECT_EQ(remote.player.GetExternalInterfaceState().callbacks.size(), 0u);
}

}  // namespace
