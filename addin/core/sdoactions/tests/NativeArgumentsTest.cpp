// Request headers from script: which names may be sent, and the header text a list of pairs
// makes; and the argument readers the natives share (clips by path, blend modes, trimming).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MoviePlay.h"
#include "core/Security/RequestHeaderPolicy.h"
#include "core/sdoactions/NativeArguments.h"
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"

namespace {

// A policy that blocks the names of "X-Blocked" only (the name as sent).
class BlockingPolicy : public RequestHeaderPolicy {
public:
    bool BlocksHeader(const std::string& name) const override { return name == "X-Blocked"; }
};

TEST(NativeArgumentsTest, HeaderNames) {
    struct Case {
        const char* name;
        bool allowed;
        const char* sent;
    };
    const Case cases[] = {
        {"X_My_Header", true, "X-My-Header"},
        {"sEC-Fetch", false, ""},
        {"Sec_Fetch", false, ""},
        {"cookie", false, ""},
        {"X-Custom", true, "X-Custom"},
        {"with space", false, ""},
        {"a:b", false, ""},
        {"", false, ""},
        {"caf\xC3\xA9", false, ""},
        {"If-Modified-Since", false, ""},
        {"x-ZORVEL-version", false, ""},
    };
    for (const Case& c : cases) {
        std::string sent;
        EXPECT_EQ(IsAllowedRequestHeader(c.name, nullptr, &sent), c.allowed) << c.name;
        EXPECT_EQ(sent, c.sent) << c.name;
    }
}

// With the caller's policy its answer alone decides, after the checks of the name's characters.
TEST(NativeArgumentsTest, HeaderNamesUnderAPolicy) {
    const BlockingPolicy policy;
    struct Case {
        const char* name;
        bool allowed;
    };
    const Case cases[] = {
        {"X_Blocked", false}, {"X-Blocked", false},  {"Cookie", true}, {"Sec-Fetch", true},
        {"X-Custom", true},   {"with space", false}, {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsAllowedRequestHeader(c.name, &policy), c.allowed) << c.name;
}

TEST(NativeArgumentsTest, HeaderText) {
    TestHeap heap;
    ActionPlayer player;
    ActionInterpreter& in = player.Interpreter();
    const auto list = [&](const std::vector<ScriptAtom>& items) {
        ScriptObject* a = in.NewArray();
        for (size_t i = 0; i < items.size(); ++i)
            in.SetMember(ScriptAtom::FromObjectPtr(a), std::to_string(i).c_str(), items[i]);
        return a;
    };
    const auto s = [&](const char* text) { return in.NewString(text); };
    struct Case {
        const char* what;
        std::string type;
        std::vector<ScriptAtom> pairs;
        std::string text;
    };
    const Case cases[] = {
        {"none", "", {}, "application/x-www-form-urlencoded"},
        {"later pairs first",
         "",
         {s("A"), s("1"), s("B"), s("2")},
         "application/x-www-form-urlencoded\r\nB: 2\r\nA: 1"},
        {"one name in two cases",
         "",
         {s("X-A"), s("1"), s("x-a"), s("2")},
         "application/x-www-form-urlencoded\r\nX-A: 2"},
        {"a line feed drops the pair", "text/plain", {s("A"), s("1\n2"), s("B"), s("3")}, "text/plain\r\nB: 3"},
        {"content type pair", "text/plain", {s("content-type"), s("text/xml"), s("B"), s("3")}, "text/xml\r\nB: 3"},
        {"odd length", "", {s("A"), s("1"), s("B")}, "application/x-www-form-urlencoded\r\nA: 1"},
        {"not strings, empty, refused",
         "",
         {s("A"), in.NewNumber(1), s(""), s("x"), s("Host"), s("h")},
         "application/x-www-form-urlencoded"},
        {"unprintable type", "text/\x01", {}, "application/x-www-form-urlencoded"},
        {"underscores", "", {s("X_Y"), s("v")}, "application/x-www-form-urlencoded\r\nX-Y: v"},
    };
    for (const Case& c : cases) {
        const auto text = BuildRequestHeaders(&in, c.type, list(c.pairs));
        ASSERT_TRUE(text.has_value()) << c.what;
        EXPECT_EQ(*text, c.text) << c.what;
    }
    // From the script VM a bad pair ends the operation, naming the header.
    std::string refused;
    EXPECT_FALSE(BuildRequestHeaders(&in, "", list({s("A"), s("1\n")}), &refused).has_value());
    EXPECT_EQ(refused, "A");
    EXPECT_FALSE(BuildRequestHeaders(&in, "", list({s("Cookie"), s("1")}), &refused).has_value());
    EXPECT_EQ(refused, "Cookie");
    // The caller's policy decides the names.
    const BlockingPolicy policy;
    EXPECT_EQ(BuildRequestHeaders(&in, "", list({s("Cookie"), s("1"), s("X-Blocked"), s("2")}), nullptr, &policy)
                  .value_or("none"),
              "application/x-www-form-urlencoded\r\nCookie: 1");
    EXPECT_FALSE(BuildRequestHeaders(&in, "", list({s("X_Blocked"), s("1")}), &refused, &policy).has_value());
    EXPECT_EQ(refused, "X_Blocked");
}

TEST(NativeArgumentsTest, BlendModesClipsAndTrimming) {
    DwzWriter movie(8, SRECT{0, 8000, 0, 6000}, 12 << 8);
    movie.ShowFrame();
    MoviePlay play(movie.Finish(false));
    ActionInterpreter& in = play.in();
    struct Mode {
        ScriptAtom value;
        bool ok;
        int32_t mode;
    };
    const Mode modes[] = {
        {ScriptAtom::Null(), true, 1},       {ScriptAtom::Undefined(), true, 1},
        {in.NewNumber(257), true, 1},        {in.NewNumber(3.9), true, 3},
        {in.NewNumber(0), false, -7},        {in.NewNumber(16), false, -7},
        {in.NewString("opaque"), true, 0},   {in.NewString("hardlight"), true, 14},
        {in.NewString("Normal"), false, -7}, {ScriptAtom::FromBoolean(true), false, -7},
    };
    for (const Mode& m : modes) {
        int32_t out = -7;
        EXPECT_EQ(ParseLegacyBlendMode(&in, m.value, &out), m.ok) << in.ToString(m.value);
        EXPECT_EQ(out, m.mode) << in.ToString(m.value);
    }
    EXPECT_STREQ(LegacyBlendModeName(0), "opaque");
    EXPECT_STREQ(LegacyBlendModeName(14), "hardlight");
    EXPECT_EQ(LegacyBlendModeName(15), nullptr);

    play.Run("", "push 1\npush \"c\"\npush 2\npush \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\n"
                 "callMethod\npop\n");
    ScriptAtom slot = in.NewString("c");
    ResolveClipPathArg(&in, &play.movie(), &slot);
    EXPECT_TRUE(slot.IsClip());
    EXPECT_EQ(ResolveClipArg(&in, &play.movie(), slot), play.Object("c"));
    EXPECT_EQ(ResolveClipArg(&in, &play.movie(), in.NewString("c")), play.Object("c"));
    slot = in.NewString("nothing");
    ResolveClipPathArg(&in, &play.movie(), &slot);
    EXPECT_TRUE(slot.IsNull());
    EXPECT_EQ(ResolveClipArg(&in, &play.movie(), ScriptAtom::FromObjectPtr(in.NewObject())), nullptr);

    for (auto [text, trimmed] : std::vector<std::pair<std::string, std::string>>{
             {"Title \t\r\n", "Title"}, {" \n", ""}, {"a b", "a b"}, {"", ""}}) {
        TrimTrailingWhitespace(&text);
        EXPECT_EQ(text, trimmed);
    }
}

}  // namespace

namespace {

// The library's addRequestHeader and clearRequestHeaders feed the header text.
TEST(NativeArgumentsTest, ScriptAddsAndClearsHeaders) {
    DwzWriter movie(8, SRECT{0, 8000, 0, 6000}, 12 << 8);
    movie.ShowFrame();
    MoviePlay play(movie.Finish(false));
    ActionInterpreter& in = play.in();
    const std::string code = R"(
        push "lv"
        push 0
        push "LoadVars"
        newObject
        setVariable
        push "v1"
        push "X-One"
        push 2
        push "lv"
        getVariable
        push "addRequestHeader"
        callMethod
        pop
        push "B"
        push "2"
        push "A"
        push 3
        push "Array"
        newObject
        push 1
        push "lv"
        getVariable
        push "addRequestHeader"
        callMethod
        pop
    )";
    play.Run("", code);
    ScriptAtom lv;
    ASSERT_TRUE(in.GetVariableAt(&play.movie(), "lv", &lv));
    const ScriptAtom headers = in.GetMember(lv, "_customHeaders");
    ASSERT_TRUE(headers.IsObject());
    // The array's odd element is left out.
    EXPECT_EQ(BuildRequestHeaders(&in, "", headers.GetObject()).value_or("none"),
              "application/x-www-form-urlencoded\r\nA: 2\r\nX-One: v1");
    play.Run("", "push 0\npush \"lv\"\ngetVariable\npush \"clearRequestHeaders\"\ncallMethod\npop\n");
    EXPECT_TRUE(in.GetMember(lv, "_customHeaders").IsUndefined());
}

}  // namespace
