// Movies of two domains (and two local movies) written by the movie writer and loaded into one
// player: each gets its own security context from the player's table, the legacy engine runs
// the root movie's code in the root movie's context, and the checks between them (level
// replacement, sound access) answer by their domains and grants.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LegacyCode.h"
#include "MoviePlay.h"
#include "TwoDomains.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityContextTable.h"
#include "core/Security/SecurityDomain.h"
#include "core/URLRequest.h"
#include "core/player/PlayerSound.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"
#include "core/splay/DwzTags.h"
#include "platform/osx/OSXFileSystem.h"
#include "platform/testing/TempFolder.h"

namespace {

std::vector<uint8_t> Movie(uint8_t version, uint32_t attributes, const std::string& frameScript) {
    DwzWriter movie(version, SRECT{0, 2000, 0, 2000}, 12 << 8);
    if (attributes != 0) movie.FileAttributes(attributes);
    if (!frameScript.empty()) movie.DoAction(Assemble(frameScript));
    movie.ShowFrame();
    return movie.Finish(false);
}

// A movie beside the root movie, loaded from its URL into the same player.
std::unique_ptr<ScriptPlayer> Load(ActionPlayer& player, const std::string& url, const std::vector<uint8_t>& bytes) {
    auto movie = std::make_unique<ScriptPlayer>(&player);
    movie->SetURL(url.c_str());
    movie->SetExpectedLength(static_cast<int32_t>(bytes.size()));
    EXPECT_TRUE(movie->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
    movie->FinishData();
    movie->SetDataComplete(true, movie->Version());
    return movie;
}

size_t QueuedRequests(CorePlayer& player) {
    size_t count = 0;
    for (URLRequest* r = player.urlRequestHead; r != nullptr; r = r->next) ++count;
    return count;
}

// Records the player's current context each time script traces.
struct ContextProbe {
    CorePlayer* player = nullptr;
    std::vector<SecurityContext*> seen;
    static void Sink(void* probe, const std::string&) {
        auto* self = static_cast<ContextProbe*>(probe);
        self->seen.push_back(self->player->GetCurrentContext());
    }
};

}  // namespace

TEST(SecurityContextsTest, MoviesOfTwoDomainsReachOnlyWhatTheirContextsAllow) {
    TestHeap heap;
    ActionPlayer player;
    ContextProbe probe{&player, {}};
    player.Interpreter().SetTraceSink(&ContextProbe::Sink, &probe);

    // The root movie, from the owner's host, traces from its frame script.
    const std::vector<uint8_t> rootBytes = Movie(8, 0, "push \"frame\"\ntrace");
    ScriptPlayer& root = *player.RootMovie();
    root.SetURL("http://www.owner.example/root.dwz");
    root.SetExpectedLength(static_cast<int32_t>(rootBytes.size()));
    ASSERT_TRUE(root.PushData(rootBytes.data(), static_cast<int32_t>(rootBytes.size()), 1));
    root.FinishData();
    root.SetDataComplete(true, root.Version());
    player.DoActions(0);
    SecurityContext* owner = player.MovieSecurityContext(&root);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(player.Interpreter().RunningContext(), owner);
    ASSERT_EQ(probe.seen.size(), 1u);
    EXPECT_EQ(probe.seen[0], owner);
    EXPECT_EQ(player.GetCurrentContext(), nullptr);  // the scope ended with the run
    EXPECT_EQ(owner->GetScriptPlayer(), &root);
    EXPECT_EQ(owner->movieVersion, 8);
    EXPECT_EQ(owner->GetSandboxType(), SecurityContext::kRemote);
    EXPECT_EQ(owner->superDomain, nullptr);

    // A guest movie of version 6 from another host, and one of the script VM from it.
    auto guest = Load(player, "http://www.guest.example/guest.dwz", Movie(6, 0, ""));
    auto vm = Load(player, "http://cdn.guest.example/vm.dwz", Movie(9, kDwzAttrScriptVM, ""));
    auto local = Load(player, "file:///movies/local.dwz", Movie(9, 0, ""));
    auto network = Load(player, "file:///movies/network.dwz", Movie(9, kDwzAttrUseNetwork, ""));
    SecurityContext* guestContext = player.MovieSecurityContext(guest.get());
    SecurityContext* vmContext = player.MovieSecurityContext(vm.get());
    SecurityContext* localContext = player.MovieSecurityContext(local.get());
    SecurityContext* networkContext = player.MovieSecurityContext(network.get());
    ASSERT_TRUE(guestContext && vmContext && localContext && networkContext);
    EXPECT_EQ(player.MovieSecurityContext(guest.get()), guestContext);
    EXPECT_NE(guestContext->superDomain, nullptr);
    EXPECT_TRUE(vmContext->isZorvelScript3);
    EXPECT_EQ(localContext->GetSandboxType(), SecurityContext::kLocalWithFile);
    EXPECT_EQ(networkContext->GetSandboxType(), SecurityContext::kLocalWithNetwork);

    // Code of the guest may not replace the owner's level until the owner grants its domain.
    ActionInterpreter& in = player.Interpreter();
    const std::vector<uint8_t> replace = Assemble("getURL \"other.dwz\" \"_level0\"");
    in.SetSecurityContext(guestContext, owner);
    in.DoActions(replace.data(), static_cast<int32_t>(replace.size()), 6);
    EXPECT_EQ(QueuedRequests(player), 0u);
    EXPECT_EQ(probe.seen.size(), 1u);
    owner->grants.push_back(DomainGrant::Named("http://guest.example", false));
    in.DoActions(replace.data(), static_cast<int32_t>(replace.size()), 6);
    EXPECT_EQ(QueuedRequests(player), 0u) << "the grant names another host";
    owner->grants.back().url = "http://www.guest.example";
    in.DoActions(replace.data(), static_cast<int32_t>(replace.size()), 6);
    EXPECT_EQ(QueuedRequests(player), 1u);

    // Sounds: two old legacy movies pass; the script VM's movie of the guest's superdomain is
    // still another exact domain for a version 8 movie; a movie reaches its own.
    PlayerSound* sound = player.GetPlayerSound();
    ASSERT_NE(sound, nullptr);
    EXPECT_TRUE(sound->CanAccessSound(owner, guestContext));
    EXPECT_FALSE(sound->CanAccessSound(owner, vmContext));
    EXPECT_TRUE(sound->CanAccessSound(vmContext, vmContext));
    EXPECT_FALSE(sound->CanAccessSound(localContext, vmContext));
    EXPECT_FALSE(sound->CanAccessSound(networkContext, localContext));
    vmContext->AddWildcardGrant(false);
    EXPECT_TRUE(sound->CanAccessSound(owner, vmContext));
    EXPECT_TRUE(sound->CanAccessSound(networkContext, vmContext));
    EXPECT_FALSE(sound->CanAccessSound(localContext, vmContext));
    player.DoURLRequests(1);
}

TEST(SecurityContextsTest, AMovieWithoutUrlKeepsThePlayersMovieContext) {
    MoviePlay play(Movie(8, 0, ""));
    EXPECT_EQ(play.in().RunningContext(), &play.player.MovieContext());
    EXPECT_EQ(play.player.SecurityContexts().ContextCount(), 0u);
}

// System.security's calls from the root movie's code: grants in its name, its sandbox, and the
// settings manager's calls refused outside the built-in context.
TEST(SecurityContextsTest, SecurityCallsOfLegacyCodeActInTheRunningMoviesName) {
    using namespace legacycode;
    struct Case {
        uint8_t version;
        const char* script;
        const char* traced;
        size_t ownGrants;
        size_t exactDomainGrants;
        size_t superDomainGrants;
    };
    const std::string star = Trace(CallMethod("System.security", "allowDomain", {Str("*")}));
    const std::string named =
        Trace(CallMethod("System.security", "allowDomain", {Str("www.guest.example"), Str("10.0.0.1")}));
    const std::string nulls = Trace(CallMethod("System.security", "allowDomain", {"push null\n", "push undefined\n"}));
    const std::string insecure = Trace(CallMethod("System.security", "allowInsecureDomain", {Str("guest.example")}));
    const Case cases[] = {
        {9, star.c_str(), "true", 1, 0, 0},     {6, star.c_str(), "true", 1, 0, 0},
        {9, named.c_str(), "true", 2, 0, 0},    {6, named.c_str(), "true", 0, 2, 2},
        {7, named.c_str(), "true", 0, 2, 0},    {9, nulls.c_str(), "false", 0, 0, 0},
        {8, insecure.c_str(), "true", 1, 0, 0},
    };
    for (const Case& c : cases) {
        MoviePlay play(Movie(c.version, 0, ""));
        play.movie().SetURL("http://www.owner.example/root.dwz");
        play.player.DoActions(0);
        SecurityContext* owner = play.player.MovieSecurityContext(&play.movie());
        ASSERT_NE(owner, nullptr);
        EXPECT_EQ(play.Run("", c.script), std::vector<std::string>{c.traced}) << c.script;
        EXPECT_EQ(owner->grants.size(), c.ownGrants) << c.script << " v" << int(c.version);
        EXPECT_EQ(owner->exactDomain->grants.size(), c.exactDomainGrants) << c.script << " v" << int(c.version);
        if (owner->superDomain != nullptr)
            EXPECT_EQ(owner->superDomain->grants.size(), c.superDomainGrants) << c.script;
        // Grants of old movies also admit insecure accessors; "*" grants everybody.
        for (const DomainGrant& grant : owner->grants)
            EXPECT_EQ(grant.insecureOk, c.script == insecure.c_str() || c.version <= 6) << c.script;
        for (const DomainGrant& grant : owner->exactDomain->grants) EXPECT_EQ(grant.insecureOk, c.version <= 6);
    }

    MoviePlay play(Movie(9, 0, ""));
    play.movie().SetURL("http://www.owner.example/root.dwz");
    play.player.DoActions(0);
    SecurityContext* owner = play.player.MovieSecurityContext(&play.movie());
    EXPECT_EQ(play.Run("", named), std::vector<std::string>{"true"});
    ASSERT_EQ(owner->grants.size(), 2u);
    EXPECT_EQ(owner->grants[0].url, "http://www.guest.example");
    EXPECT_EQ(owner->grants[1].url, "http://10.0.0.1");
    EXPECT_EQ(play.Run("", Trace(CallMethod("System.security", "sandboxType", {}))),
              std::vector<std::string>{"remote"});
    EXPECT_EQ(play.Run("", Trace(CallMethod("System.security", "loadPolicyFile", {Str("")}))),
              std::vector<std::string>{"false"});
    EXPECT_EQ(play.Run("", Trace(CallMethod("System.security", "loadPolicyFile", {Str("files.example/p.xml")}))),
              std::vector<std::string>{"true"});
    // The settings manager's calls do nothing outside the built-in context.
    EXPECT_EQ(play.Run("", Trace(CallMethod("System.security", "escapeDomain", {Str("a b")}))),
              std::vector<std::string>{"undefined"});
    // Code of no movie's timeline runs in the context given from outside.
    play.in().SetSecurityContext(play.player.SecurityContexts().GetBuiltInContext(), nullptr);
    EXPECT_EQ(play.RunOutside(Trace(CallMethod("System.security", "escapeDomain", {Str("http://a b.example/x")}))),
              std::vector<std::string>{"http:%2F%2Fa%20b.example%2Fx"});
    EXPECT_EQ(play.RunOutside(Trace(CallMethod("System.security", "sandboxType", {}))),
              std::vector<std::string>{"remote"});
    // The root movie's own code runs in its context, whatever was given.
    EXPECT_EQ(play.Run("", Trace(CallMethod("System.security", "escapeDomain", {Str("a b")}))),
              std::vector<std::string>{"undefined"});
    // The guest granted by name may now reach the owner.
    auto guest = Load(play.player, "http://www.guest.example/g.dwz", Movie(9, 0, ""));
    EXPECT_TRUE(SecurityContext::CanAccess(play.player.MovieSecurityContext(guest.get()), owner));
}

// A player whose file dialog answers as the test says and writes down what it was asked, and
// whether the frame timer stood still meanwhile.
struct DialogPlayer : ActionPlayer {
    bool ShowFileDialog(int32_t kind, int32_t forSettings, int32_t, int32_t, const std::string& text,
                        std::string* result) override {
        asked.push_back(std::to_string(kind) + " " + std::to_string(forSettings) + " " + text + " " +
                        std::to_string(framePauseCount));
        if (answer.empty()) return false;
        *result = answer;
        return true;
    }
    std::vector<std::string> asked;
    std::string answer;
};

// The settings manager's chooser runs the player's file dialog with the frame timer paused; the
// path chosen is the result. Other content reaches no dialog.
TEST(SecurityContextsTest, TheSettingsManagerChoosesALocalPathThroughThePlayersDialog) {
    using namespace legacycode;
    MoviePlayOf<DialogPlayer> play(Movie(9, 0, ""));
    const std::string choose = Trace(CallMethod("System.security", "chooseLocalZivPath", {Num(1), Str("/home")}));
    EXPECT_EQ(play.Run("", choose), std::vector<std::string>{"undefined"});
    EXPECT_TRUE(play.player.asked.empty());
    play.in().SetSecurityContext(play.player.SecurityContexts().GetBuiltInContext(), nullptr);
    play.player.answer = "/home/user/movies";
    EXPECT_EQ(play.RunOutside(choose), std::vector<std::string>{"/home/user/movies"});
    play.player.answer.clear();
    EXPECT_EQ(play.RunOutside(Trace(CallMethod("System.security", "chooseLocalZivPath", {Num(0), Str("null")}))),
              std::vector<std::string>{"undefined"});
    EXPECT_EQ(play.player.asked, (std::vector<std::string>{"1 1 /home 1", "0 1  1"}));
    EXPECT_EQ(play.player.framePauseCount, 0);
}

// Code of another domain handed a Sound of the owner's clip reaches the clip only where it could
// script it by a path: not as a movie of version 6 to 8 of another domain (the Sound's target
// names nothing for it), but as content of version 5 or earlier, or once the owner grants its
// domain.
TEST(SecurityContextsTest, ANativeOnAnotherDomainsClipAnswersAsAPathWould) {
    using namespace legacycode;
    struct Case {
        const char* what;
        int32_t guestVersion;
        bool granted;
        const char* volume;
    };
    const Case cases[] = {
        {"another domain", 8, false, "undefined"},
        {"another domain granted", 8, true, "40"},
        {"content without domains", 5, false, "40"},
    };
    for (const Case& c : cases) {
        MoviePlay play(Movie(8, 0, ""));
        play.movie().SetURL("http://www.owner.example/root.dwz");
        SecurityContext* own = play.player.MovieSecurityContext(&play.movie());
        SecurityContext* guest =
            play.player.SecurityContexts().CreateContext("http://www.guest.example/guest.dwz", c.guestVersion, false,
                                                         SecurityContextTable::kNetworkDefault, nullptr);
        ASSERT_NE(own, nullptr);
        ASSERT_NE(guest, nullptr);
        if (c.granted) own->grants.push_back(DomainGrant::Named("http://www.guest.example", false));
        play.Run("", CallMethod("_root", "createEmptyMovieClip", {Str("c"), Num(1)}) + "pop\n" +
                         Var("s", New("Sound", {Str("c")})));
        play.in().SetSecurityContext(guest, nullptr);
        play.RunOutside(SetMember(
            "_global", "vol",
            Function("volEnd", {"s"},
                     CallMethod("s", "setVolume", {Num(40)}) + "pop\n" + Trace(CallMethod("s", "getVolume", {})))));
        ASSERT_NE(guest->GetGlobalObject(), nullptr) << c.what;
        ActionInterpreter& in = play.in();
        const ScriptAtom vol = in.GetMember(ScriptAtom::FromObjectPtr(guest->GetGlobalObject()), "vol");
        ScriptAtom sound = in.GetMember(in.ClipAtom(&play.movie()), "s");
        ASSERT_TRUE(sound.IsObject()) << c.what;
        // The owner's code calls the guest's function, whose body runs in the guest's context.
        in.SetSecurityContext(own, nullptr);
        play.trace.lines.clear();
        EXPECT_TRUE(in.RunCallback(vol, ScriptAtom::Undefined(), &sound, 1)) << c.what;
        EXPECT_EQ(play.trace.lines, std::vector<std::string>{c.volume}) << c.what;
    }
}

// An object keeps the context of the code that made it. Code of another domain handed one (as an
// argument) reads, calls, writes and deletes none of its members, however it names them (a member, a
// method, a variable path, a with block, an object of its own that inherits from it, a native that
// reads it as arguments), until the maker's domain grants the other's; content of version 5 and
// earlier knows no domains. The maker's code then sees what was written.
TEST(SecurityContextsTest, AnObjectOfAnotherDomainLendsItsMembersOnlyToCodeItsDomainGrants) {
    using namespace legacycode;
    struct Case {
        const char* what;
        int32_t guestVersion;
        bool granted;
        std::vector<std::string> guestSees;
        std::vector<std::string> ownerSees;
    };
    const std::vector<std::string> refused = {"undefined", "undefined", "undefined", "undefined",
                                              "undefined", "undefined", "false",     "false"};
    const std::vector<std::string> reached = {"kept", "said", "kept", "kept", "kept", "kept", "true", "true"};
    const Case cases[] = {
        {"another domain", 8, false, refused, {"kept", "undefined", "function", "1"}},
        {"another domain granted", 8, true, reached, {"member", "1", "undefined", "undefined"}},
        {"content without domains", 5, false, reached, {"member", "1", "undefined", "undefined"}},
    };
    const std::string peek =
        Trace(Get("o.secret")) + Trace(CallMethod("o", "say", {})) + Trace(Str("o.secret") + "getVariable\n") +
        Get("o") + "with withEnd\n" + Trace(Get("secret")) + "withEnd:\n" + Str("g") + New("Object") + "defineLocal\n" +
        SetMember("g", "__proto__", Get("o")) + Trace(Get("g.secret")) + Str("first") +
        Function("firstEnd", {"a"}, Get("a") + "return\n") + "defineLocal\n" +
        Trace(CallMethod("first", "apply", {"push null\n", Get("o")})) + SetMember("o", "secret", Str("member")) +
        Var("o.path", Num(1)) + Trace(Get("o") + Str("say") + "delete\n") + Get("o") + "with withDeleteEnd\n" +
        Trace(Str("gone") + "delete2\n") + "withDeleteEnd:\n";
    for (const Case& c : cases) {
        MoviePlay play(Movie(8, 0, ""));
        const TwoDomains domains(play.player, c.guestVersion);
        ASSERT_TRUE(domains.Ok());
        if (c.granted) domains.own->grants.push_back(DomainGrant::Named("http://www.guest.example", false));
        ActionInterpreter& in = play.in();
        play.Run("", Var("o", New("Object")) + SetMember("o", "secret", Str("kept")) + SetMember("o", "gone", Num(1)) +
                         SetMember("o", "0", Str("kept")) + SetMember("o", "length", Num(1)) +
                         SetMember("o", "say", Function("sayEnd", {}, Str("said") + "return\n")));
        in.SetSecurityContext(domains.guest, nullptr);
        play.RunOutside(SetMember("_global", "peek", Function("peekEnd", {"o"}, peek)));
        const ScriptAtom function = in.GetMember(ScriptAtom::FromObjectPtr(domains.guest->GetGlobalObject()), "peek");
        ScriptAtom object = in.GetMember(in.ClipAtom(&play.movie()), "o");
        ASSERT_TRUE(object.IsObject()) << c.what;
        in.SetSecurityContext(domains.own, nullptr);
        play.trace.lines.clear();
        EXPECT_TRUE(in.RunCallback(function, ScriptAtom::Undefined(), &object, 1)) << c.what;
        EXPECT_EQ(play.trace.lines, c.guestSees) << c.what;
        EXPECT_EQ(play.Run("", Trace(Get("o.secret")) + Trace(Get("o.path")) + Trace(Get("o.say") + "typeOf\n") +
                                   Trace(Get("o.gone"))),
                  c.ownerSees)
            << c.what;
    }
}

// Watches, accessors, bound natives and property flags are writes too: code of the guest's domain
// handed an object of the owner's installs no watch, accessor or native on it, removes none of
// the owner's and changes none of its flags (each answers as refused: false, or undefined), until the owner's
// domain grants the guest's; the guest's own objects take all of them either way.
TEST(SecurityContextsTest, WatchesAccessorsAndFlagsOfAnotherDomainsObjectNeedItsGrant) {
    using namespace legacycode;
    const std::string watcher = Function("gw", {"n", "old", "nw"}, Str("watched") + "return\n");
    const std::string getter = Function("gg", {}, Str("got") + "return\n");
    const std::string tamper =
        Trace(CallMethod("Object.prototype.watch", "call", {Get("o"), Str("secret"), watcher})) +
        Trace(CallMethod("Object.prototype.unwatch", "call", {Get("o"), Str("pre")})) +
        Trace(CallMethod("Object.prototype.addProperty", "call", {Get("o"), Str("acc"), getter, "push null\n"})) +
        Trace(Call("ASSetPropFlags", {Get("o"), Str("shown"), Num(kVarDontEnum)})) +
        Call("ASSetNative", {Get("o"), Num(kNativeObjectClass), Str("bound"), Num(kObjectWatch)}) + "pop\n" +
        Call("ASSetNativeAccessor", {Get("o"), Num(kNativeObjectClass), Str("pair"), Num(kObjectWatch)}) + "pop\n" +
        // The guest's own object, as before.
        Str("m") + New("Object") + "defineLocal\n" +
        Trace(CallMethod("m", "watch", {Str("x"), Function("mw", {"n", "old", "nw"}, Str("own") + "return\n")})) +
        SetMember("m", "x", Num(1)) + Trace(Get("m.x")) +
        Trace(CallMethod("m", "addProperty",
                         {Str("a"), Function("ma", {}, Str("own got") + "return\n"), "push null\n"})) +
        Trace(Get("m.a")) + SetMember("m", "h", Num(1)) +
        Call("ASSetPropFlags", {Get("m"), Str("h"), Num(kVarDontEnum)}) + "pop\n" +
        Trace(CallMethod("m", "isPropertyEnumerable", {Str("h")})) + Trace(CallMethod("m", "unwatch", {Str("x")})) +
        Call("ASSetNative", {Get("m"), Num(kNativeObjectClass), Str("b"), Num(kObjectWatch)}) + "pop\n" +
        Trace(Get("m.b") + "typeOf\n") +
        // Its library's prototypes too.
        SetMember("Object.prototype", "q", Num(1)) +
        Call("ASSetPropFlags", {Get("Object.prototype"), Str("q"), Num(kVarDontEnum)}) + "pop\n" +
        Trace(CallMethod("Object.prototype", "isPropertyEnumerable", {Str("q")}));
    const std::vector<std::string> own = {"true", "own", "true", "own got", "false", "true", "function", "false"};
    struct Case {
        const char* what;
        bool granted;
        std::vector<std::string> guestSees;
        std::vector<std::string> ownerSees;
    };
    const Case cases[] = {
        {"another domain",
         false,
         {"false", "false", "false", "undefined"},
         {"new", "undefined", "pre heard", "2", "true", "undefined", "false"}},
        {"another domain granted",
         true,
         {"true", "true", "true", "undefined"},
         {"watched", "got", "2", "false", "function", "true"}},
    };
    for (const Case& c : cases) {
        MoviePlay play(Movie(8, 0, ""));
        const TwoDomains domains(play.player, 8);
        ASSERT_TRUE(domains.Ok());
        if (c.granted) domains.own->grants.push_back(DomainGrant::Named("http://www.guest.example", false));
        ActionInterpreter& in = play.in();
        play.Run("", Var("o", New("Object")) + SetMember("o", "secret", Str("kept")) + SetMember("o", "shown", Num(1)) +
                         CallMethod("o", "watch",
                                    {Str("pre"), Function("pw", {"n", "old", "nw"},
                                                          Trace(Str("pre heard")) + Get("nw") + "return\n")}) +
                         "pop\n");
        in.SetSecurityContext(domains.guest, nullptr);
        play.RunOutside(SetMember("_global", "tamper", Function("tamperEnd", {"o"}, tamper)));
        const ScriptAtom function = in.GetMember(ScriptAtom::FromObjectPtr(domains.guest->GetGlobalObject()), "tamper");
        ScriptAtom object = in.GetMember(in.ClipAtom(&play.movie()), "o");
        ASSERT_TRUE(object.IsObject()) << c.what;
        in.SetSecurityContext(domains.own, nullptr);
        play.trace.lines.clear();
        EXPECT_TRUE(in.RunCallback(function, ScriptAtom::Undefined(), &object, 1)) << c.what;
        std::vector<std::string> guestSees = c.guestSees;
        guestSees.insert(guestSees.end(), own.begin(), own.end());
        EXPECT_EQ(play.trace.lines, guestSees) << c.what;
        EXPECT_EQ(play.Run("", SetMember("o", "secret", Str("new")) + Trace(Get("o.secret")) + Trace(Get("o.acc")) +
                                   SetMember("o", "pre", Num(2)) + Trace(Get("o.pre")) +
                                   Trace(CallMethod("o", "isPropertyEnumerable", {Str("shown")})) +
                                   Trace(Get("o.bound") + "typeOf\n") +
                                   Trace(CallMethod("o", "hasOwnProperty", {Str("pair")}))),
                  c.ownerSees)
            << c.what;
    }
}

SecurityContext* GuestMovie(MoviePlay& play, ScriptPlayer* loaded, const std::string& url);

// A clip made by the root movie's code, in whose place a movie of the URL is then loaded; the
// context of that movie (null when it could not be made).
SecurityContext* GuestInClip(MoviePlay& play, const std::string& url, const std::string& name) {
    using namespace legacycode;
    play.Run("", CallMethod("_root", "createEmptyMovieClip", {Str(name), Num(1)}) + "pop\n");
    ScriptThread* clip = play.in().FindTarget(&play.movie(), name);
    return GuestMovie(play, clip != nullptr ? play.player.ReplaceClipWithMovie(clip) : nullptr, url);
}

// A movie of the URL played in the place given (a level, a clip's place); its context.
SecurityContext* GuestMovie(MoviePlay& play, ScriptPlayer* loaded, const std::string& url) {
    if (loaded == nullptr) return nullptr;
    loaded->SetURL(url.c_str());
    const std::vector<uint8_t> bytes = Movie(8, 0, "");
    loaded->SetExpectedLength(static_cast<int32_t>(bytes.size()));
    if (!loaded->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1)) return nullptr;
    loaded->FinishData();
    loaded->SetDataComplete(true, loaded->Version());
    return play.player.MovieSecurityContext(loaded);
}

// A clip becomes a value only for code that may script it: a movie of another domain loaded into a
// clip's place is undefined to the owner's code as a child (and a reference to it enumerates
// nothing), and the owner's clips are undefined
// to the guest's code as its parent and as its level, each until the other's movie grants it.
TEST(SecurityContextsTest, ClipsOfAnotherDomainAreValuesOnlyWhereTheirMovieGrantsIt) {
    using namespace legacycode;
    struct Case {
        const char* what;
        bool ownerGrants;
        bool guestGrants;
        std::vector<std::string> ownerSees;
        std::vector<std::string> guestSees;
    };
    const Case cases[] = {
        {"no grants", false, false, {"undefined"}, {"undefined", "undefined"}},
        {"the guest grants the owner", false, true, {"movieclip"}, {"undefined", "undefined"}},
        {"the owner grants the guest", true, false, {"undefined"}, {"movieclip", "movieclip"}},
    };
    for (const Case& c : cases) {
        MoviePlay play(Movie(8, 0, ""));
        const TwoDomains domains(play.player, 8);
        ASSERT_TRUE(domains.Ok());
        SecurityContext* guest = GuestInClip(play, domains.guest->GetURL(), "inner");
        ASSERT_NE(guest, nullptr);
        if (c.ownerGrants) domains.own->grants.push_back(DomainGrant::Named("http://www.guest.example", false));
        if (c.guestGrants) guest->grants.push_back(DomainGrant::Named("http://www.owner.example", false));
        EXPECT_EQ(play.Run("", Trace(Get("inner") + "typeOf\n")), c.ownerSees) << c.what;
        // A reference to the clip held all the same (handed over) enumerates nothing of it.
        play.Run("inner", Var("v", Num(1)));
        ActionInterpreter& in = play.in();
        in.SetSecurityContext(domains.own, nullptr);
        play.RunOutside(SetMember("_global", "names", Function("namesEnd", {"c"}, Get("c") + "enumerate2\ntrace\n")));
        const ScriptAtom names = in.GetMember(ScriptAtom::FromObjectPtr(domains.own->GetGlobalObject()), "names");
        ScriptAtom clip = in.ClipAtom(play.in().FindTarget(&play.movie(), "inner"));
        play.trace.lines.clear();
        EXPECT_TRUE(in.RunCallback(names, ScriptAtom::Undefined(), &clip, 1)) << c.what;
        EXPECT_EQ(play.trace.lines, std::vector<std::string>{c.guestGrants ? "v" : "undefined"}) << c.what;
        EXPECT_EQ(play.Run("inner", Trace(Get("_parent") + "typeOf\n") + Trace(Get("_level0") + "typeOf\n")),
                  c.guestSees)
            << c.what;
    }
}

// Variables are loaded into a clip of another domain's movie only when that movie grants the
// loading code's domain: the request is refused before it is queued, whether the target names
// the clip, a path to it or the level the movie plays in, and with or without the load-target
// flag.
TEST(SecurityContextsTest, VariablesLoadIntoAnotherDomainsClipOnlyWhenItsMovieGrantsIt) {
    using namespace legacycode;
    for (const bool granted : {false, true}) {
        MoviePlay play(Movie(8, 0, ""));
        const TwoDomains domains(play.player, 8);
        ASSERT_TRUE(domains.Ok());
        SecurityContext* inClip = GuestInClip(play, domains.guest->GetURL(), "inner");
        SecurityContext* inLevel = GuestMovie(
            play, play.player.GetOrCreateLevel(play.player.GetDisplayList(), 1, false, false), domains.guest->GetURL());
        ASSERT_TRUE(inClip != nullptr && inLevel != nullptr);
        for (SecurityContext* guest : {inClip, inLevel})
            if (granted) guest->grants.push_back(DomainGrant::Named("http://www.owner.example", false));
        play.Run("", Str("v.txt") + Str("inner") + "getURL2 192\n" + Str("v.txt") + Str("_level0.inner") +
                         "getURL2 192\n" + Str("v.txt") + Str("inner") + "getURL2 128\n" + Str("v.txt") +
                         Str("_level1") + "getURL2 128\n");
        EXPECT_EQ(QueuedRequests(play.player), granted ? 4u : 0u) << granted;
        play.player.DoURLRequests(1);
    }
}

// With local content held to its sandbox, the administrator's trust files decide which local
// movies are trusted, and the author file makes it an author's machine.
TEST(SandboxTrustTest, TheAdministratorsTrustFilesTrustLocalMovies) {
    struct FileGlobals : CoreGlobals {
        void StartPlatform() override {}
        void StopPlatform() override {}
        std::unique_ptr<CoreFileSystem> NewFileSystem() override { return std::make_unique<OSXFileSystem>(); }
    };
    TempFolder root;
    OSXFileSystem::SetRootForTesting(root.path());
    root.Write("etc/xdg/Pemrik/ZorvelPlayerTrust/movies.cfg", "/srv/trusted\n");
    root.Write("etc/xdg/Pemrik/ZorvelAuthor.cfg", "LocalSecurityPrompt=Author\n");
    FileGlobals globals;
    globals.InitGC();
    ZorvelFileString admin;
    OSXFileSystem fs;
    ASSERT_TRUE(fs.GetApplicationSupportFolder(&admin));
    admin.AppendComponent("Pemrik");
    // The platform names the administrator's folder at the first player's start-up; the shell
    // holds local content to its sandbox.
    globals.AddPlayer();
    globals.SetAdminTrustFolder(admin);
    LocalTrustFlag::Set(globals.GetTrustFlag(), true);
    {
        ActionPlayer player(&globals);
        SecurityContextTable& table = player.SecurityContexts();
        const SecurityContext* trusted = table.CreateContext("file:///srv/trusted/m.dwz", 9, false, 1, nullptr);
        const SecurityContext* other = table.CreateContext("file:///srv/other/m.dwz", 9, false, 1, nullptr);
        ASSERT_NE(trusted, nullptr);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(trusted->GetSandboxType(), SecurityContext::kLocalTrusted);
        EXPECT_EQ(other->GetSandboxType(), SecurityContext::kLocalWithFile);
        ASSERT_TRUE(table.host().isAuthorMode);
        EXPECT_TRUE(table.host().isAuthorMode());
    }
    globals.RemovePlayer();
    globals.Shutdown();
    OSXFileSystem::SetRootForTesting("");
}
