// Timeline operations, replace ranges, resolvers and ad policy selectors from compiled script:
// the objects over the SDK's own ones answer as the SDK's do, and the SDK's calls into script
// resolvers and selectors get the answers their conversions promise.
#include <gtest/gtest.h>

#include <string>

#include "ScriptRunner.h"
#include "StageMovieRun.h"
#include "mediasdk/adsignal/OpportunityGenerator.h"
#include "mediasdk/adsignal/SignallingFactoryTable.h"
#include "mediasdk/sdk/AdPolicySelector.h"
#include "mediasdk/sdk/ConfigurationObjects.h"
#include "mediasdk/sdk/ContentFactory.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/TimelineItems.h"
#include "vm/core/Toplevel.h"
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
