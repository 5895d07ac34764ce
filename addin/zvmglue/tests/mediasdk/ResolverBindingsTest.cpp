// Timeline operations, replace ranges, resolvers and ad policy selectors from compiled script:
// the objects over the SDK's own ones answer as the SDK's do, and the SDK's calls into script
// resolvers and selectors get the answers their conversions promise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "StageMovieRun.h"
#include "mediasdk/AdapterTesting.h"
#include "mediasdk/adsignal/OpportunityGenerator.h"
#include "mediasdk/adsignal/SignallingFactoryTable.h"
#include "mediasdk/sdk/AdPolicySelector.h"
#include "mediasdk/sdk/ConfigurationObjects.h"
#include "mediasdk/sdk/ContentFactory.h"
#include "mediasdk/sdk/ContentTracker.h"
#include "mediasdk/sdk/CustomAdHandler.h"
#include "mediasdk/sdk/DefaultContentFactory.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/MediaPlayer.h"
#include "mediasdk/sdk/MediaPlayerItem.h"
#include "mediasdk/sdk/TimelineItems.h"
#include "vm/core/Exception.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/ErrorClass.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/mediasdk/KSDKGlueObject.h"
#include "zvmglue/mediasdk/ResolverGlue.h"
#include "zvmglue/mediasdk/ScriptInterfaceAdapter.h"
#include "zvmglueNatives.h"

using namespace stagemovie;
using zvmglue::ksdk::AdapterErrorScope;

namespace {

mediasdk::KSDK* Root() {
    mediasdk::KSDK* root = nullptr;
    EXPECT_EQ(mediasdk::KSDK::getInstance(&root), 0);
    return root;
}

constexpr const char* kAttempt = R"(
function attempt(f: Function): String {
    try { return String(f()); } catch (e: Error) { return "Error " + e.errorID + (e is KSDKError ? " " + KSDKError(e).code : ""); }
    return "";
}
)";

}  // namespace

TEST(TimelineOperationBindings, DeleteOperationsAndReplaceRangesReadBackWhatTheSdkHolds) {
    // The SDK's own answers for the operation of a placement at 10 for 5 seconds.
    mediasdk::DeleteRangeTimelineOperation* direct = nullptr;
    ASSERT_EQ(Root()->createDeleteRangeTimelineOperation(mediasdk::Placement(1, 10, 5, 3), &direct), 0);
    mediasdk::Placement read;
    const int32_t readCode = direct->getPlacement(&read);
    direct->release();
    ScriptRun run = RunScripts({std::string(R"(
import com.velnor.brandlo.mediacore.KSDK;
import com.velnor.brandlo.mediacore.ReplaceTimeRange;
import com.velnor.brandlo.mediacore.timeline.Placement;
import com.velnor.brandlo.mediacore.timeline.operations.DeleteRangeTimelineOperation;
import com.velnor.brandlo.mediacore.timeline.operations.TimelineOperation;
import com.velnor.brandlo.mediacore.utils.KSDKError;
import com.velnor.brandlo.mediacore.utils.TimeRange;
)") + kAttempt + R"(
function show(p: Placement): String { return p.type + "/" + p.time + "/" + p.duration + "/" + p.mode; }
var empty: DeleteRangeTimelineOperation = new DeleteRangeTimelineOperation(null);
trace("null", empty.isValid, show(empty.placement), empty is TimelineOperation);
var op: DeleteRangeTimelineOperation = new DeleteRangeTimelineOperation(new Placement(1, 10, 5, 3));
var first: Placement = op.placement;
trace("placed", op.isValid, show(first), first != op.placement, show(op.placement));
op.placement = new Placement(0, -1, 2, 0);
trace("unplaced", op.isValid, show(op.placement));
op.placement = null;
trace("set null", op.isValid, show(op.placement));
var made: DeleteRangeTimelineOperation = KSDK.kSDK.createDeleteRangeTimelineOperation(new Placement(1, 10, 5, 3));
trace("made", made.isValid, show(made.placement), made != KSDK.kSDK.createDeleteRangeTimelineOperation(null));
var r: ReplaceTimeRange = new ReplaceTimeRange(10, 5, 30);
trace("replace", r.begin, r.end, r.duration, r.replaceDuration, r.isValid, r is TimeRange, r.contains(12),
      r.intersects(new TimeRange(14, 3)), r.compareTo(new TimeRange(10, 5)));
r.expandTimeRange(new TimeRange(20, 5));
trace("expanded", r.begin, r.end, r.replaceDuration);
)"});
    EXPECT_EQ(run.uncaught, 0);
    ASSERT_EQ(readCode, 0);
    const std::string direct_ = std::to_string(read.type) + "/" + std::to_string(int(read.time)) + "/" +
                                std::to_string(int(read.duration)) + "/" + std::to_string(read.mode);
    EXPECT_EQ(run.lines, (Lines{
                             "null false 0/-1/-1/0 true",
                             "placed true " + direct_ + " true " + direct_,
                             "unplaced false 0/-1/-1/0",
                             "set null false 0/-1/-1/0",
                             "made true " + direct_ + " true",
                             "replace 10 15 5 30 true true true true 0",
                             "expanded 10 25 30",
                         }));
}

// A replace range script sees of a custom range metadata object points into its list: it keeps
// the list's owner, so a read after everyone else let go (and a collection) is still sound.
TEST(TimelineOperationBindings, BorrowedReplaceRangesKeepTheirOwnerAlive) {
    double replaceDuration = 0;
    double end = 0;
    RunScripts({"trace('ready');"}, [&](PlayerZvmCore* core) {
        mediasdk::CustomRangeMetadata* metadata = nullptr;
        ASSERT_EQ(Root()->createCustomRangeMetadata(&metadata), 0);
        auto* list = new mediasdk::ReplaceTimeRangeList;
        list->addRef();
        ASSERT_TRUE(list->append(mediasdk::ReplaceTimeRange{1000, 2000, 500}));
        ASSERT_TRUE(list->append(mediasdk::ReplaceTimeRange{4000, 9000, 700}));
        metadata->setTimeRangeList(list);
        list->release();
        auto* records = dynamic_cast<mediasdk::ReplaceTimeRangeList*>(metadata->timeRangeList());
        KSDKGlueObject* second =
            zvmglue::ksdk::wrapBorrowed(core, zvmglue::kReplaceTimeRangeClassId, &(*records)[1], metadata);
        metadata->release();
        core->gc()->collect();
        auto* self = zvmglue::ksdk::asScript(second);
        replaceDuration = zvmglue::ReplaceTimeRange_getReplaceDuration(core, self);
        end = zvmglue::TimeRange_getEnd(core, self);
    });
    EXPECT_EQ(replaceDuration, 700);
    EXPECT_EQ(end, 9000);
}

namespace {

// What the SDK's built-in resolver of a type answers, in the script test's words.
std::string DirectResolverLine(int32_t type) {
    mediasdk::ContentResolver* resolver = nullptr;
    EXPECT_EQ(Root()->createContentResolver(type, &resolver), 0);
    mediasdk::Opportunity* deleting = nullptr;
    mediasdk::Opportunity* inserting = nullptr;
    EXPECT_EQ(Root()->createOpportunity(mediasdk::kernel::UTF8String::fromCString("d"),
                                        mediasdk::Placement(4, 10, 5, 3), nullptr, nullptr, &deleting),
              0);
    EXPECT_EQ(Root()->createOpportunity(mediasdk::kernel::UTF8String::fromCString("i"),
                                        mediasdk::Placement(1, 10, 5, 1), nullptr, nullptr, &inserting),
              0);
    auto error = [](int32_t code) {
        return code == 0 || code == 7 ? std::string("undefined") : "Error 0 " + std::to_string(code);
    };
    std::string line = "resolver " + std::to_string(type) + " " + (resolver->canResolve(nullptr) ? "true" : "false") +
                       " " + (resolver->canResolve(deleting) ? "true" : "false") + " " +
                       (resolver->canResolve(inserting) ? "true" : "false") + " " +
                       error(resolver->configure(nullptr, nullptr)) + " " + error(resolver->resolve(nullptr));
    deleting->release();
    inserting->release();
    resolver->release();
    return line;
}

std::string DirectSelectorLine() {
    mediasdk::AdPolicySelector* selector = nullptr;
    EXPECT_EQ(Root()->createAdPolicySelector(0, nullptr, &selector), 0);
    mediasdk::AdPolicyInfo info;
    std::string line = "selector " + std::to_string(selector->selectPolicyForAdBreak(info)) + " " +
                       std::to_string(selector->selectPolicyForSeekIntoAd(info)) + " " +
                       std::to_string(selector->selectWatchedPolicyForAdBreak(info));
    EXPECT_FLOAT_EQ(info.rate, 1.0f);
    selector->release();
    return line;
}

}  // namespace

TEST(ResolverBindings, ShimResolversAndSelectorsAnswerAsTheSdksOwn) {
    mediasdk::installSignallingFactories();
    ScriptRun run = RunScripts({std::string(R"(
import com.velnor.brandlo.mediacore.KSDK;
import com.velnor.brandlo.mediacore.timeline.Opportunity;
import com.velnor.brandlo.mediacore.timeline.Placement;
import com.velnor.brandlo.mediacore.timeline.advertising.policy.AdPolicyInfo;
import com.velnor.brandlo.mediacore.timeline.advertising.policy.AdPolicySelector;
import com.velnor.brandlo.mediacore.timeline.advertising.policy.ShimAdPolicySelector;
import com.velnor.brandlo.mediacore.timeline.resolvers.ContentResolver;
import com.velnor.brandlo.mediacore.timeline.resolvers.ShimContentResolver;
import com.velnor.brandlo.mediacore.utils.KSDKError;
)") + kAttempt + R"(
var deleting: Opportunity = new Opportunity("d", new Placement(4, 10, 5, 3), null, null);
var inserting: Opportunity = new Opportunity("i", new Placement(1, 10, 5, 1), null, null);
for (var t: int = 0; t < 3; t++) {
    var r: ShimContentResolver = new ShimContentResolver(t);
    trace("resolver", t, r.canResolve(null), r.canResolve(deleting), r.canResolve(inserting),
          attempt(function(): * { return r.configure(null, null); }), attempt(function(): * { return r.resolve(null); }));
}
var none: ShimContentResolver = new ShimContentResolver(7);
trace("no resolver", attempt(function(): * { return none.canResolve(deleting); }),
      attempt(function(): * { return none.configure(null, null); }), attempt(function(): * { return none.resolve(null); }),
      attempt(function(): * { return none.cleanup(); }));
var made: ContentResolver = KSDK.kSDK.createContentResolver(2);
trace("made resolver", made is ShimContentResolver, attempt(function(): * { return KSDK.kSDK.createContentResolver(3); }));
var s: ShimAdPolicySelector = new ShimAdPolicySelector(0, null);
trace("selector", s.selectPolicyForAdBreak(null), s.selectPolicyForSeekIntoAd(null), s.selectWatchedPolicyForAdBreak(null));
trace("empty info", s.selectPolicyForAdBreak(new AdPolicyInfo()), attempt(function(): * { return s.selectAdBreaksToPlay(null); }),
      attempt(function(): * { return s.selectAdBreaksToPlay(new AdPolicyInfo()); }));
var noSelector: ShimAdPolicySelector = new ShimAdPolicySelector(1, null);
trace("no selector", attempt(function(): * { return noSelector.selectPolicyForAdBreak(null); }),
      attempt(function(): * { return noSelector.selectAdBreaksToPlay(null); }));
var madeSelector: AdPolicySelector = KSDK.kSDK.createAdPolicySelector(0, null);
trace("made selector", madeSelector is ShimAdPolicySelector, attempt(function(): * { return KSDK.kSDK.createAdPolicySelector(1, null); }));
)"});
    EXPECT_EQ(run.uncaught, 0);
    const std::string selector = DirectSelectorLine();
    EXPECT_EQ(run.lines, (Lines{
                             DirectResolverLine(0),
                             DirectResolverLine(1),
                             DirectResolverLine(2),
                             "no resolver Error 2004 Error 2004 Error 2004 Error 2004",
                             "made resolver true Error 0 18",
                             selector,
                             "empty info " + selector.substr(9, selector.find(' ', 9) - 9) + " Error 2004 Error 2004",
                             "no selector Error 2004 Error 2004",
                             "made selector true Error 0 18",
                         }));
}

namespace {

class RecordingClient final : public mediasdk::KSDKCounted<mediasdk::ContentResolverClient> {
public:
    int32_t process(mediasdk::TimelineOperationList*) override { return 0; }
    int32_t notifyCompleted(mediasdk::Opportunity*) override { return 0; }
    int32_t notifyFailed(mediasdk::Opportunity*, mediasdk::Notification*) override { return 0; }
};

const char* kScriptResolversMovie = R"(
package {
import zorvel.display.Sprite;
import com.velnor.brandlo.mediacore.MediaPlayerItem;
import com.velnor.brandlo.mediacore.timeline.Opportunity;
import com.velnor.brandlo.mediacore.timeline.advertising.AdBreakTimelineItem;
import com.velnor.brandlo.mediacore.timeline.advertising.policy.AdPolicyInfo;
import com.velnor.brandlo.mediacore.timeline.resolvers.ContentResolverClient;
import com.velnor.brandlo.mediacore.timeline.resolvers.ShimContentResolver;

public dynamic class Main extends Sprite {
    public function Main() {
        super();
        this["resolver"] = {
            configure: function(item: *, client: *): void {
                trace("configure", item is MediaPlayerItem, client is ContentResolverClient);
            },
            canResolve: function(o: *): * { trace("canResolve", o is Opportunity, o.id); return o.id == "yes" ? true : "true"; },
            resolve: function(o: *): void { throw new Error("resolve failed", 77); },
            cleanup: function(): void { trace("cleanup asked"); }
        };
        this["broken"] = { canResolve: 5 };
        this["shim"] = new ShimContentResolver(1);
        this["selector"] = {
            selectPolicyForAdBreak: function(i: AdPolicyInfo): * {
                trace("info", i.currentTime, i.seekToTime, i.rate, i.mode, i.adBreakTimelineItems.length,
                      i.adTimelineItem);
                return 2.7;
            },
            selectPolicyForSeekIntoAd: function(i: AdPolicyInfo): * { return "3"; },
            selectWatchedPolicyForAdBreak: function(i: AdPolicyInfo): * { throw new Error("watched", 5); },
            selectAdBreaksToPlay: function(i: AdPolicyInfo): * {
                var items: Vector.<AdBreakTimelineItem> = i.adBreakTimelineItems;
                var v: Vector.<AdBreakTimelineItem> = new Vector.<AdBreakTimelineItem>();
                v.push(items[0]);
                v.push(null);
                v.push(items[1]);
                return v;
            }
        };
        this["nullSelector"] = { selectAdBreaksToPlay: function(i: AdPolicyInfo): * { return null; } };
    }
}
}
)";

}  // namespace

TEST(ResolverBindings, TheSdkCallsScriptResolversAndSelectorsThroughTheirAdapters) {
    mediasdk::installSignallingFactories();
    struct Seen {
        bool configured = false, noItem = false, yes = false, stringTrue = true;
        int32_t resolveCode = 0, resolveError = 0, cleanupCode = 0, brokenError = 0, missingError = 0;
        bool shimDirect = false, shimFirst = false, shimSecond = false;
        int32_t forBreak = 0, forSeek = 0, watched = 0, watchedError = 0;
        int32_t playCode = 0, nullPlayCode = 0;
        uint32_t playCount = 9, nullPlayCount = 9;
        bool playFirst = false;
    } seen;
    MovieRun run = Play(
        DocumentMovie(kScriptResolversMovie, "Main", 1), 2, [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
            if (tick != 1) return;
            mediasdk::ContentResolver* resolver =
                zvmglue::ksdk::newScriptContentResolverAdapter(core, DocumentProperty(player, core, "resolver"));
            auto* item = new mediasdk::MediaPlayerItem(nullptr, mediasdk::MediaResource(), 1, nullptr);
            item->addRef();
            auto* client = new RecordingClient();
            client->addRef();
            seen.configured = resolver->configure(item, client) == 0;
            seen.missingError = CaughtErrorId(core, [&] { seen.noItem = resolver->configure(nullptr, client) == 14; });
            mediasdk::Opportunity* yes = nullptr;
            mediasdk::Opportunity* no = nullptr;
            ASSERT_EQ(Root()->createOpportunity(mediasdk::kernel::UTF8String::fromCString("yes"),
                                                mediasdk::Placement(4, 10, 5, 3), nullptr, nullptr, &yes),
                      0);
            ASSERT_EQ(Root()->createOpportunity(mediasdk::kernel::UTF8String::fromCString("no"),
                                                mediasdk::Placement(4, 10, 5, 1), nullptr, nullptr, &no),
                      0);
            seen.yes = resolver->canResolve(yes);
            seen.stringTrue = resolver->canResolve(no);
            seen.resolveError = CaughtErrorId(core, [&] { seen.resolveCode = resolver->resolve(yes); });
            seen.cleanupCode = resolver->cleanup();
            resolver->release();
            mediasdk::ContentResolver* broken =
                zvmglue::ksdk::newScriptContentResolverAdapter(core, DocumentProperty(player, core, "broken"));
            seen.brokenError = CaughtErrorId(core, [&] { (void)broken->canResolve(yes); });
            broken->release();
            // Two adapters over one script shim both reach its built-in resolver.
            mediasdk::ContentResolver* direct = nullptr;
            ASSERT_EQ(Root()->createContentResolver(1, &direct), 0);
            seen.shimDirect = direct->canResolve(yes);
            direct->release();
            ZvmObject* shim = DocumentProperty(player, core, "shim");
            mediasdk::ContentResolver* first = zvmglue::ksdk::newScriptContentResolverAdapter(core, shim);
            mediasdk::ContentResolver* second = zvmglue::ksdk::newScriptContentResolverAdapter(core, shim);
            seen.shimFirst = first->canResolve(yes);
            seen.shimSecond = second->canResolve(yes);
            first->release();
            second->release();

            mediasdk::AdPolicySelector* selector =
                zvmglue::ksdk::newScriptAdPolicySelectorAdapter(core, DocumentProperty(player, core, "selector"));
            mediasdk::AdTimelineItemList none;
            auto* breakA = new mediasdk::AdBreakTimelineItem(1, none, 1);
            auto* breakB = new mediasdk::AdBreakTimelineItem(2, none, 1);
            auto* breaks = new mediasdk::AdBreakTimelineItemList;
            breaks->addRef();
            ASSERT_TRUE(breaks->appendElement(breakA));
            ASSERT_TRUE(breaks->appendElement(breakB));
            auto* info = new mediasdk::AdPolicyInfo();
            info->addRef();
            info->adBreakItems = breaks;
            info->currentTime = 12.5;
            info->seekToTime = 40;
            info->rate = 0.5f;
            info->mode = 1;
            seen.forBreak = selector->selectPolicyForAdBreak(*info);
            seen.forSeek = selector->selectPolicyForSeekIntoAd(*info);
            seen.watchedError =
                CaughtErrorId(core, [&] { seen.watched = selector->selectWatchedPolicyForAdBreak(*info); });
            mediasdk::AdBreakTimelineItemList* chosen = nullptr;
            seen.playCode = selector->selectAdBreaksToPlay(*info, &chosen);
            ASSERT_NE(chosen, nullptr);
            seen.playCount = chosen->count();
            seen.playFirst = chosen->count() > 0 && (*chosen)[0] == breakA;
            chosen->release();
            selector->release();
            mediasdk::AdPolicySelector* nullSelector =
                zvmglue::ksdk::newScriptAdPolicySelectorAdapter(core, DocumentProperty(player, core, "nullSelector"));
            mediasdk::AdBreakTimelineItemList* empty = nullptr;
            seen.nullPlayCode = nullSelector->selectAdBreaksToPlay(*info, &empty);
            ASSERT_NE(empty, nullptr);
            seen.nullPlayCount = empty->count();
            empty->release();
            nullSelector->release();
            // The record the SDK made is not the script object's: it goes as the SDK lets go.
            info->adBreakItems = nullptr;
            info->release();
            breaks->release();
            yes->release();
            no->release();
            client->release();
            item->release();
        });
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_TRUE(seen.configured);
    EXPECT_TRUE(seen.noItem);
    EXPECT_EQ(seen.missingError, 2004);
    EXPECT_TRUE(seen.yes);
    // Only the Boolean true counts: the String "true" is false.
    EXPECT_FALSE(seen.stringTrue);
    EXPECT_EQ(seen.resolveCode, 14);
    EXPECT_EQ(seen.resolveError, 77);
    EXPECT_EQ(seen.cleanupCode, 19);
    EXPECT_EQ(seen.brokenError, 2004);
    EXPECT_EQ(seen.shimFirst, seen.shimDirect);
    EXPECT_EQ(seen.shimSecond, seen.shimDirect);
    EXPECT_EQ(seen.forBreak, 2);
    EXPECT_EQ(seen.forSeek, 3);
    EXPECT_EQ(seen.watched, 14);
    EXPECT_EQ(seen.watchedError, 5);
    EXPECT_EQ(seen.playCode, 0);
    EXPECT_EQ(seen.playCount, 1u);
    EXPECT_TRUE(seen.playFirst);
    EXPECT_EQ(seen.nullPlayCode, 19);
    EXPECT_EQ(seen.nullPlayCount, 0u);
    EXPECT_EQ(run.lines, (Lines{
                             "-- tick",
                             "configure true true",
                             "canResolve true yes",
                             "canResolve true no",
                             "info 12.5 40 0.5 1 2 null",
                             "-- tick",
                         }));
}

namespace {

const char* kUnheldResolverMovie = R"(
package {
import zorvel.display.Sprite;

public dynamic class Main extends Sprite {
    public function Main() {
        super();
        this["resolver"] = { canResolve: function(o: *): * { trace("canResolve", o.id); return true; } };
    }
}
}
)";

}  // namespace

// A script resolver the SDK holds after script let it go, and collections before the SDK's call:
// the adapter keeps it alive, so the call still reaches it.
TEST(ResolverBindings, AnAdapterKeepsItsScriptObjectPastTheScriptsLastReference) {
    bool answered = false;
    MovieRun run = Play(
        DocumentMovie(kUnheldResolverMovie, "Main", 1), 2, [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
            if (tick != 1) return;
            mediasdk::ContentResolver* resolver =
                zvmglue::ksdk::newScriptContentResolverAdapter(core, DocumentProperty(player, core, "resolver"));
            DisplayObject* document = core->GetDocumentObject(player->RootMovie());
            core->toplevel()->setPublicProperty(static_cast<ZvmObject*>(document)->toAtom(),
                                                core->internConstantString("resolver"), kNullAtom);
            for (int i = 0; i < 3; ++i) core->gc()->collect(false, true);
            mediasdk::Opportunity* yes = nullptr;
            ASSERT_EQ(Root()->createOpportunity(mediasdk::kernel::UTF8String::fromCString("yes"),
                                                mediasdk::Placement(4, 10, 5, 3), nullptr, nullptr, &yes),
                      0);
            answered = resolver->canResolve(yes);
            resolver->release();
            yes->release();
        });
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_TRUE(answered);
    EXPECT_EQ(run.lines, (Lines{"-- tick", "canResolve yes", "-- tick"}));
}

namespace {

class CountingClient final : public mediasdk::KSDKCounted<mediasdk::ContentResolverClient> {
public:
    int32_t process(mediasdk::TimelineOperationList* operations) override {
        processed.push_back(operations != nullptr ? int32_t(operations->count()) : -1);
        return 0;
    }
    int32_t notifyCompleted(mediasdk::Opportunity* opportunity) override {
        completed.push_back(opportunity != nullptr);
        return 0;
    }
    int32_t notifyFailed(mediasdk::Opportunity*, mediasdk::Notification* notification) override {
        failed.push_back(notification != nullptr);
        return 4;
    }
    std::vector<int32_t> processed;
    std::vector<bool> completed, failed;
};

class NullGeneratorClient final : public mediasdk::OpportunityGeneratorClient {
public:
    int32_t resolve(mediasdk::Opportunity*) override { return 0; }
};

class CountingTracker final : public mediasdk::KSDKCounted<mediasdk::KSDKWithUserData<mediasdk::ContentTracker>> {
public:
    int32_t queryInterface(int32_t id, void** out) override { return answerFull(id, out, id == kIdContentTracker); }
    int32_t interfaceId() const override { return kIdContentTracker; }
    void onAdStart(mediasdk::Ad* ad) override { Seen("start", ad); }
    void onAdComplete(mediasdk::Ad* ad) override { Seen("complete", ad); }
    void onAdProgress(mediasdk::Ad* ad, float percent) override {
        Seen("progress " + std::to_string(int(percent * 100)), ad);
    }
    void onAdClick(mediasdk::Ad* ad) override { Seen("click", ad); }
    void onAdBreakStart(mediasdk::AdBreak* adBreak) override { Seen("break start", adBreak); }
    void onAdBreakComplete(mediasdk::AdBreak* adBreak) override { Seen("break complete", adBreak); }
    void onAdError(mediasdk::Ad* ad) override { Seen("error", ad); }
    std::vector<std::string> told;

private:
    void Seen(const std::string& what, void* object) { told.push_back(what + (object != nullptr ? " +" : " null")); }
};

const char* kScriptFactoriesMovie = R"(
package {
import zorvel.display.Sprite;
import com.velnor.brandlo.mediacore.ContentFactory;
import com.velnor.brandlo.mediacore.CustomAdHandler;
import com.velnor.brandlo.mediacore.KSDK;
import com.velnor.brandlo.mediacore.MediaPlayerItem;
import com.velnor.brandlo.mediacore.OpportunityGeneratorClient;
import com.velnor.brandlo.mediacore.ShimContentFactory;
import com.velnor.brandlo.mediacore.timeline.Opportunity;
import com.velnor.brandlo.mediacore.timeline.Placement;
import com.velnor.brandlo.mediacore.timeline.generators.OpportunityGenerator;
import com.velnor.brandlo.mediacore.timeline.generators.ShimOpportunityGenerator;
import com.velnor.brandlo.mediacore.timeline.operations.DeleteRangeTimelineOperation;
import com.velnor.brandlo.mediacore.timeline.operations.TimelineOperation;
import com.velnor.brandlo.mediacore.timeline.advertising.policy.AdPolicySelector;
import com.velnor.brandlo.mediacore.timeline.advertising.policy.ShimAdPolicySelector;
import com.velnor.brandlo.mediacore.timeline.resolvers.ContentResolver;
import com.velnor.brandlo.mediacore.timeline.resolvers.ContentResolverClient;
import com.velnor.brandlo.mediacore.timeline.resolvers.ShimContentResolver;
import com.velnor.brandlo.mediacore.utils.TimeRange;

public dynamic class Main extends Sprite {
    public function Main() {
        super();
        var r1: Resolver = new Resolver("r1");
        var r2: Resolver = new Resolver("r2");
        this["mixed"] = {
            retrieveResolvers: function(item: *): * {
                var v: Vector.<Object> = new Vector.<Object>();
                v.push({ canResolve: function(o: *): Boolean { return true; } });
                v.push(r1);
                v.push(null);
                v.push(r2);
                return v;
            },
            retrieveOpportunityGenerators: function(item: *): * {
                var v: Vector.<OpportunityGenerator> = new Vector.<OpportunityGenerator>();
                v.push(new Generator());
                return v;
            },
            retrieveAdPolicySelector: function(item: *): * { return new ShimAdPolicySelector(0, null); },
            retrieveCustomAdPlaybackHandlers: function(item: *): * {
                var v: Vector.<Object> = new Vector.<Object>();
                v.push({ dispose: function(): void { trace("not a handler"); } });
                v.push(new Handler("h1"));
                v.push(null);
                v.push(new Handler("h2"));
                return v;
            }
        };
        this["empty"] = {
            retrieveResolvers: function(item: *): * { trace("asked", item is MediaPlayerItem); return null; },
            retrieveOpportunityGenerators: function(item: *): * { return [new Generator()]; },
            retrieveAdPolicySelector: function(item: *): * { return null; },
            retrieveCustomAdPlaybackHandlers: function(item: *): * { return null; }
        };
        this["wrong"] = { retrieveAdPolicySelector: function(item: *): * { return {}; } };
        var shim: ShimContentFactory = new ShimContentFactory();
        this["shim"] = {
            retrieveResolvers: function(item: *): * {
                trace("shim", shim is ContentFactory, attempt(function(): * { return shim.retrieveResolvers(null); }),
                      attempt(function(): * { return shim.retrieveOpportunityGenerators(null); }));
                var found: Vector.<ContentResolver> = shim.retrieveResolvers(item);
                for (var i: int = 0; i < found.length; i++) trace("shim resolver", found[i] is ShimContentResolver);
                return found;
            },
            retrieveOpportunityGenerators: function(item: *): * {
                var found: Vector.<OpportunityGenerator> = shim.retrieveOpportunityGenerators(item);
                for (var i: int = 0; i < found.length; i++) trace("shim generator", found[i] is ShimOpportunityGenerator);
                return found;
            },
            retrieveAdPolicySelector: function(item: *): * {
                var s: AdPolicySelector = shim.retrieveAdPolicySelector(null);
                trace("shim selector", s is ShimAdPolicySelector);
                return s;
            },
            retrieveCustomAdPlaybackHandlers: function(item: *): * {
                var found: Vector.<CustomAdHandler> = shim.retrieveCustomAdPlaybackHandlers(item);
                trace("shim handlers", found.length,
                      attempt(function(): * { return shim.retrieveCustomAdPlaybackHandlers(null); }));
                return found;
            }
        };
        this["player"] = KSDK.kSDK.createMediaPlayer(KSDK.kSDK.createDispatcher());
        this["r1"] = r1;
        trace("root", KSDK.kSDK.createDefaultContentFactory() is ShimContentFactory,
              KSDK.kSDK.createOpportunityGenerator(0) is ShimOpportunityGenerator,
              attempt(function(): * { return KSDK.kSDK.createOpportunityGenerator(1); }));
        var refused: ShimOpportunityGenerator = new ShimOpportunityGenerator(1);
        var made: ShimOpportunityGenerator = new ShimOpportunityGenerator(0);
        trace("generators", attempt(function(): * { return refused.update(0, null); }),
              attempt(function(): * { return refused.cleanup(); }), made is OpportunityGenerator,
              attempt(function(): * { return made.update(3, null); }),
              attempt(function(): * { return new OpportunityGeneratorClient(); }));
    }
}
}

import com.velnor.brandlo.mediacore.CustomAdHandler;
import com.velnor.brandlo.mediacore.CustomAdHandlerClient;
import com.velnor.brandlo.mediacore.timeline.advertising.Ad;
import com.velnor.brandlo.mediacore.MediaPlayerItem;
import com.velnor.brandlo.mediacore.OpportunityGeneratorClient;
import com.velnor.brandlo.mediacore.timeline.Opportunity;
import com.velnor.brandlo.mediacore.timeline.Placement;
import com.velnor.brandlo.mediacore.timeline.generators.OpportunityGenerator;
import com.velnor.brandlo.mediacore.timeline.operations.DeleteRangeTimelineOperation;
import com.velnor.brandlo.mediacore.timeline.operations.TimelineOperation;
import com.velnor.brandlo.mediacore.timeline.resolvers.ContentResolver;
import com.velnor.brandlo.mediacore.timeline.resolvers.ContentResolverClient;
import com.velnor.brandlo.mediacore.utils.TimeRange;
import com.velnor.brandlo.mediacore.utils.KSDKError;

function attempt(f: Function): String {
    try { return String(f()); } catch (e: Error) { return "Error " + e.errorID + (e is KSDKError ? " " + KSDKError(e).code : ""); }
    return "";
}

class Resolver implements ContentResolver {
    private var m_name: String;
    public function Resolver(name: String) { m_name = name; }
    public function configure(item: MediaPlayerItem, client: ContentResolverClient): void {
        var ops: Vector.<TimelineOperation> = new Vector.<TimelineOperation>();
        ops.push(new DeleteRangeTimelineOperation(new Placement(4, 10, 5, 3)));
        ops.push(new DeleteRangeTimelineOperation(null));
        ops.push(null);
        ops.push(new DeleteRangeTimelineOperation(new Placement(4, 20, 5, 3)));
        client.process(ops);
        client.process(new Vector.<TimelineOperation>());
        client.notifyCompleted(new Opportunity("o", new Placement(1, 10, 5, 1), null, null));
        client.notifyCompleted(null);
        trace(m_name, "configured", attempt(function(): * { return client.process(null); }),
              attempt(function(): * { return client.notifyFailed(null, null); }));
    }
    public function canResolve(opportunity: Opportunity): Boolean { return true; }
    public function resolve(opportunity: Opportunity): void {}
    public function cleanup(): void {}
}

class Handler implements CustomAdHandler {
    private var m_name: String;
    public function Handler(name: String) { m_name = name; }
    public function configure(item: MediaPlayerItem, client: CustomAdHandlerClient): void {}
    public function initAd(ad: Ad): void {}
    public function startAd(ad: Ad): void {}
    public function pauseAd(ad: Ad): void {}
    public function resumeAd(ad: Ad): void {}
    public function stopAd(ad: Ad): void {}
    public function dispose(): void { trace(m_name, "dispose"); }
}

class Generator implements OpportunityGenerator {
    public function configure(item: MediaPlayerItem, client: OpportunityGeneratorClient, mode: int, playhead: Number,
                              playbackRange: TimeRange): void {
        trace("generator configure", item is MediaPlayerItem, client is OpportunityGeneratorClient, mode, playhead,
              playbackRange.begin, playbackRange.end);
    }
    public function update(playhead: Number, playbackRange: TimeRange): void {
        trace("generator update", playhead, playbackRange.begin, playbackRange.end);
    }
    public function cleanup(): void { trace("script cleanup ran"); }
}
)";

}  // namespace

namespace {

// What the SDK's built-in generator answers to an update at 3 over the default range.
std::string DirectUpdate() {
    mediasdk::OpportunityGenerator* generator = nullptr;
    EXPECT_EQ(Root()->createOpportunityGenerator(0, &generator), 0);
    const int32_t code = generator->update(3, mediasdk::TimeRange{-1.0, -2.0, 0});
    generator->release();
    return code == 0 || code == 7 ? std::string("undefined") : "Error 0 " + std::to_string(code);
}

}  // namespace

// The SDK retrieves an item's resolvers, generators and selector from script factories: only
// objects of the interface become adapters, up to the first element that is no object; anything
// but a Vector is an empty list and 19. Script's own Shim factory answers as the SDK's default.
TEST(ContentFactoryBindings, TheSdkRetrievesWhatScriptFactoriesReturn) {
    mediasdk::installSignallingFactories();
    struct Seen {
        int32_t mixedCode = -1, emptyCode = -1, generatorCode = -1, emptyGeneratorCode = -1, selectorCode = -1,
                emptySelectorCode = -1, wrongSelectorError = 0, shimCode = -1, shimGeneratorCode = -1,
                shimSelectorCode = -1;
        uint32_t mixedCount = 9, emptyCount = 9, generatorCount = 9, emptyGeneratorCount = 9, shimCount = 9,
                 shimGeneratorCount = 9, directCount = 8, directGeneratorCount = 8;
        bool selector = false, emptySelectorNull = false, shimSelector = false;
        int32_t configureCode = -1, updateCode = -1, cleanupCode = -1, nullClientError = 0;
        int32_t handlerCode = -1, emptyHandlerCode = -1, shimHandlerCode = -1;
        uint32_t handlerCount = 9, emptyHandlerCount = 9, shimHandlerCount = 9;
        std::vector<int32_t> processed;
        std::vector<bool> completed, failed;
        std::vector<bool> kept;
    } seen;
    MovieRun run = Play(
        DocumentMovie(kScriptFactoriesMovie, "Main", 1), 2, [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
            if (tick != 1) return;
            auto* item = new mediasdk::MediaPlayerItem(nullptr, mediasdk::MediaResource(), 1, nullptr);
            item->addRef();
            mediasdk::ContentFactory* mixed =
                zvmglue::ksdk::newScriptContentFactoryAdapter(core, DocumentProperty(player, core, "mixed"));
            mediasdk::ContentResolverList* resolvers = nullptr;
            seen.mixedCode = mixed->retrieveResolvers(item, &resolvers);
            ASSERT_NE(resolvers, nullptr);
            seen.mixedCount = resolvers->count();
            auto* client = new CountingClient();
            client->addRef();
            if (resolvers->count() > 0) (void)(*resolvers)[0]->configure(item, client);
            seen.processed = client->processed;
            seen.completed = client->completed;
            seen.failed = client->failed;
            client->release();
            resolvers->release();
            mediasdk::OpportunityGeneratorList* generators = nullptr;
            seen.generatorCode = mixed->retrieveOpportunityGenerators(item, &generators);
            ASSERT_NE(generators, nullptr);
            seen.generatorCount = generators->count();
            if (generators->count() > 0) {
                mediasdk::OpportunityGenerator* generator = (*generators)[0];
                NullGeneratorClient generatorClient;
                seen.configureCode =
                    generator->configure(item, &generatorClient, 2, 12.5, mediasdk::TimeRange{1.0, 30.0, 0});
                seen.nullClientError = CaughtErrorId(core, [&] {
                    (void)generator->configure(item, nullptr, 0, 0, mediasdk::TimeRange{1.0, 30.0, 0});
                });
                seen.updateCode = generator->update(14.0, mediasdk::TimeRange{2.0, 40.0, 0});
                seen.cleanupCode = generator->cleanup();
            }
            generators->release();
            mediasdk::AdPolicySelector* selector = nullptr;
            seen.selectorCode = mixed->retrieveAdPolicySelector(item, &selector);
            seen.selector = selector != nullptr;
            if (selector != nullptr) selector->release();
            mediasdk::CustomAdHandlerList* handlers = nullptr;
            seen.handlerCode = mixed->retrieveCustomAdPlaybackHandlers(item, &handlers);
            ASSERT_NE(handlers, nullptr);
            seen.handlerCount = handlers->count();
            for (uint32_t i = 0; i < handlers->count(); ++i) (void)(*handlers)[i]->dispose();
            handlers->release();
            mixed->release();

            mediasdk::ContentFactory* empty =
                zvmglue::ksdk::newScriptContentFactoryAdapter(core, DocumentProperty(player, core, "empty"));
            seen.emptyCode = empty->retrieveResolvers(item, &resolvers);
            ASSERT_NE(resolvers, nullptr);
            seen.emptyCount = resolvers->count();
            resolvers->release();
            // An Array is no Vector.
            seen.emptyGeneratorCode = empty->retrieveOpportunityGenerators(item, &generators);
            ASSERT_NE(generators, nullptr);
            seen.emptyGeneratorCount = generators->count();
            generators->release();
            seen.emptySelectorCode = empty->retrieveAdPolicySelector(item, &selector);
            seen.emptySelectorNull = selector == nullptr;
            seen.emptyHandlerCode = empty->retrieveCustomAdPlaybackHandlers(item, &handlers);
            ASSERT_NE(handlers, nullptr);
            seen.emptyHandlerCount = handlers->count();
            handlers->release();
            empty->release();
            mediasdk::ContentFactory* wrong =
                zvmglue::ksdk::newScriptContentFactoryAdapter(core, DocumentProperty(player, core, "wrong"));
            seen.wrongSelectorError =
                CaughtErrorId(core, [&] { (void)wrong->retrieveAdPolicySelector(item, &selector); });
            wrong->release();

            mediasdk::ContentFactory* shim =
                zvmglue::ksdk::newScriptContentFactoryAdapter(core, DocumentProperty(player, core, "shim"));
            seen.shimCode = shim->retrieveResolvers(item, &resolvers);
            ASSERT_NE(resolvers, nullptr);
            seen.shimCount = resolvers->count();
            resolvers->release();
            seen.shimGeneratorCode = shim->retrieveOpportunityGenerators(item, &generators);
            ASSERT_NE(generators, nullptr);
            seen.shimGeneratorCount = generators->count();
            generators->release();
            seen.shimSelectorCode = shim->retrieveAdPolicySelector(item, &selector);
            seen.shimSelector = selector != nullptr;
            if (selector != nullptr) selector->release();
            seen.shimHandlerCode = shim->retrieveCustomAdPlaybackHandlers(item, &handlers);
            ASSERT_NE(handlers, nullptr);
            seen.shimHandlerCount = handlers->count();
            handlers->release();
            shim->release();
            // What the SDK's default factory gives for the same item.
            mediasdk::DefaultContentFactory* direct = nullptr;
            ASSERT_EQ(Root()->createDefaultContentFactory(&direct), 0);
            ASSERT_EQ(direct->retrieveResolvers(item, &resolvers), 0);
            seen.directCount = resolvers->count();
            resolvers->release();
            ASSERT_EQ(direct->retrieveOpportunityGenerators(item, &generators), 0);
            seen.directGeneratorCount = generators->count();
            generators->release();
            direct->release();
            item->release();

            // Two retrievals for items of one player: the player's object keeps r1 twice.
            ZvmObject* playerObject = DocumentProperty(player, core, "player");
            auto* sdkPlayer = static_cast<mediasdk::MediaPlayer*>(
                zvmglue::ksdk::sdkObjectOf(reinterpret_cast<ScriptObject*>(playerObject)));
            ASSERT_NE(sdkPlayer, nullptr);
            mixed = zvmglue::ksdk::newScriptContentFactoryAdapter(core, DocumentProperty(player, core, "mixed"));
            for (int i = 0; i < 2; ++i) {
                auto* owned =
                    new mediasdk::MediaPlayerItem(sdkPlayer->activeCore(), mediasdk::MediaResource(), 1, nullptr);
                owned->addRef();
                ASSERT_EQ(mixed->retrieveResolvers(owned, &resolvers), 0);
                resolvers->release();
                owned->release();
            }
            mixed->release();
            Atom kept =
                static_cast<KSDKGlueObject*>(playerObject)->keptUnder(core->internConstantString("retainedResolvers"));
            ASSERT_TRUE(core->toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex)->isInstance(kept));
            auto* array = static_cast<ArrayObject*>(static_cast<ZvmObject*>(atomPtr(kept)));
            ZvmObject* r1 = DocumentProperty(player, core, "r1");
            for (uint32_t i = 0; i < array->getLength(); ++i) seen.kept.push_back(array->get(i) == r1->toAtom());
        });
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(seen.mixedCode, 0);
    EXPECT_EQ(seen.mixedCount, 1u);
    EXPECT_EQ(seen.processed, (std::vector<int32_t>{2, 0}));
    EXPECT_EQ(seen.completed, (std::vector<bool>{true, false}));
    EXPECT_EQ(seen.failed, (std::vector<bool>{false}));
    EXPECT_EQ(seen.generatorCode, 0);
    EXPECT_EQ(seen.generatorCount, 1u);
    EXPECT_EQ(seen.configureCode, 0);
    EXPECT_EQ(seen.nullClientError, 2004);
    EXPECT_EQ(seen.updateCode, 0);
    EXPECT_EQ(seen.cleanupCode, 19);
    EXPECT_EQ(seen.selectorCode, 0);
    EXPECT_TRUE(seen.selector);
    // Only the handlers up to the first null, and of them only CustomAdHandlers.
    EXPECT_EQ(seen.handlerCode, 0);
    EXPECT_EQ(seen.handlerCount, 1u);
    EXPECT_EQ(seen.emptyHandlerCode, 19);
    EXPECT_EQ(seen.emptyHandlerCount, 0u);
    // The SDK's default factory has no handlers of its own.
    EXPECT_EQ(seen.shimHandlerCode, 0);
    EXPECT_EQ(seen.shimHandlerCount, 0u);
    EXPECT_EQ(seen.emptyCode, 19);
    EXPECT_EQ(seen.emptyCount, 0u);
    EXPECT_EQ(seen.emptyGeneratorCode, 19);
    EXPECT_EQ(seen.emptyGeneratorCount, 0u);
    EXPECT_EQ(seen.emptySelectorCode, 19);
    EXPECT_TRUE(seen.emptySelectorNull);
    EXPECT_EQ(seen.wrongSelectorError, 2004);
    EXPECT_EQ(seen.shimCode, 0);
    EXPECT_EQ(seen.shimCount, seen.directCount);
    EXPECT_EQ(seen.shimGeneratorCode, 0);
    EXPECT_EQ(seen.shimGeneratorCount, seen.directGeneratorCount);
    // An item without advertising settings still gets the SDK's two generators.
    EXPECT_EQ(seen.directGeneratorCount, 2u);
    EXPECT_EQ(seen.shimSelectorCode, 0);
    EXPECT_TRUE(seen.shimSelector);
    EXPECT_EQ(seen.kept, (std::vector<bool>{true, true}));
    Lines expected{
        "root true true Error 0 18",
        "generators Error 2004 Error 2004 true " + DirectUpdate() + " Error 2012",
        "-- tick",
        "r1 configured Error 2004 Error 0 4",
        "generator configure true true 2 12.5 1 30",
        "generator update 14 2 40",
        "h1 dispose",
        "asked true",
        "shim true Error 2004 Error 2004",
    };
    for (uint32_t i = 0; i < seen.directCount; ++i) expected.push_back("shim resolver true");
    for (uint32_t i = 0; i < seen.directGeneratorCount; ++i) expected.push_back("shim generator true");
    expected.push_back("shim selector true");
    expected.push_back("shim handlers 0 Error 2004");
    expected.push_back("-- tick");
    EXPECT_EQ(run.lines, expected);
}

// The tracker of an ad the SDK made with its own tracker reads as a ShimContentTracker, whose
// calls reach that tracker with the ad's SDK object (null for null).
TEST(ContentFactoryBindings, ShimTrackersForwardToTheSdksTracker) {
    auto* tracker = new CountingTracker();
    tracker->addRef();
    bool isShim = false, same = false;
    RunScripts({"trace('ready');"}, [&](PlayerZvmCore* core) {
        mediasdk::Ad* ad = nullptr;
        ASSERT_EQ(Root()->createAd(mediasdk::kernel::UTF8String::fromCString("a"), 0, false, mediasdk::AdAsset(),
                                   nullptr, 10, tracker, 0, false, false, &ad),
                  0);
        ScriptObject* adObject = zvmglue::ksdk::toScriptObject(core, zvmglue::kAdClassId, ad);
        ad->release();
        ScriptObject* shim = zvmglue::Ad_getTracker(core, adObject);
        ASSERT_NE(shim, nullptr);
        isShim = zvmglue::ksdk::playerClass(core, zvmglue::kShimContentTrackerClassId)
                     ->isInstance(reinterpret_cast<ZvmObject*>(shim)->toAtom());
        same = zvmglue::Ad_getTracker(core, adObject) == shim;
        zvmglue::ShimContentTracker_onAdStart(core, shim, adObject);
        zvmglue::ShimContentTracker_onAdProgress(core, shim, adObject, 0.25);
        zvmglue::ShimContentTracker_onAdClick(core, shim, nullptr);
        zvmglue::ShimContentTracker_onAdBreakStart(core, shim, nullptr);
        zvmglue::ShimContentTracker_onAdBreakComplete(core, shim, nullptr);
        zvmglue::ShimContentTracker_onAdComplete(core, shim, adObject);
        zvmglue::ShimContentTracker_onAdError(core, shim, adObject);
    });
    EXPECT_TRUE(isShim);
    EXPECT_TRUE(same);
    EXPECT_EQ(tracker->told, (std::vector<std::string>{"start +", "progress 25 +", "click null", "break start null",
                                                       "break complete null", "complete +", "error +"}));
    tracker->release();
}
