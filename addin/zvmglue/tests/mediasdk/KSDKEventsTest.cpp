// The SDK root and its event road from a compiled movie: events that SDK threads post reach the
// movie's listeners in the player's idle step, on the main thread, in posting order; and the
// errors of the SDK's natives, checked against the SDK's own answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "ScriptRunner.h"
#include "StageMovieRun.h"
#include "core/CorePlayer/PlayerSdkEvents.h"
#include "mediasdk/sdk/ConfigurationObjects.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/KSDKEventDispatcher.h"
#include "mediasdk/sdk/KSDKEventQueue.h"
#include "mediasdk/sdk/MediaPlayer.h"
#include "mediasdk/sdk/MediaPlayerItemLoader.h"
#include "vm/core/Toplevel.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/mediasdk/KSDKGlueObject.h"
#include "zvmglue/mediasdk/PlayerEventQueue.h"
#include "zvmglueNatives.h"

using namespace stagemovie;

namespace {

const char* kEventsMovie = R"(
package {
import zorvel.display.Sprite;
import com.velnor.brandlo.mediacore.KSDK;
import com.velnor.brandlo.mediacore.KSDKEvent;
import com.velnor.brandlo.mediacore.KSDKEventDispatcher;
import com.velnor.brandlo.mediacore.KSDKEventType;
import com.velnor.brandlo.mediacore.MediaPlayer;

// Dynamic: the test reads the player as a plain property.
public dynamic class Main extends Sprite {
    public var player: MediaPlayer;
    public var posted: KSDKEvent;
    private var dispatcher: KSDKEventDispatcher;
    private var heard: int = 0;
    public function Main() {
        super();
        var sdk: KSDK = KSDK.kSDK;
        var again: KSDK = KSDK.kSDK;
        trace("two roots", sdk != again, again.kSDKErrorToString(7));
        this.dispatcher = sdk.createDispatcher();
        var second: KSDKEventDispatcher = again.createDispatcher();
        this.player = sdk.createMediaPlayer(this.dispatcher);
        this["sdkPlayer"] = this.player;
        trace("player's dispatcher", this.player.eventDispatcher == this.dispatcher, second != this.dispatcher);
        second.validateThreadBinding();
        var self: Main = this;
        // The first listener throws on one event; the second still hears every one.
        this.dispatcher.addEventListener(KSDKEventDispatcher.AllEventWildcard, function(e: KSDKEvent): void {
            if (e.type == 10002) throw new Error("listener fails");
        });
        this.dispatcher.addEventListener(KSDKEventDispatcher.AllEventWildcard, function(e: KSDKEvent): void {
            self.heard++;
            trace("heard", e.type, e.target == self.player, e == self.posted, e.postedTime >= 0);
        });
        // Posted by script: it waits for the idle step like the SDK threads' events.
        this.posted = new KSDKEvent(KSDKEventType.AD_PROGRESS, this.player);
        this.dispatcher.dispatchEvent(this.posted);
        // No target: dropped at the flush.
        second.dispatchEvent(new KSDKEvent(KSDKEventType.AD_STARTED, null));
        trace("posted", this.heard);
    }
}
}
)";

}  // namespace

// The MediaPlayer SDK object behind the document's public "player".
mediasdk::MediaPlayer* DocumentPlayer(CorePlayer* player, PlayerZvmCore* core) {
    DisplayObject* document = core->GetDocumentObject(player->RootMovie());
    if (document == nullptr) return nullptr;
    Atom value = core->toplevel()->getPublicProperty(static_cast<ZvmObject*>(document)->toAtom(),
                                                     core->internConstantString("sdkPlayer"));
    auto* wrapper = static_cast<KSDKGlueObject*>(static_cast<ZvmObject*>(atomPtr(value)));
    return wrapper != nullptr ? wrapper->as<mediasdk::MediaPlayer>() : nullptr;
}

// The types heard, in order, between two tick markers (the idle step of that tick).
std::vector<int32_t> HeardInTick(const Lines& lines, int32_t tick) {
    std::vector<int32_t> types;
    int32_t ticks = 0;
    for (const std::string& line : lines) {
        if (line == "-- tick") {
            ++ticks;
            continue;
        }
        if (ticks == tick && line.rfind("heard ", 0) == 0) types.push_back(std::stoi(line.substr(6)));
    }
    return types;
}

TEST(KSDKEvents, SdkThreadsEventsReachTheMoviesListenersOnTheMainThreadInOrder) {
    constexpr int32_t kThreads = 2;
    constexpr int32_t kPerThread = 50;
    MovieRun run =
        Play(DocumentMovie(kEventsMovie, "Main", 1), 3, [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
            if (tick != 1) return;
            ASSERT_NE(player->sdkEventQueue, nullptr);
            mediasdk::MediaPlayer* target = DocumentPlayer(player, core);
            ASSERT_NE(target, nullptr);
            auto* queue = static_cast<PlayerEventQueue*>(player->sdkEventQueue);
            // SDK threads post through dispatchers of their own on the player's
            // queue; each event goes to its target's dispatcher, which the movie
            // listens on.
            std::vector<std::thread> threads;
            for (int32_t t = 0; t < kThreads; ++t) {
                threads.emplace_back([queue, target, t] {
                    auto* own = new mediasdk::KSDKEventDispatcher(queue);
                    own->addRef();
                    for (int32_t i = 0; i < kPerThread; ++i) {
                        auto* event = new mediasdk::KSDKEvent(10000 + t * 1000 + i, target);
                        event->addRef();
                        EXPECT_EQ(own->dispatchEvent(event), 0);
                        event->release();
                    }
                    own->release();
                });
            }
            for (std::thread& thread : threads) thread.join();
            EXPECT_EQ(queue->pendingCount(), uint32_t(kThreads * kPerThread));
        });
    EXPECT_TRUE(run.documentMade);
    ASSERT_GE(run.lines.size(), 3u);
    EXPECT_EQ(run.lines[0], "two roots true DATA_NOT_AVAILABLE");
    EXPECT_EQ(run.lines[1], "player's dispatcher true true");
    // Script's own event waited for the first idle step and came as a new object over the same
    // SDK event; the one without a target was dropped.
    EXPECT_EQ(run.lines[2], "posted 0");
    EXPECT_EQ(HeardInTick(run.lines, 0), std::vector<int32_t>{106});
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), "heard 106 true false true"), run.lines.end());
    // The threads' events, all of them, in the next idle step (the threads had ended: delivery
    // ran on the main thread), each thread's in its posting order.
    std::vector<int32_t> heard = HeardInTick(run.lines, 1);
    ASSERT_EQ(heard.size(), size_t(kThreads * kPerThread));
    for (int32_t t = 0; t < kThreads; ++t) {
        std::vector<int32_t> own;
        for (int32_t type : heard)
            if (type / 1000 == 10 + t) own.push_back(type);
        ASSERT_EQ(own.size(), size_t(kPerThread));
        for (int32_t i = 0; i < kPerThread; ++i) EXPECT_EQ(own[i], 10000 + t * 1000 + i);
    }
    // The first listener's error was reported once and stopped nothing.
    EXPECT_EQ(run.uncaught, 1);
    EXPECT_TRUE(HeardInTick(run.lines, 2).empty());
}

namespace {

const char* kListenersMovie = R"(
package {
import zorvel.display.Sprite;
import com.velnor.brandlo.mediacore.KSDK;
import com.velnor.brandlo.mediacore.KSDKEvent;
import com.velnor.brandlo.mediacore.KSDKEventDispatcher;
import com.velnor.brandlo.mediacore.MediaPlayer;

public class Main extends Sprite {
    private var d: KSDKEventDispatcher;
    private var player: MediaPlayer;
    private var ticks: int = 0;
    public function Main() {
        super();
        var sdk: KSDK = KSDK.kSDK;
        this.d = sdk.createDispatcher();
        this.player = sdk.createMediaPlayer(this.d);
        var twice: Function = function(e: KSDKEvent): void { trace("twice", e.type); };
        var all: Function = function(e: KSDKEvent): void { trace("all", e.type); };
        var d: KSDKEventDispatcher = this.d;
        var once: Function = function(e: KSDKEvent): void {
            trace("once", e.type);
            d.removeEventListener(7, arguments.callee);
        };
        d.addEventListener(7, twice);
        d.addEventListener(7, twice);
        d.addEventListener(KSDKEventDispatcher.AllEventWildcard, all);
        d.addEventListener(7, once);
        // Only a call with -1 removes a registration made with -1.
        d.removeEventListener(5, all);
        d.dispatchEvent(new KSDKEvent(7, this.player));
        d.dispatchEvent(new KSDKEvent(8, this.player));
        this.addEventListener("enterFrame", function(e: *): void {
            if (++self.ticks != 1) return;
            trace("-- removing");
            d.removeEventListener(7, twice);
            d.removeEventListener(-1, all);
            d.dispatchEvent(new KSDKEvent(7, self.player));
        });
        var self: Main = this;
    }
}
}
)";

}  // namespace

TEST(KSDKEvents, RegistrationsAreCountedOnePerCallAndRemovedByTypeAndFunction) {
    MovieRun run = Play(DocumentMovie(kListenersMovie, "Main", 1), 3);
    EXPECT_TRUE(run.documentMade);
    EXPECT_EQ(run.uncaught, 0);
    std::vector<std::string> heard;
    for (const std::string& line : run.lines)
        if (line.rfind("enterFrame", 0) != 0) heard.push_back(line);
    // Delivery in registration order, in the idle step of the load's frame; the listener that
    // removed itself heard one event only; after the removals (the next frame) no listener is left
    // for the last event.
    EXPECT_EQ(heard, (Lines{"twice 7", "twice 7", "all 7", "once 7", "all 8", "-- removing", "-- tick", "-- tick",
                            "-- tick"}));
}

TEST(KSDKEvents, SdkFailuresAreScriptErrorsAsTheSdkAnswers) {
    // The SDK's own names of codes, as script must read them.
    mediasdk::KSDK* root = nullptr;
    ASSERT_EQ(mediasdk::KSDK::getInstance(&root), 0);
    std::string names;
    for (int32_t code : {0, 5, 7, 18, 204, 9999}) names += std::string(root->kSDKErrorToString(code).c_str()) + " ";
    ScriptRun run = RunScripts({R"(
import com.velnor.brandlo.mediacore.KSDK;
import com.velnor.brandlo.mediacore.KSDKEvent;
import com.velnor.brandlo.mediacore.KSDKEventDispatcher;
import com.velnor.brandlo.mediacore.utils.KSDKError;
function attempt(name: String, f: Function): void {
    try {
        f();
        trace(name, "no error");
    } catch (e: KSDKError) {
        trace(name, "KSDKError", e.code, e.message, e is Error);
    } catch (e: Error) {
        trace(name, "Error", e.errorID);
    }
}
var sdk: KSDK = KSDK.kSDK;
var d: KSDKEventDispatcher = sdk.createDispatcher();
attempt("new KSDK", function(): void { new KSDK(); });
attempt("new dispatcher", function(): void { new KSDKEventDispatcher(); });
attempt("player without dispatcher", function(): void { sdk.createMediaPlayer(null); });
attempt("null event", function(): void { d.dispatchEvent(null); });
attempt("null listener", function(): void { d.addEventListener(1, null); });
attempt("null listener removed", function(): void { d.removeEventListener(1, null); });
attempt("listener not registered", function(): void { d.removeEventListener(1, function(): void {}); });
attempt("thread binding", function(): void { d.validateThreadBinding(); });
var names: String = "";
var codes: Array = [0, 5, 7, 18, 204, 9999];
for (var i: int = 0; i < codes.length; i++) names += sdk.kSDKErrorToString(codes[i]) + " ";
trace(names);
var plain: KSDKEvent = new KSDKEvent(10001, null);
trace(plain.type, plain.target, plain.postedTime >= 0, sdk.currentTime >= plain.postedTime);
)"});
    EXPECT_EQ(run.lines, (Lines{"new KSDK Error 2012", "new dispatcher Error 2012",
                                "player without dispatcher KSDKError 1 KSDK Error Number 1 true",
                                "null event KSDKError 2 KSDK Error Number 2 true", "null listener Error 2004",
                                "null listener removed Error 2004", "listener not registered no error",
                                "thread binding no error", names, "10001 null true true"}));
}

TEST(KSDKEvents, MetadataKeepsStringsAndNestedDictionariesWithTheirIdentity) {
    ScriptRun run = RunScripts({R"(
import com.velnor.brandlo.mediacore.metadata.Metadata;
var m: Metadata = new Metadata();
trace("empty", m.isEmpty, m.containsKey("a"), m.getValue("a") == "");
m.setValue("a", "één");
m.setValue("b", null);
var inner: Metadata = new Metadata();
inner.setValue("x", "1");
m.setMetadata("a", inner);
trace("values", m.getValue("a"), m.containsKey("b"), m.getValue("b") == "", m.isEmpty);
trace("nested", m.getMetadata("a") == inner, m.getMetadata("a").getValue("x"), m.getMetadata("none"));
var copy: Metadata = m.clone();
// The SDK's copy shares its nested dictionaries, so script sees the same nested object.
trace("clone", copy != m, copy.getValue("a"), copy.getMetadata("a") == inner, copy.getMetadata("a").getValue("x"));
try { m.setMetadata("c", null); } catch (e: Error) { trace("null value", e.errorID); }
try { m.containsKey(null); } catch (e: Error) { trace("null key", e.errorID); }
)"});
    EXPECT_EQ(run.lines, (Lines{"empty true false true", "values één true true false", "nested true 1 null",
                                "clone true één true 1", "null value 2004", "null key 2004"}));
}

TEST(KSDKEvents, NetworkConfigurationReadsAndWritesTheSdksRecord) {
    // The defaults script must read are the SDK record's own.
    mediasdk::NetworkConfiguration record;
    const std::string defaults = std::string(record.forceNativeNetworking ? "true" : "false") + " " +
                                 (record.useRedirectedUrl ? "true" : "false") + " " +
                                 std::to_string(record.masterUpdateInterval) + " " + std::to_string(record.readLimit) +
                                 " " + std::to_string(record.numFragmentsToTryBeforeError) + " " +
                                 (record.keepAlive ? "true" : "false");
    ScriptRun run = RunScripts({R"(
import com.velnor.brandlo.mediacore.metadata.Metadata;
import com.velnor.brandlo.mediacore.system.NetworkConfiguration;
import com.velnor.brandlo.mediacore.utils.KSDKError;
function header(c: NetworkConfiguration, name: String, values: Vector.<String>): String {
    try {
        c.addCustomHeader(name, values);
        return "ok";
    } catch (e: KSDKError) {
        return "KSDKError " + e.code;
    } catch (e: Error) {
        return "Error " + e.errorID;
    }
    return "";
}
var c: NetworkConfiguration = new NetworkConfiguration();
trace(c.forceNativeNetworking, c.useRedirectedUrl, c.masterUpdateInterval, c.readLimit, c.numFragmentsToTryBeforeError,
      c.keepAlive);
c.masterUpdateInterval = -5;
c.keepAlive = false;
trace(c.masterUpdateInterval, c.keepAlive, c.cookieHeaders);
var cookies: Metadata = new Metadata();
c.cookieHeaders = cookies;
c.cookieHeaders = cookies;
trace(c.cookieHeaders == cookies);
c.cookieHeaders = null;
trace(c.cookieHeaders);
var two: Vector.<String> = new Vector.<String>();
two.push("a");
two.push("b");
var one: Vector.<String> = new Vector.<String>();
one.push("é");
var three: Vector.<String> = new Vector.<String>();
three.push("1");
three.push("2");
three.push("3");
trace(header(c, "X-ID", two), header(c, "X-MoneyTrace", three), header(c, "X-ID", one), header(c, "x-id", one),
      header(c, "X-ID", null));
)"});
    EXPECT_EQ(run.lines,
              (Lines{defaults, "-5 false null", "true", "null", "KSDKError 1 ok ok KSDKError 1 Error 2004"}));
}

TEST(KSDKEvents, AdClicksAreValidByTheirUrl) {
    ScriptRun run = RunScripts({R"(
import com.velnor.brandlo.mediacore.timeline.advertising.AdClick;
var cases: Array = [new AdClick("1", "Title", "http://x.example/é"), new AdClick("1", "Title", ""),
                    new AdClick(null, null, null)];
for (var i: int = 0; i < cases.length; i++) {
    var c: AdClick = cases[i];
    trace(c.id, c.title, c.url, c.isValid);
}
)"});
    EXPECT_EQ(run.lines, (Lines{"1 Title http://x.example/é true", "1 Title  false", "   false"}));
}

// An event's target that no script object names yet comes back as a new object of its own
// class: a loader's events name a MediaPlayerItemLoader, not null.
TEST(KSDKEvents, ATargetWithoutItsScriptObjectIsWrappedByItsOwnClass) {
    bool loaderClass = false, sameAgain = false, playerClass = false;
    ScriptRun run = RunScripts({"trace(\"ready\");"}, [&](PlayerZvmCore* core) {
        mediasdk::KSDK* root = nullptr;
        ASSERT_EQ(mediasdk::KSDK::getInstance(&root), mediasdk::kSDKSuccess);
        mediasdk::KSDKEventDispatcher* dispatcher = nullptr;
        ASSERT_EQ(root->createDispatcher(nullptr, &dispatcher), mediasdk::kSDKSuccess);
        mediasdk::MediaPlayerItemLoader* loader = nullptr;
        ASSERT_EQ(root->createMediaPlayerItemLoader(dispatcher, &loader), mediasdk::kSDKSuccess);
        mediasdk::MediaPlayer* player = nullptr;
        ASSERT_EQ(root->createMediaPlayer(dispatcher, 0, &player), mediasdk::kSDKSuccess);
        auto targetOf = [&](mediasdk::KSDKEventTargetInterface* target) {
            auto* event = new mediasdk::KSDKEvent(mediasdk::kAdProgress, target);
            event->addRef();
            ScriptObject* wrapped =
                zvmglue::ksdk::asScript(zvmglue::ksdk::wrapCounted(core, zvmglue::kKSDKEventClassId, event));
            ScriptObject* result = zvmglue::KSDKEvent_getTarget(core, wrapped);
            event->release();
            return result;
        };
        ScriptObject* first = targetOf(loader);
        ASSERT_NE(first, nullptr);
        loaderClass = zvmglue::ksdk::playerClass(core, zvmglue::kMediaPlayerItemLoaderClassId)
                          ->isInstance(reinterpret_cast<ZvmObject*>(first)->toAtom());
        sameAgain = targetOf(loader) == first;
        ScriptObject* playerObject = targetOf(player);
        playerClass = playerObject != nullptr && zvmglue::ksdk::playerClass(core, zvmglue::kMediaPlayerClassId)
                                                     ->isInstance(reinterpret_cast<ZvmObject*>(playerObject)->toAtom());
        player->release();
        loader->release();
        dispatcher->release();
    });
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_TRUE(loaderClass);
    EXPECT_TRUE(sameAgain);
    EXPECT_TRUE(playerClass);
}
