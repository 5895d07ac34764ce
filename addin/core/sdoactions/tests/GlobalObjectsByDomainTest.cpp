// Movies of several domains in one player: each domain's code has a global object of its own
// (old movies share their superdomain's), built whole from the library movie, and each context
// keeps its own registered classes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LegacyCode.h"
#include "MoviePlay.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityContextTable.h"
#include "core/Security/SecurityDomain.h"
#include "core/URLRequest.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/PlayerTelemetry.h"

namespace {

using namespace legacycode;

std::vector<uint8_t> Movie(uint8_t version) {
    DwzWriter movie(version, SRECT{0, 2000, 0, 2000}, 12 << 8);
    movie.ShowFrame();
    return movie.Finish(false);
}

// A movie of its own URL beside the root movie, in the same player.
std::unique_ptr<ScriptPlayer> Load(ActionPlayer& player, const std::string& url, uint8_t version) {
    const std::vector<uint8_t> bytes = Movie(version);
    auto movie = std::make_unique<ScriptPlayer>(&player);
    movie->SetURL(url.c_str());
    movie->SetExpectedLength(static_cast<int32_t>(bytes.size()));
    EXPECT_TRUE(movie->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
    movie->FinishData();
    movie->SetDataComplete(true, movie->Version());
    return movie;
}

// Writes down the names of the spans a telemetry session records.
class SpanNames : public zvm::PlayerTelemetry {
public:
    SpanNames() { active = true; }
    uint64_t GetTime() override { return 0; }
    void WriteStringMetric(const char*, const char*) override {}
    void WriteSpan(const char* name, uint64_t, bool) override { names.emplace_back(name); }
    std::vector<std::string> names;
};

// The root movie from the owner's host, and movies of other hosts and versions beside it.
struct Domains {
    Domains() {
        play.movie().SetURL("http://www.owner.example/root.dwz");
        play.player.DoActions(0);
        owner = play.player.MovieSecurityContext(&play.movie());
        for (const auto& [url, version] :
             std::vector<std::pair<std::string, uint8_t>>{{"http://www.owner.example/second.dwz", 8},
                                                          {"http://www.guest.example/guest.dwz", 8},
                                                          {"http://www.guest.example/old.dwz", 6},
                                                          {"http://cdn.guest.example/old.dwz", 6}}) {
            movies.push_back(Load(play.player, url, version));
            contexts.push_back(play.player.MovieSecurityContext(movies.back().get()));
        }
    }
    // Runs code as the context's movie would, with its version; the lines it traced.
    std::vector<std::string> RunAs(SecurityContext* context, const std::string& source) {
        play.in().SetSecurityContext(context, owner);
        std::vector<uint8_t> code = Assemble(source);
        play.trace.lines.clear();
        play.in().DoActions(code.data(), static_cast<int32_t>(code.size()), context->movieVersion);
        return play.trace.lines;
    }
    MoviePlay play{Movie(8)};
    SecurityContext* owner = nullptr;
    std::vector<std::unique_ptr<ScriptPlayer>> movies;
    std::vector<SecurityContext*> contexts;
};

using Lines = std::vector<std::string>;

}  // namespace

TEST(GlobalObjectsByDomainTest, EachDomainSeesItsOwnGlobalAndOldMoviesShareTheirSuperdomains) {
    Domains d;
    ASSERT_NE(d.owner, nullptr);
    SecurityContext* sameHost = d.contexts[0];
    SecurityContext* guest = d.contexts[1];
    SecurityContext* oldGuest = d.contexts[2];
    SecurityContext* oldCdn = d.contexts[3];
    ASSERT_TRUE(sameHost && guest && oldGuest && oldCdn);

    const std::string setX = Var("_global.x", Str("owner"));
    const std::string readX = Trace(Get("_global.x"));
    EXPECT_EQ(d.RunAs(d.owner, SetMember("_global", "x", Str("owner")) + readX), Lines{"owner"});
    EXPECT_EQ(d.RunAs(sameHost, readX), Lines{"owner"}) << "two movies of one host share it";
    EXPECT_EQ(d.RunAs(guest, readX), Lines{"undefined"});
    d.RunAs(guest, SetMember("_global", "x", Str("guest")));
    EXPECT_EQ(d.RunAs(d.owner, readX), Lines{"owner"});
    EXPECT_EQ(d.RunAs(oldGuest, readX), Lines{"undefined"}) << "a version 6 movie uses its superdomain's";
    d.RunAs(oldCdn, SetMember("_global", "x", Str("old")));
    EXPECT_EQ(d.RunAs(oldGuest, readX), Lines{"old"}) << "both hosts are guest.example for old movies";
    EXPECT_EQ(d.RunAs(guest, readX), Lines{"guest"});

    // The domains hold their objects; the old movies' is the superdomain's.
    ScriptObject* ownerGlobal = d.owner->GetGlobalObject();
    ASSERT_NE(ownerGlobal, nullptr);
    EXPECT_EQ(ownerGlobal, d.owner->exactDomain->GetGlobalObject());
    EXPECT_EQ(sameHost->GetGlobalObject(), ownerGlobal);
    ASSERT_NE(oldGuest->superDomain, nullptr);
    EXPECT_EQ(oldGuest->GetGlobalObject(), oldGuest->superDomain->GetGlobalObject());
    EXPECT_EQ(oldGuest->GetGlobalObject(), oldCdn->GetGlobalObject());
    EXPECT_NE(guest->GetGlobalObject(), ownerGlobal);
    EXPECT_NE(guest->GetGlobalObject(), oldGuest->GetGlobalObject());
    // The player's own movie context keeps the one built first.
    EXPECT_EQ(d.play.in().GlobalObjectCount(), 4u);
    d.play.in().SetSecurityContext(guest, d.owner);
    EXPECT_EQ(d.play.in().GetGlobalObject(false), guest->GetGlobalObject());
    d.play.in().SetSecurityContext(nullptr, nullptr);
    EXPECT_EQ(d.play.in().GetGlobalObject(true), nullptr) << "no context, no global object";
}

TEST(GlobalObjectsByDomainTest, AnotherDomainsGlobalIsWholeAndItsClassesAreItsOwn) {
    Domains d;
    SecurityContext* guest = d.contexts[1];
    std::vector<std::string> log;
    SetPlayerTraceObserver([&log](const char* line) { log.emplace_back(line); });
    ASSERT_NE(guest->table, nullptr);
    const size_t contextsBefore = guest->table->ContextCount();
    SpanNames telemetry;
    d.play.player.telemetry = &telemetry;
    d.play.in().SetSecurityContext(guest, d.owner);
    d.play.player.telemetry = nullptr;
    SetPlayerTraceObserver(nullptr);
    EXPECT_EQ(log, Lines{"Begin InitGlobalObject for http://www.guest.example/guest.dwz\n"});
    EXPECT_EQ(telemetry.names, Lines{".dwz.globalobject"});
    // The library ran in a context of its own derived from the guest's; the guest's URL still
    // names the guest's.
    EXPECT_EQ(guest->table->ContextCount(), contextsBefore + 1);
    EXPECT_EQ(guest->table->GetContextForUrl(guest->GetUrl()), guest);

    // The library ran for it: its classes work, and the build's rules hold.
    const std::string forIn = R"(
        push "_global"
        getVariable
        enumerate2
        loop:
        push null
        equals2
        if end
        push "enumerable"
        trace
        jump loop
        end:
    )";
    EXPECT_EQ(d.RunAs(guest, Trace(CallMethod("Math", "max", {Num(2), Num(7)})) + Trace(Get("_global._global")) +
                                 Trace(Get("StageCapture")) + Trace(Get("ActionGenerator")) + forIn +
                                 Trace("push \"Object\"\ngetVariable\ntypeOf\n")),
              (Lines{"7", "undefined", "undefined", "undefined", "function"}));

    // Prototypes are the domain's own: what one domain adds to Object or Array, including the
    // arrays natives make, the other does not see.
    d.RunAs(guest, SetMember("Object.prototype", "tag", Str("g")) + SetMember("Array.prototype", "tag", Str("ga")));
    const std::string probe =
        Trace(New("Object") + Str("tag") + "getMember\n") +
        Trace(Num(1) + Num(2) + Num(2) + "initArray\n" + Str("tag") + "getMember\n") +
        Trace(CallMethod("String.prototype.split", "call", {Str("a,b"), Str(",")}) + Str("tag") + "getMember\n");
    EXPECT_EQ(d.RunAs(guest, probe), (Lines{"g", "ga", "ga"}));
    EXPECT_EQ(d.RunAs(d.owner, probe), (Lines{"undefined", "undefined", "undefined"}));
    EXPECT_EQ(d.RunAs(guest, probe), (Lines{"g", "ga", "ga"})) << "coming back finds the same objects";
}

TEST(GlobalObjectsByDomainTest, RegisteredClassesArePerContext) {
    Domains d;
    SecurityContext* sameHost = d.contexts[0];
    SecurityContext* guest = d.contexts[1];
    ActionInterpreter& in = d.play.in();
    const std::string registerC =
        Var("C", Function("cEnd", {}, "")) + Trace(CallMethod("Object", "registerClass", {Str("sym"), Get("C")}));
    EXPECT_EQ(d.RunAs(d.owner, registerC), Lines{"true"});
    EXPECT_NE(in.RegisteredClass("sym"), nullptr);
    ASSERT_NE(in.GetRegisteredClasses(), nullptr);
    EXPECT_EQ(in.GetRegisteredClasses()->LiveEntries(), 1u);
    for (SecurityContext* other : {sameHost, guest}) {
        in.SetSecurityContext(other, d.owner);
        EXPECT_EQ(in.RegisteredClass("sym"), nullptr) << other->GetUrl();
        EXPECT_EQ(in.GetRegisteredClasses(), nullptr) << other->GetUrl();
    }
    EXPECT_EQ(d.RunAs(guest, registerC), Lines{"true"});
    ScriptObject* guestClass = in.RegisteredClass("sym");
    in.SetSecurityContext(d.owner, nullptr);
    ScriptObject* ownerClass = in.RegisteredClass("sym");
    ASSERT_TRUE(guestClass && ownerClass);
    EXPECT_NE(guestClass, ownerClass);
    // A null class unregisters, in the running context alone.
    EXPECT_EQ(d.RunAs(d.owner, Trace(CallMethod("Object", "registerClass", {Str("sym"), "push null\n"}))),
              Lines{"true"});
    EXPECT_EQ(in.RegisteredClass("sym"), nullptr);
    in.SetSecurityContext(guest, d.owner);
    EXPECT_EQ(in.RegisteredClass("sym"), guestClass);
}

namespace {

void AnswerFortyTwo(ActionInterpreter* in, NativeCallInfo* call) { call->result = in->NewNumber(42 + call->methodId); }

}  // namespace

// The player's entry points act on the running context's global object and classes.
TEST(GlobalObjectsByDomainTest, ThePlayersEntryPointsFollowTheRunningContext) {
    Domains d;
    SecurityContext* guest = d.contexts[1];
    CorePlayer& player = d.play.player;
    d.play.in().SetSecurityContext(d.owner, nullptr);
    ScriptObject* ownerGlobal = player.GetGlobalObject(false);
    ASSERT_NE(ownerGlobal, nullptr);
    EXPECT_EQ(ownerGlobal, d.owner->GetGlobalObject());
    player.InstallNativeFunction(ownerGlobal, "answer", &AnswerFortyTwo, 1);
    EXPECT_EQ(d.RunAs(d.owner, Trace(Call("answer", {}))), Lines{"43"});
    EXPECT_EQ(d.RunAs(guest, Trace(Call("answer", {}))), Lines{"undefined"});
    EXPECT_EQ(player.GetGlobalObject(true), guest->GetGlobalObject());

    // A plain object given a class by name takes the running domain's class.
    ScriptObject* object = d.play.in().NewObject();
    player.SetObjectClass(object, "Array", false);
    ScriptAtom guestArray = d.play.in().GetMember(ScriptAtom::FromObjectPtr(guest->GetGlobalObject()), "Array");
    EXPECT_EQ(d.play.in().GetMember(ScriptAtom::FromObjectPtr(object), "constructor").GetObject(),
              guestArray.GetObject());

    EXPECT_EQ(player.GetRegisteredClasses(), nullptr);
    EXPECT_TRUE(player.RegisterClass("sym", object));
    ASSERT_NE(player.GetRegisteredClasses(), nullptr);
    EXPECT_EQ(player.GetRegisteredClasses()->LiveEntries(), 1u);
    EXPECT_EQ(d.play.in().RegisteredClass("sym"), object);
    EXPECT_TRUE(player.UnregisterClass("sym"));
    EXPECT_EQ(player.GetRegisteredClasses()->LiveEntries(), 0u);
}

// The root movie ran once in the player's movie context before its URL was known; its clips
// take the classes of the global object its code now sees.
TEST(GlobalObjectsByDomainTest, TheRootMoviesClipsKeepTheClassesOfItsCode) {
    Domains d;
    EXPECT_EQ(d.RunAs(d.owner, SetMember("MovieClip.prototype", "hello", Str("hi")) + Trace(Get("_root.hello")) +
                                   Trace(Get("_root") + Get("MovieClip") + "instanceOf\n")),
              (Lines{"hi", "true"}));
}

// A function runs in the context of the code that defined it, whoever calls it; the library's
// functions run as their caller's code. The requests they make carry that context.
TEST(GlobalObjectsByDomainTest, FunctionsRunInTheContextThatDefinedThem) {
    Domains d;
    SecurityContext* sameHost = d.contexts[0];
    CorePlayer& player = d.play.player;
    const auto requestors = [&player]() {
        std::vector<SecurityContext*> seen;
        for (URLRequest* r = player.urlRequestHead; r != nullptr; r = r->next) seen.push_back(r->requestorContext);
        return seen;
    };
    d.RunAs(d.owner, SetMember("_global", "load",
                               Function("loadEnd", {}, "getURL \"http://www.owner.example/a.dwz\" \"_level5\"\n")));
    d.RunAs(sameHost, Call("load", {}) + "pop\n");
    d.RunAs(sameHost, CallMethod("_root", "getURL", {Str("http://www.owner.example/b.dwz"), Str("_level6")}) + "pop\n");
    d.RunAs(d.owner, CallMethod("_root", "getURL", {Str("http://www.owner.example/c.dwz"), Str("_level7")}) + "pop\n");
    EXPECT_EQ(requestors(), (std::vector<SecurityContext*>{d.owner, sameHost, d.owner}));
    player.DoURLRequests(1);
}

// Keys, the pointer and the stage reach the broadcasters of every domain's global object once,
// each in its own domain's code; a broadcaster some content replaced is skipped.
TEST(GlobalObjectsByDomainTest, PlayerBroadcastsReachTheListenersOfEveryDomain) {
    Domains d;
    SecurityContext* sameHost = d.contexts[0];
    SecurityContext* guest = d.contexts[1];
    SecurityContext* oldGuest = d.contexts[2];
    const auto listen = [&](SecurityContext* context, const std::string& who) {
        std::string code = Var("o", New("Object"));
        for (const char* event : {"onKeyDown", "onMouseDown", "onResize"}) {
            code += SetMember("o", event,
                              Function(who + event, {}, TraceJoined(who + " " + event + " ", Get("_global.who"))));
            code += CallMethod(std::string(event) == "onKeyDown"     ? "Key"
                               : event == std::string("onMouseDown") ? "Mouse"
                                                                     : "Stage",
                               "addListener", {Get("o")}) +
                    "pop\n";
        }
        d.RunAs(context, SetMember("_global", "who", Str(who)) + code);
    };
    listen(d.owner, "owner");
    listen(guest, "guest");
    listen(oldGuest, "old");
    // Code of the owner's host shares the owner's global object: it is asked once.
    d.RunAs(sameHost, "");
    d.RunAs(guest, SetMember("_global", "Mouse", Num(5)));
    d.play.in().SetSecurityContext(d.owner, nullptr);
    CorePlayer& player = d.play.player;

    d.play.trace.lines.clear();
    player.BroadcastLegacyEvent("Key", "onKeyDown", nullptr, 0, true);
    EXPECT_EQ(d.play.trace.lines, (Lines{"owner onKeyDown owner", "guest onKeyDown guest", "old onKeyDown old"}));
    d.play.trace.lines.clear();
    player.BroadcastLegacyEvent("Mouse", "onMouseDown", nullptr, 0, true);
    EXPECT_EQ(d.play.trace.lines, (Lines{"owner onMouseDown owner", "old onMouseDown old"}));
    EXPECT_EQ(d.play.in().RunningContext(), d.owner) << "the running code is the owner's again";

    // While the settings dialog is open only its own content hears the user's keys and pointer;
    // the stage's events reach everyone.
    player.settingsDialogOpen = true;
    d.play.trace.lines.clear();
    player.BroadcastLegacyEvent("Key", "onKeyDown", nullptr, 0, true);
    player.BroadcastLegacyEvent("Stage", "onResize", nullptr, 0, false);
    EXPECT_EQ(d.play.trace.lines, (Lines{"owner onResize owner", "guest onResize guest", "old onResize old"}));
    player.settingsDialogOpen = false;
}
