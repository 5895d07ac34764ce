// The loading classes of legacy script: the XML tokenizer native, MovieClipLoader's requests and
// listener records, PolicyFileResolver's answers, and LoadVars loads with headers that wait for
// the server's policy file. Policy files are answered by the test through the manager's fetcher.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CollectedRounds.h"
#include "LegacyCode.h"
#include "MoviePlay.h"
#include "core/PlayerHost/CrossDomainCache.h"
#include "core/SecurityPolicy/PolicyFileManager.h"
#include "core/Settings/AdminSettings.h"
#include "core/URLRequest.h"
#include "core/sdoactions/NativeMovieClipLoader.h"
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"
#include "platform/osx/MacPasteboard.h"
#include "platform/osx/OSXFileSystem.h"
#include "platform/testing/TempFolder.h"
#include "vm/memory/SystemAlloc.h"

namespace {

using namespace legacycode;
using Lines = std::vector<std::string>;

class RecordingFetcher : public PolicyFileFetcher {
public:
    void Fetch(const std::string& url) override { urls.push_back(url); }
    std::vector<std::string> urls;
};

// A player whose platform step writes down what it was asked to open.
class OpeningPlayer : public ActionPlayer {
public:
    void GetURL(URLRequest* request, int32_t, int32_t kind, SecurityContext*) override {
        opened.push_back(request->url);
        kinds.push_back(kind);
    }
    std::vector<std::string> opened;
    std::vector<int32_t> kinds;
};

struct Loads {
    Loads() {
        player.Interpreter().SetTraceSink(&ActionRun::Sink, &trace);
        player.MovieContext().url = "http://h.example/movie.dwz";
        player.SetPolicyFiles(&policy);
    }
    Lines Run(const std::string& source, int32_t version = 8) {
        std::vector<uint8_t> code = Assemble(source);
        trace.lines.clear();
        player.Interpreter().DoActions(code.data(), static_cast<int32_t>(code.size()), version, player.RootMovie());
        return trace.lines;
    }
    ScriptAtom Variable(const char* name) {
        ScriptAtom out;
        EXPECT_TRUE(player.Interpreter().GetVariableAt(nullptr, name, &out)) << name;
        return out;
    }
    std::vector<URLRequest*> Queued() {
        std::vector<URLRequest*> out;
        for (URLRequest* r = player.urlRequestHead; r != nullptr; r = r->next) out.push_back(r);
        return out;
    }
    // Answers the one policy file load the manager started.
    void AnswerPolicy(const std::string& document) {
        policy.Service();
        ASSERT_EQ(fetcher.urls.size(), 1u);
        const std::string url = fetcher.urls[0];
        fetcher.urls.clear();
        policy.ReceiveUrlPolicyFile(url, url, !document.empty(), document.c_str(),
                                    "Content-Type: text/x-cross-domain-policy\r\n");
    }

    TestHeap heap;
    OpeningPlayer player;
    ActionRun trace;
    RecordingFetcher fetcher;
    int32_t now = 0;
    PolicyFileManager policy{fetcher, [this] { return now; }};
};

std::string Policy(const std::string& rules) {
    return "<?xml version=\"1.0\"?>\n<cross-domain-policy>" + rules + "</cross-domain-policy>\n";
}

// The tokens the tokenizer stored: "type|value|empty|name=value,...".
Lines Tokens(Loads& l, ScriptAtom tokens) {
    ActionInterpreter& in = l.player.Interpreter();
    Lines out;
    for (int32_t i = 0;; ++i) {
        ScriptAtom t = in.GetMember(tokens, std::to_string(i).c_str());
        if (!t.IsObject()) break;
        std::string line = in.ToString(in.GetMember(t, "type")) + "|" + in.ToString(in.GetMember(t, "value")) + "|" +
                           in.ToString(in.GetMember(t, "empty")) + "|";
        ScriptAtom attrs = in.GetMember(t, "attrs");
        if (attrs.IsObject()) {
            for (ScriptObjectIterator it(attrs.GetObject()); const ScriptVariable* v = it.Next();)
                if (!v->IsProto())
                    line +=
                        v->Name()->text + "=" + (v->Value().IsString() ? v->Value().GetString16()->text : "?") + ",";
        }
        out.push_back(line);
    }
    return out;
}

struct TokenizerCase {
    const char* text;
    bool ignoreWhite;
    const char* status;
    Lines tokens;
};

TEST(LoadClassesTest, TheTokenizerStoresEveryTokenAndItsStatus) {
    const TokenizerCase cases[] = {
        {"<a x='1' y='2'/>", false, "0", {"1|a|true|x=1,y=2,"}},
        {"", false, "0", {}},
        {"<a/><![CDATA[never closed", false, "-2", {"1|a|true|"}},
        {"<a> <b/> </a>", true, "0", {"1|a|false|", "1|b|true|", "1|/a|false|"}},
        {"<a> <b/></a>", false, "0", {"1|a|false|", "3| |false|", "1|b|true|", "1|/a|false|"}},
        {"<?xml version='1.0'?><!DOCTYPE d><!-- c --><![CDATA[x<y]]>t",
         false,
         "0",
         {"4|<?xml version='1.0'?>|false|", "5|<!DOCTYPE d>|false|", "6|x<y|false|", "3|t|false|"}},
        {"<a", false, "-6", {}},
    };
    for (const TokenizerCase& c : cases) {
        Loads l;
        l.Run(Var("tokens", New("Array")) + Var("x", New("Object")) +
              SetMember("x", "tokenize", Call("ASnative", {Num(300), Num(0)})) +
              Var("status", CallMethod("x", "tokenize", {Str(c.text), Get("tokens"), Bool(c.ignoreWhite)})));
        EXPECT_EQ(l.player.Interpreter().ToString(l.Variable("status")), c.status) << c.text;
        EXPECT_EQ(Tokens(l, l.Variable("tokens")), c.tokens) << c.text;
    }
    // Any other argument count stores nothing and answers undefined.
    Loads l;
    EXPECT_EQ(l.Run(Var("tokens", New("Array")) + Var("x", New("Object")) +
                    SetMember("x", "tokenize", Call("ASnative", {Num(300), Num(7)})) +
                    Trace(CallMethod("x", "tokenize", {Str("<a/>"), Get("tokens")})) + Trace(Get("tokens.length"))),
              (Lines{"undefined", "0"}));
}

TEST(LoadClassesTest, LoadClipQueuesARequestWithItsListenerRecord) {
    Loads l;
    EXPECT_EQ(l.Run(Var("mcl", New("MovieClipLoader")) + Trace(CallMethod("mcl", "loadClip", {Str("http://h/a")})) +
                    Trace(CallMethod("mcl", "loadClip", {Str(" ASFunction:f"), Num(1)})) +
                    Trace(CallMethod("mcl", "loadClip", {Num(4), Num(1)})) +
                    Trace(CallMethod("mcl", "loadClip", {Str("http://h/a"), Bool(true)})) +
                    Trace(CallMethod("mcl", "loadClip", {Str("http://h/a"), Str("nowhere")})) +
                    Trace(CallMethod("mcl", "loadClip", {Str("http://h.example/a.dwz"), Num(3)})) +
                    Trace(CallMethod("mcl", "unloadClip", {Str("_level2")})) +
                    Trace(Get("mcl._listeners.length") + Str(" ") + "add2\n" + Get("mcl._listeners.0") + Get("mcl") +
                          "equals2\nadd2\n")),
              (Lines{"undefined", "false", "false", "false", "false", "true", "true", "1 true"}));
    const std::vector<URLRequest*> queued = l.Queued();
    ASSERT_EQ(queued.size(), 2u);
    auto* load = dynamic_cast<MovieClipLoaderRequest*>(queued[0]);
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->url, "http://h.example/a.dwz");
    EXPECT_EQ(load->target, "_level3");
    EXPECT_EQ(load->flags, MovieClipLoaderRequest::kLoaderRequest);
    ASSERT_NE(load->listener, nullptr);
    EXPECT_EQ(load->listener->level, 3);
    EXPECT_EQ(load->listener->Loader(), l.Variable("mcl").GetObject());
    EXPECT_EQ(queued[1]->url, "");
    EXPECT_EQ(queued[1]->target, "_level2");
    // Not a MovieClipLoader: members answer undefined.
    EXPECT_EQ(l.Run(Var("o", New("Object")) + SetMember("o", "f", Get("MovieClipLoader.prototype.loadClip")) +
                    Trace(CallMethod("o", "f", {Str("http://h/a"), Num(1)}))),
              Lines{"undefined"});
}

// A third argument true makes the load a signed one: it runs as the signed request kind.
TEST(LoadClassesTest, ASignedLoadClipRunsAsTheSignedRequestKind) {
    Loads l;
    EXPECT_EQ(l.Run(Var("mcl", New("MovieClipLoader")) +
                    Trace(CallMethod("mcl", "loadClip", {Str("http://h.example/a.dwz"), Num(3)})) +
                    Trace(CallMethod("mcl", "loadClip", {Str("http://h.example/b.dwz"), Num(4), Bool(true)})) +
                    Trace(CallMethod("mcl", "loadClip", {Str("http://h.example/c.dwz"), Num(5), Str("true")}))),
              (Lines{"true", "true", "true"}));
    l.player.DoURLRequests(0);
    EXPECT_EQ(l.player.opened,
              (std::vector<std::string>{"http://h.example/a.dwz", "http://h.example/b.dwz", "http://h.example/c.dwz"}));
    EXPECT_EQ(l.player.kinds, (std::vector<int32_t>{2, CorePlayer::kCheckForced, 2}));
}

TEST(LoadClassesTest, GetProgressAnswersForKnownTargetsOnly) {
    Loads l;
    EXPECT_EQ(l.Run(Var("mcl", New("MovieClipLoader")) + Var("p", CallMethod("mcl", "getProgress", {Str("nowhere")})) +
                    Trace(Get("p") + "typeOf\n") + Trace(Get("p.bytesLoaded")) + Trace(Get("p.bytesTotal")) +
                    Var("q", CallMethod("mcl", "getProgress", {Str("_level0")})) +
                    Trace(Get("q.bytesLoaded") + "typeOf\n") + Trace(CallMethod("mcl", "getProgress", {}))),
              (Lines{"object", "undefined", "undefined", "number", "undefined"}));
}

TEST(LoadClassesTest, ContentThatMayNotReplaceLevelsCannotLoadIntoThem) {
    Loads l;
    SecurityContext level0;
    level0.url = "http://other.example/main.dwz";
    l.player.Interpreter().SetSecurityContext(&l.player.MovieContext(), &level0);
    EXPECT_EQ(l.Run(Var("mcl", New("MovieClipLoader")) +
                    Trace(CallMethod("mcl", "loadClip", {Str("http://h/a"), Num(5)})) +
                    Trace(CallMethod("mcl", "loadClip", {Str("http://h/a"), Str("_level1")}))),
              (Lines{"false", "false"}));
    EXPECT_TRUE(l.Queued().empty());
}

TEST(LoadClassesTest, ARefusedClipLoadReachesTheLoadersOwnHandler) {
    Loads l;
    l.Run(Var("mcl", New("MovieClipLoader")) +
          SetMember("mcl", "onLoadError",
                    Function("errEnd", {"target", "code", "status"},
                             Trace(Get("code") + Str(" ") + "add2\n" + Get("status") + "add2\n"))) +
          CallMethod("mcl", "loadClip", {Str("file:///tmp/local.dwz"), Num(1)}) + "pop\n");
    l.trace.lines.clear();
    l.player.DoURLRequests(0);
    EXPECT_TRUE(l.player.opened.empty());
    EXPECT_EQ(l.trace.lines, Lines{"IllegalRequest 0"});
}

TEST(LoadClassesTest, WithCheckPolicyFileTheRequestIsQueuedOnlyAfterTheCheckWhateverItSays) {
    Loads l;
    l.player.MovieContext().movieVersion = 9;
    l.Run(Var("mcl", New("MovieClipLoader")) + Trace(Get("mcl.checkPolicyFile")) +
          SetMember("mcl", "checkPolicyFile", Bool(true)) +
          CallMethod("mcl", "loadClip", {Str("http://other.example/a.dwz"), Num(1)}) + "pop\n");
    EXPECT_EQ(l.trace.lines, Lines{"false"});
    EXPECT_TRUE(l.Queued().empty());
    l.AnswerPolicy(Policy("<allow-access-from domain=\"nobody.example\"/>"));
    ASSERT_EQ(l.Queued().size(), 1u);
    EXPECT_EQ(l.Queued()[0]->url, "http://other.example/a.dwz");
}

TEST(LoadClassesTest, PolicyFileResolverBroadcastsTheAnswer) {
    const std::string listener =
        Var("r", Args({}) + Get("System.security") + Str("PolicyFileResolver") + "newMethod\n") +
        Var("l", New("Object")) +
        SetMember("l", "onResolveSuccess", Function("okEnd", {"u"}, TraceJoined("ok ", Get("u")))) +
        SetMember("l", "onResolveFailure", Function("failEnd", {"u"}, TraceJoined("fail ", Get("u")))) +
        CallMethod("r", "addListener", {Get("l")}) + "pop\n";
    {
        // Not a string: nothing is asked and nothing is heard.
        Loads l;
        EXPECT_TRUE(l.Run(listener + CallMethod("r", "resolve", {Num(5)}) + "pop\n").empty());
        l.policy.Service();
        EXPECT_TRUE(l.fetcher.urls.empty());
    }
    {
        // Local trusted content is answered during the call.
        Loads l;
        l.player.MovieContext().sandboxType = SecurityContext::kLocalTrusted;
        EXPECT_EQ(
            l.Run(listener + CallMethod("r", "resolve", {Str("http://far.example/x")}) + "pop\n" + Trace(Str("after"))),
            (Lines{"ok http://far.example/x", "after"}));
    }
    {
        // Across domains the server's policy file decides, once it is there.
        Loads l;
        EXPECT_TRUE(l.Run(listener + CallMethod("r", "resolve", {Str("http://far.example/x")}) + "pop\n").empty());
        l.trace.lines.clear();
        l.AnswerPolicy(Policy("<allow-access-from domain=\"h.example\"/>"));
        EXPECT_EQ(l.trace.lines, Lines{"ok http://far.example/x"});
        l.trace.lines.clear();
        l.Run(CallMethod("r", "resolve", {Str("http://near.example/y")}) + "pop\n");
        l.AnswerPolicy("");
        EXPECT_EQ(l.trace.lines, Lines{"fail http://near.example/y"});
    }
}

// A resolver script let go of while its check waits is still there for the answer: its own
// listener list (reached through it alone) hears it after thousands of collected rounds.
TEST(LoadClassesTest, AResolverWaitingForItsAnswerStaysThroughCollections) {
    Loads l;
    ScriptHeap& heap = l.player.Interpreter().Heap();
    heap.SetMinCollectBytes(2048);
    EXPECT_TRUE(l.Run(Var("r", Args({}) + Get("System.security") + Str("PolicyFileResolver") + "newMethod\n") +
                      Var("l", New("Object")) +
                      SetMember("l", "onResolveSuccess", Function("okEnd", {"u"}, TraceJoined("ok ", Get("u")))) +
                      SetMember("r", "_listeners", Args({Get("l")}) + "initArray\n") +
                      CallMethod("r", "resolve", {Str("http://far.example/x")}) + "pop\n" +
                      Var("r", "push undefined\n") + Var("l", "push undefined\n"))
                    .empty());
    const size_t collectionsBefore = heap.Collections();
    for (int i = 0; i < 200; ++i) l.Run(Rounds(Var("g", New("Object")) + SetMember("g", "x", New("Object")), 10));
    EXPECT_GE(heap.Collections(), collectionsBefore + 3);
    l.AnswerPolicy(Policy("<allow-access-from domain=\"h.example\"/>"));
    EXPECT_EQ(l.trace.lines, Lines{"ok http://far.example/x"});
}

// An onLoad that traces its success and the loaded flag.
std::string TraceOnLoad(const std::string& object) {
    return SetMember(
        object, "onLoad",
        Function(object + "LoadEnd", {"ok"},
                 Trace(Str("onLoad ") + Get("ok") + "add2\n" + Str(" ") + "add2\n" + Get("this.loaded") + "add2\n")));
}

TEST(LoadClassesTest, HeadersOfItsOwnMakeALoadWaitForTheServersPolicy) {
    const std::string send = Var("v", New("LoadVars")) + Var("x", New("LoadVars")) + TraceOnLoad("x") +
                             SetMember("v", "a", Num(1)) +
                             CallMethod("v", "addRequestHeader", {Str("X-Token"), Str("t")}) + "pop\n" +
                             Trace(CallMethod("v", "sendAndLoad", {Str("http://far.example/form"), Get("x")}));
    {
        Loads l;
        EXPECT_EQ(l.Run(send), Lines{"true"});
        EXPECT_TRUE(l.Queued().empty());
        l.trace.lines.clear();
        l.AnswerPolicy(Policy("<allow-access-from domain=\"h.example\"/>"));
        // Access alone does not cover the header: refused, onData(undefined) once, nothing sent.
        EXPECT_EQ(l.trace.lines, Lines{"onLoad false false"});
        EXPECT_TRUE(l.Queued().empty());
        l.player.DoURLRequests(0);
        EXPECT_TRUE(l.player.opened.empty());
    }
    {
        Loads l;
        l.Run(send);
        l.AnswerPolicy(Policy("<allow-access-from domain=\"h.example\"/>"
                              "<allow-http-request-headers-from domain=\"h.example\" headers=\"X-Token\"/>"));
        ASSERT_EQ(l.Queued().size(), 1u);
        EXPECT_EQ(l.Queued()[0]->postData, "a=1");
        EXPECT_NE(l.Queued()[0]->headers.find("X-Token: t"), std::string::npos);
    }
    {
        // The same domain needs no policy file; a script link is never loaded.
        Loads l;
        EXPECT_EQ(l.Run(Var("v", New("LoadVars")) + CallMethod("v", "addRequestHeader", {Str("X-Token"), Str("t")}) +
                        "pop\n" + Trace(CallMethod("v", "sendAndLoad", {Str("http://h.example/form"), Get("v")})) +
                        Trace(CallMethod("v", "load", {Str("asfunction:f,1")})) +
                        Trace(CallMethod("v", "send", {Str("  asfunction:f")}))),
                  (Lines{"true", "false", "false"}));
        EXPECT_EQ(l.Queued().size(), 1u);
        l.policy.Service();
        EXPECT_TRUE(l.fetcher.urls.empty());
    }
}

std::string PasteboardText() {
    char* text = CopyPasteboardString(kPasteboardTypeString);
    std::string out = text != nullptr ? text : "";
    zvm::systemFree(text);
    return out;
}

TEST(LoadClassesTest, SetClipboardWorksOnlyWhileAUsersEventIsHandled) {
    Loads l;
    ClearPasteboard();
    const std::string listen =
        Var("k", New("Object")) +
        SetMember("k", "onKeyDown",
                  Function("keyEnd", {},
                           CallMethod("System", "setClipboard", {Str("two"), Str("arguments")}) + "pop\n" +
                               CallMethod("System", "setClipboard", {Get("_root.text")}) + "pop\n")) +
        CallMethod("Key", "addListener", {Get("k")}) + "pop\n";
    l.Run(listen + Var("text", Str("by script")) + CallMethod("System", "setClipboard", {Get("text")}) + "pop\n");
    EXPECT_EQ(PasteboardText(), "");
    // Broadcasts of the player's own (not a user's) are no gesture either.
    l.player.BroadcastLegacyEvent("Key", "onKeyDown", nullptr, 0, false);
    EXPECT_EQ(PasteboardText(), "");
    l.Run(Var("text", Str("by the user")));
    l.player.BroadcastLegacyEvent("Key", "onKeyDown", nullptr, 0, true);
    EXPECT_EQ(PasteboardText(), "by the user");
    EXPECT_FALSE(l.player.IsUserActionAllowed());
}

class CacheHost : public CrossDomainCacheHost {
public:
    CoreFileSystem& fileSystem() override { return fs; }
    const AdminSettings& adminSettings() override { return admin; }
    bool UserCacheSizeKB(int64_t*) override { return false; }
    double Now() override { return 1700000000000.0; }
    OSXFileSystem fs;
    AdminSettings admin;
};

class PagePlayer : public OpeningPlayer {
public:
    int32_t GetURLSecurityContext(std::string* url) override {
        *url = "https://page.example/";
        return 0;
    }
};

TEST(LoadClassesTest, AssetCacheAndPageSupportAnswerTheSystemsOwnContentOnly) {
    TempFolder root;
    OSXFileSystem::SetRootForTesting(root.path());
    CacheHost host;
    {
        CrossDomainCache cache(host);
        for (int n = 0; n < 3; ++n) {
            std::vector<uint8_t> digest(32, static_cast<uint8_t>(n + 1));
            const std::vector<uint8_t> data(10000, static_cast<uint8_t>(n));
            cache.Store(digest.data(), data.data(), static_cast<uint32_t>(data.size()), "https://a.example");
        }
        const int64_t stored = cache.GetSize();
        ASSERT_GT(stored, 30000);
        cache.SetLimitOverride(CrossDomainCache::CountedSize(10000));
        const std::string calls = CallMethod("AssetCache", "purge", {}) + "pop\n" +
                                  Trace(CallMethod("AssetCache", "getDiskUsage", {})) +
                                  Trace(CallMethod("RemoteLSOUsage", "getURLPageSupport", {}));
        Loads web;
        web.player.SetAssetCache(&cache);
        EXPECT_EQ(web.Run(calls), (Lines{"undefined", "undefined"}));
        EXPECT_EQ(cache.GetSize(), stored);
        Loads system;
        system.player.MovieContext().systemDomain = true;
        system.player.SetAssetCache(&cache);
        const Lines answered = system.Run(calls);
        ASSERT_EQ(answered.size(), 2u);
        EXPECT_EQ(answered[0], std::to_string(cache.GetSize()));
        EXPECT_LE(cache.GetSize(), CrossDomainCache::CountedSize(10000));
        // A player in no page cannot tell its URL.
        EXPECT_EQ(answered[1], "false");
    }
    TestHeap heap;
    PagePlayer page;
    ActionRun trace;
    page.Interpreter().SetTraceSink(&ActionRun::Sink, &trace);
    page.MovieContext().systemDomain = true;
    std::vector<uint8_t> code = Assemble(Trace(CallMethod("RemoteLSOUsage", "getURLPageSupport", {})));
    page.Interpreter().DoActions(code.data(), static_cast<int32_t>(code.size()), 8, page.RootMovie());
    EXPECT_EQ(trace.lines, Lines{"true"});
    OSXFileSystem::SetRootForTesting("");
}

// A platform step that takes each loadClip's listener record, as the URL streams would.
class ClipLoadingPlayer : public ActionPlayer {
public:
    void GetURL(URLRequest* request, int32_t, int32_t, SecurityContext*) override {
        if (auto* load = dynamic_cast<MovieClipLoaderRequest*>(request); load != nullptr && load->listener)
            taken.push_back(std::move(load->listener));
    }
    std::vector<std::unique_ptr<MovieClipLoaderListener>> taken;
};

TEST(LoadClassesTest, TheLoadersCallbacksReachItsListenersInTheirOrder) {
    TestHeap heap;
    ClipLoadingPlayer player;
    ActionRun trace;
    player.Interpreter().SetTraceSink(&ActionRun::Sink, &trace);
    player.MovieContext().url = "http://h.example/movie.dwz";
    const auto handler = [](const std::string& event, std::initializer_list<std::string> params) {
        std::string body = Str(event);
        for (const std::string& p : params) body += Str(" ") + "add2\n" + Get(p) + "add2\n";
        return SetMember("l", event, Function(event + "End", {"target", "a", "b"}, Trace(body)));
    };
    std::vector<uint8_t> code =
        Assemble(Var("mcl", New("MovieClipLoader")) + Var("l", New("Object")) + handler("onLoadStart", {"target"}) +
                 handler("onLoadProgress", {"a", "b"}) + handler("onLoadComplete", {"a"}) + handler("onLoadInit", {}) +
                 handler("onLoadError", {"a", "b"}) + CallMethod("mcl", "addListener", {Get("l")}) + "pop\n" +
                 // The loader's own handler hears the same events first.
                 SetMember("mcl", "onLoadInit", Function("ownInitEnd", {}, Trace(Str("own onLoadInit")))) +
                 CallMethod("mcl", "loadClip", {Str("http://h.example/a.dwz"), Str("_level0")}) + "pop\n" +
                 CallMethod("mcl", "loadClip", {Str("http://h.example/b.dwz"), Num(2)}) + "pop\n" +
                 CallMethod("mcl", "loadClip", {Str("http://h.example/c.dwz"), Num(3)}) + "pop\n");
    player.Interpreter().DoActions(code.data(), static_cast<int32_t>(code.size()), 8, player.RootMovie());
    player.DoURLRequests(0);
    ASSERT_EQ(player.taken.size(), 3u);
    ActionInterpreter* in = &player.Interpreter();
    trace.lines.clear();
    ClipLoadStarted(in, player.taken[0].get());
    ClipLoadProgress(in, player.taken[0].get(), 10, 40);
    ClipLoadCompleted(in, player.taken[0].get(), 200, true);
    ClipLoadInitialized(in, player.taken[0].get());
    ClipLoadFailed(in, player.taken[0].get(), 0);
    ClipLoadFailed(in, player.taken[1].get(), 404);
    ClipLoadStarted(in, player.taken[2].get());
    ClipLoadFailed(in, player.taken[2].get(), 200);
    EXPECT_EQ(trace.lines, (Lines{"onLoadStart _level0", "onLoadProgress 10 40", "onLoadComplete 200", "own onLoadInit",
                                  "onLoadInit", "onLoadError URLNotFound 404", "onLoadStart undefined",
                                  "onLoadError LoadNeverCompleted 200"}));
}

// A loader that script let go of lives while its load's listener record does, through enough
// allocation to collect many times over, and hears its callbacks.
TEST(LoadClassesTest, ALoaderNothingElseHoldsHearsItsLoad) {
    TestHeap heap;
    ClipLoadingPlayer player;
    ActionRun trace;
    ActionInterpreter* in = &player.Interpreter();
    in->SetTraceSink(&ActionRun::Sink, &trace);
    in->Heap().SetMinCollectBytes(2048);
    player.MovieContext().url = "http://h.example/movie.dwz";
    const std::string churn = "push 0\nstoreRegister 1\npop\nchurn:\npush \"s\" reg:1\nadd2\npop\npush 0\n"
                              "initObject\npop\npush reg:1\nincrement\nstoreRegister 1\npush 5000\nless2\nif churn\n";
    std::vector<uint8_t> code =
        Assemble(Var("mcl", New("MovieClipLoader")) +
                 SetMember("mcl", "onLoadStart",
                           Function("startEnd", {"target"}, Trace(Str("started ") + Get("target") + "add2\n"))) +
                 CallMethod("mcl", "loadClip", {Str("http://h.example/a.dwz"), Str("_level0")}) + "pop\n" +
                 Var("mcl", "push undefined\n") + churn);
    const size_t before = in->Heap().Collections();
    in->DoActions(code.data(), static_cast<int32_t>(code.size()), 8, player.RootMovie());
    EXPECT_GE(in->Heap().Collections(), before + 3);
    player.DoURLRequests(0);
    ASSERT_EQ(player.taken.size(), 1u);
    code = Assemble(churn);
    in->DoActions(code.data(), static_cast<int32_t>(code.size()), 8, player.RootMovie());
    ClipLoadStarted(in, player.taken[0].get());
    EXPECT_EQ(trace.lines, Lines{"started _level0"});
}

}  // namespace
