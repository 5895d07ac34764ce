#include <gtest/gtest.h>

#include "KernelEnvironment.h"
#include "ModelFixture.h"
#include "mediasdk/ads/ZandrelAdResponse.h"
#include "mediasdk/sdk/CountedHold.h"

namespace mediasdk {
namespace {

using namespace mediasdk::testing;

std::string seq(const char* ctype, const char* ptype, int dur, const std::string& inner = "") {
    return std::string("<seq><meta name='ctype' content='") + ctype + "'/><meta name='ptype' content='" + ptype +
           "'/><meta name='dur' content='" + std::to_string(dur) + "'/>" + inner + "</seq>";
}

std::string response(const std::string& body, const std::string& ads = "", const std::string& head = "") {
    return "<response version='1.4'><smil>" + head + "<body>" + body + "</body></smil>" + ads + "</response>";
}

const char* const kHead =
    "<head><state><data><cid>7</cid><foo>bar</foo><cid>9</cid><uid/><l>L1</l></data></state>"
    "<submission id='podprogress' action='http://pp1'/><submission id='PodProgress' action='http://pp2'/>"
    "<submission id='playererror' action='http://pe'/></head>";

// "index@position[slots]" for each break of a list.
std::vector<std::string> describe(const AdBreakList* list) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < list->count(); ++i)
        out.push_back(std::to_string((*list)[i]->index) + "@" + std::to_string(int((*list)[i]->position)) + "[" +
                      std::to_string((*list)[i]->slots->count()) + "]");
    return out;
}

TEST(AdResponse, RootVersionAndRefusalsGiveTheirResults) {
    const struct {
        std::string text;
        int32_t result;
    } cases[] = {
        {"<response version='1.40'><smil><body/></smil></response>", 1},
        {"<response version='1.3'><smil><body/></smil></response>", 1},
        {"<response><smil><body/></smil></response>", 1},
        {"<Response version='1.4'><smil><body/></smil></Response>", 2},
        {"<response version='1.4'><error/><smil><body>" + seq("linear", "p", 1) + "</body></smil></response>", 3},
        {"<response version='1.4'><smil><body>", 3},
        {"", 3},
        {"<response version='1.4'/>", 3},
        {"<response version='1.4'><smil/></response>", 3},
        {response(""), 0},
    };
    for (const auto& c : cases) {
        ZandrelRequestContext context;
        ZandrelAdResponse r;
        EXPECT_EQ(r.parse(nullptr, &context, u(c.text)), c.result) << c.text;
        if (c.result != 0) EXPECT_EQ(r.linearBreakList()->count(), 0u) << c.text;
    }
    // A missing body is refused after the head and the ads were read.
    ZandrelRequestContext context;
    ZandrelAdResponse r;
    EXPECT_EQ(r.parse(nullptr, &context,
                      u(std::string("<response version='1.4'><smil>") + kHead + "</smil><ad id='x'/></response>")),
              3);
    EXPECT_EQ(r.adsById()->count(), 1u);
    EXPECT_EQ(s(context.cid), "9");
}

TEST(AdResponse, SlotsGroupIntoBreaksByKindAndPosition) {
    {
        ZandrelRequestContext context;
        context.requestKind = ZandrelRequestContext::kServerMap;
        ZandrelAdResponse r;
        ASSERT_EQ(r.parse(nullptr, &context,
                          u(response(seq("linear", "p", 10) + seq("linear", "p", 20) + seq("nonlinear", "m", 300) +
                                     seq("linear", "m", 30)))),
                  0);
        EXPECT_EQ(describe(r.linearBreakList()), (std::vector<std::string>{"0@0[2]", "1@300[1]"}));
        EXPECT_EQ(describe(r.nonlinearBreakList()), (std::vector<std::string>{"0@0[1]"}));
        EXPECT_EQ((*r.linearBreakList())[0]->totalDuration, 30);
    }
    {
        ZandrelRequestContext context;
        context.requestKind = ZandrelRequestContext::kServerMap;
        ZandrelAdResponse r;
        ASSERT_EQ(r.parse(nullptr, &context, u(response(seq("nonlinear", "p", 120) + seq("linear", "p", 5)))), 0);
        EXPECT_EQ(describe(r.linearBreakList()), (std::vector<std::string>{"0@0[0]", "1@120[1]"}));
        EXPECT_EQ(describe(r.nonlinearBreakList()), (std::vector<std::string>{"0@0[1]"}));
        AdBreakListSnapshot* snapshot = nullptr;
        r.linearBreaks(0, &snapshot);
        ASSERT_NE(snapshot, nullptr);
        EXPECT_EQ(snapshot->count(), 2u);
        AdBreakList replacement;
        r.replaceLinearBreaks(&replacement);
        EXPECT_EQ(r.linearBreakList()->count(), 0u);
        EXPECT_EQ((*snapshot)[1]->refCount(), 1u);  // only the snapshot holds it now
        snapshot->release();
    }
    {
        // Mid-roll requests keep only "m" slots; skipped and malformed slots do not stop the parse.
        ZandrelRequestContext context;
        context.requestKind = ZandrelRequestContext::kMidRoll;
        ZandrelAdResponse r;
        ASSERT_EQ(r.parse(nullptr, &context,
                          u(response(seq("linear", "p", 1) + "<seq/>" + seq("other", "m", 1) + seq("linear", "m", 2) +
                                     seq("linear", "t", 3) + seq("linear", "m", 4)))),
                  0);
        ASSERT_EQ(describe(r.linearBreakList()), (std::vector<std::string>{"0@0[2]"}));
        EXPECT_EQ((*r.linearBreakList())[0]->totalDuration, 6);
    }
}

TEST(AdResponse, PodProgressGoesToBreaksExceptMidRollsOfPreRollRequests) {
    for (const char* ptype : {"p", "m"}) {
        ZandrelRequestContext context;
        ZandrelAdResponse r;
        ASSERT_EQ(r.parse(nullptr, &context, u(response(seq("linear", ptype, 1), "<ad id='a'/>", kHead))), 0);
        const AdBreakList* breaks = r.linearBreakList();
        ASSERT_EQ(breaks->count(), 1u);
        EXPECT_EQ(trackingOf((*breaks)[0]->trackingGroups),
                  std::string(ptype) == "p" ? std::vector<std::string>{"1 http://pp1 +"} : std::vector<std::string>{});
        ZandrelAd* const* ad = r.adsById()->find("a");
        ASSERT_NE(ad, nullptr);
        EXPECT_EQ(trackingOf((*ad)->trackingGroups), (std::vector<std::string>{"1 http://pp1 +"}));
        EXPECT_EQ(s(context.playerErrorUrl), "http://pe");
    }
    // Without a head the record stays empty but is still added.
    ZandrelRequestContext context;
    ZandrelAdResponse r;
    ASSERT_EQ(r.parse(nullptr, &context, u(response(seq("linear", "p", 1), "<ad id='a'/>"))), 0);
    const ZandrelAd* ad = *r.adsById()->find("a");
    ASSERT_EQ(trackingOf(ad->trackingGroups), (std::vector<std::string>{"1 "}));
    EXPECT_EQ((*ad->trackingRecords(1))[0]->eventType, 18);
}

TEST(AdResponse, SlotMetasSetValuesAndSubmission) {
    ZandrelRequestContext context;
    ZandrelAdResponse r;
    const std::string inner =
        "<meta name='dur' content='99'/><meta name='count' content='2'/><meta name='max-count' content='4'/>"
        "<meta name='creativemaxdur' content='15'/><setvalue ref='k' value='1'/><setvalue ref='k' value='2'/>"
        "<setvalue ref='' value='x'/><send submission='sub1'/><send submission='sub2'/>"
        "<par><ref src='urn:ad:1'/></par><par><meta name='priority' content=' 5'/></par>";
    ASSERT_EQ(r.parse(nullptr, &context, u(response(seq("linear", "x", 30, inner)))), 0);
    ASSERT_EQ(r.linearBreakList()->count(), 1u);
    const ResponsePlacement* slot = (*(*r.linearBreakList())[0]->slots)[0];
    EXPECT_EQ(slot->placementType, ResponsePlacement::kOther);
    EXPECT_EQ(slot->duration, 30);
    EXPECT_EQ(slot->maxDuration, 30);
    EXPECT_EQ(slot->count, 4);
    EXPECT_EQ(slot->creativeMaxDuration, 15);
    EXPECT_EQ(slot->creativeMinDuration, 0);
    EXPECT_EQ(slot->setValues->count(), 1u);
    EXPECT_EQ(s(*slot->setValues->find("k")), "2");
    EXPECT_EQ(s(slot->submission), "sub1");
    ASSERT_EQ(slot->pars->count(), 1u);  // the group without meta is dropped
    EXPECT_EQ((*slot->pars)[0]->priority, 5);
    EXPECT_EQ(slot->head(), r.head());
}

TEST(AdResponse, ReferencesLinkToAdsAndTheirCreativeGroups) {
    const std::string ad123 =
        "<ad id='123'><Extensions><Extension type='Behavior'><Behavior type='C'>format=onpage</Behavior>"
        "<Behavior type='D'>format=overlay</Behavior></Extension></Extensions>"
        "<asset id='A' contentType='linear'/><asset id='C' contentType='companion'/>"
        "<asset id='B' contentType='linear'/><asset id='D' contentType='companion'/>"
        "<smil><body><par id='group1'><ref asset='A'/><ref asset='C'/><ref asset='B'/><ref asset='D'/></par>"
        "</body></smil></ad>";
    const std::string par =
        "<par><meta name='priority' content='1'/><ref src='urn:ad:123#group1'/><ref src='urn:ad:123'/>"
        "<ref src='http://other'/><ref src='urn:ad:999#group1'/><ref src='urn:ad:#group1'/></par>";
    ZandrelRequestContext context;
    ZandrelAdResponse r;
    ASSERT_EQ(r.parse(nullptr, &context,
                      u(response(seq("linear", "p", 1, par), "<ad id='123'/>" + ad123 + "<ad id='other'/>"))),
              0);
    EXPECT_EQ(r.adsById()->count(), 2u);
    ZandrelAd* ad = *r.adsById()->find("123");
    EXPECT_EQ(ad->creatives->count(), 4u);  // the second ad of that id replaced the first
    const KSDKObjectList<ZandrelAdRef>* refs = (*(*(*r.linearBreakList())[0]->slots)[0]->pars)[0]->refs;
    ASSERT_EQ(refs->count(), 5u);
    const ZandrelAdRef* grouped = (*refs)[0];
    EXPECT_EQ(grouped->ad, ad);
    EXPECT_EQ(s(grouped->groupName), "group1");
    ASSERT_NE(grouped->creatives, nullptr);
    EXPECT_EQ(grouped->creatives->count(), 4u);
    ASSERT_NE(grouped->selected, nullptr);
    EXPECT_EQ(s(grouped->selected->id), "B");
    ASSERT_EQ(grouped->companions->count(), 1u);
    EXPECT_EQ(s((*grouped->companions)[0]->id), "C");
    EXPECT_EQ((*refs)[1]->ad, ad);
    EXPECT_EQ(s((*refs)[1]->groupName), "");
    EXPECT_EQ((*refs)[1]->creatives, nullptr);
    EXPECT_EQ((*refs)[2]->ad, nullptr);
    EXPECT_EQ((*refs)[3]->ad, nullptr);
    EXPECT_EQ((*refs)[4]->ad, nullptr);
}

TEST(ResponseHead, StateDataAndSubmissions) {
    ZandrelRequestContext context;
    SdkRef<ZandrelResponseHead> head = SdkRef<ZandrelResponseHead>::adopt(held(new ZandrelResponseHead(&context)));
    Doc d(std::string("<smil>") + kHead + "</smil>");
    EXPECT_EQ(head->parse(nullptr, d.root), 0);
    EXPECT_EQ(s(context.cid), "9");
    EXPECT_EQ(s(context.l), "L1");
    EXPECT_EQ(s(context.uid), "");
    EXPECT_EQ(head->stateData->count(), 3u);
    EXPECT_EQ(s(*head->stateData->find("foo")), "bar");
    ASSERT_EQ(head->submissions->count(), 3u);

    ZandrelSubmission found;
    EXPECT_EQ(head->findSubmission(u("PODPROGRESS"), &found), 0);
    EXPECT_EQ(s(found.action), "http://pp1");
    EXPECT_EQ(s(found.submissionId), "podprogress");
    EXPECT_TRUE(found.appendParameters);
    EXPECT_EQ(head->findSubmission(u("nosuch"), &found), 15);
    EXPECT_EQ(head->findSubmission(u("click"), &found), 7);

    adxml::StringMap* state = nullptr;
    EXPECT_EQ(head->getStateData(&state), 0);
    EXPECT_EQ(state, head->stateData);
    state->release();

    ZandrelRequestContext untouched;
    SdkRef<ZandrelResponseHead> empty = SdkRef<ZandrelResponseHead>::adopt(held(new ZandrelResponseHead(&untouched)));
    Doc noData("<smil><head><state/><submission id='click' action='http://c'/></head></smil>");
    EXPECT_EQ(empty->parse(nullptr, noData.root), 3);
    EXPECT_EQ(empty->submissions->count(), 0u);
    EXPECT_EQ(empty->findSubmission(u("nosuch"), &found), 15);
    EXPECT_EQ(empty->findSubmission(u("click"), &found), 7);
}

// Counts the completions of a break's repackaging.
struct Completions : ZandrelRepackagingListener {
    void onAdBreakReady() override { ++count; }
    int count = 0;
};

// A linear break of one slot whose group refers to the given ads.
SdkRef<ZandrelAdBreak> breakOf(const std::vector<ZandrelAd*>& ads, ZandrelRequestContext* context) {
    SdkRef<ZandrelAdBreak> b = SdkRef<ZandrelAdBreak>::adopt(held(new ZandrelAdBreak(0, context)));
    SdkRef<ResponsePlacement> slot = SdkRef<ResponsePlacement>::adopt(held(new ResponsePlacement(0, 0)));
    SdkRef<ZandrelSlotPar> par = SdkRef<ZandrelSlotPar>::adopt(held(new ZandrelSlotPar(0)));
    for (ZandrelAd* ad : ads) {
        SdkRef<ZandrelAdRef> ref = SdkRef<ZandrelAdRef>::adopt(held(new ZandrelAdRef(0)));
        assignCounted(&ref->ad, ad);
        EXPECT_TRUE(par->refs->appendElement(ref.get()));
    }
    EXPECT_TRUE(slot->pars->appendElement(par.get()));
    EXPECT_EQ(b->addSlot(slot.get()), 0);
    return b;
}

SdkRef<ZandrelAd> videoAd(const char* type) {
    Doc d(std::string("<ad id='v'><Extensions><Extension type='Behavior'><Behavior type='c'>format=video</Behavior>"
                      "<Behavior type='crenabled'>true</Behavior></Extension></Extensions>"
                      "<asset id='c' contentType='linear'><mediaFile src='http://m' type='") +
          type + "'/></asset></ad>");
    SdkRef<ZandrelAd> ad = SdkRef<ZandrelAd>::adopt(held(new ZandrelAd));
    ad->parse(nullptr, nullptr, d.root);
    return ad;
}

TEST(AdBreak, RepackagingSendsRequestsOnlyForUnplayableTypes) {
    ZandrelRequestContext context;
    const kernel::UTF8String hls = u("application/x-mpegURL");
    {
        Completions done;
        SdkRef<ZandrelAdBreak> empty = SdkRef<ZandrelAdBreak>::adopt(held(new ZandrelAdBreak(0, &context)));
        empty->resolveRepackaging(nullptr, &done, hls, true, nullptr);
        SdkRef<ZandrelAd> ad = videoAd("video/webm");
        SdkRef<ZandrelAdBreak> b = breakOf({ad.get()}, &context);
        b->resolveRepackaging(nullptr, &done, hls, false, nullptr);
        b->resolveRepackaging(nullptr, &done, u(""), true, nullptr);
        EXPECT_EQ(done.count, 3);
        EXPECT_EQ(b->requests->count(), 0u);
    }
    {
        SdkRef<ZandrelAd> a = videoAd("video/webm");
        SdkRef<ZandrelAd> c = videoAd("video/mp4");
        SdkRef<ZandrelAd> playable = videoAd("application/x-mpegurl");
        SdkRef<ZandrelAdBreak> b = breakOf({a.get(), playable.get(), c.get()}, &context);
        Completions done;
        b->resolveRepackaging(nullptr, &done, hls, true, nullptr);
        EXPECT_EQ(b->requests->count(), 2u);
        EXPECT_TRUE(b->requestsIssued);
        EXPECT_EQ(b->pendingRequests, 0);
        EXPECT_EQ(done.count, 1);  // after the second request, not the first
        EXPECT_EQ(s((*b->requests)[0]->media()->url), "http://m");
        EXPECT_EQ(s((*b->requests)[0]->externalAdId()), "0");
    }
    {
        SdkRef<ZandrelAd> notEnabled = videoAd("video/webm");
        notEnabled->crenabled = false;
        SdkRef<ZandrelAdBreak> b = breakOf({notEnabled.get()}, &context);
        Completions done;
        b->resolveRepackaging(nullptr, &done, hls, true, nullptr);
        EXPECT_EQ(b->requests->count(), 0u);
        EXPECT_EQ(done.count, 1);
    }
    kernel::Array<kernel::UTF8String> valid;
    ASSERT_TRUE(valid.append(u("Video/MP4")));
    const struct {
        const char* type;
        const char* format;
        bool withValid;
        bool needs;
    } cases[] = {
        {"video/X-ZLV", "video/x-zlv", false, false},        {"application/javascript", "video/mp4", false, false},
        {"application/x-drosk-zorvel", "a/b", false, false}, {"video/webm", "application/x-mpegURL", false, true},
        {"video/mp4", "application/x-mpegURL", true, false}, {"video/webm", "application/x-mpegURL", true, true},
        {"", "application/x-mpegURL", false, false},         {"video/webm", "", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZandrelAdBreak::needsRepackaging(u(c.type), u(c.format), c.withValid ? &valid : nullptr), c.needs)
            << c.type << " " << c.format;
}

TEST(AdBreak, SlotTotalsSkipNegativeDurations) {
    AdRequestSettings settings;
    SdkRef<ZandrelAdBreak> b = SdkRef<ZandrelAdBreak>::adopt(held(new ZandrelAdBreak(1, nullptr, &settings)));
    EXPECT_EQ(b->nonlinear, 1);
    EXPECT_EQ(b->settings, &settings);
    EXPECT_EQ(b->position, 0.0);
    EXPECT_EQ(b->totalDuration, 0.0);
    EXPECT_EQ(b->totalMaxDuration, 0.0);
    EXPECT_EQ(b->slots->count(), 0u);
    SdkRef<ResponsePlacement> midRoll = SdkRef<ResponsePlacement>::adopt(held(new ResponsePlacement(0, 1)));
    EXPECT_EQ(midRoll->nonlinear, 0);
    EXPECT_EQ(midRoll->placementType, ResponsePlacement::kMid);
    EXPECT_EQ(midRoll->pars->count(), 0u);
    EXPECT_EQ(midRoll->head(), nullptr);
    SdkRef<ResponsePlacement> slot = SdkRef<ResponsePlacement>::adopt(held(new ResponsePlacement(0, 0)));
    slot->duration = 10;
    slot->maxDuration = -1;
    EXPECT_EQ(b->addSlot(slot.get()), 0);
    EXPECT_EQ(b->addSlot(nullptr), kSDKInterfaceNotFound);
    EXPECT_EQ(b->totalDuration, 10);
    EXPECT_EQ(b->totalMaxDuration, 0);
    KSDKObjectList<ZandrelSlotPar>* groups = nullptr;
    b->collectAdGroups(&groups);
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(groups->count(), 0u);
    groups->release();
}

TEST(AdBreak, CopiedPlacementsAreASnapshotInOrder) {
    SdkRef<ZandrelAdBreak> b = SdkRef<ZandrelAdBreak>::adopt(held(new ZandrelAdBreak(0, nullptr)));
    SdkRef<ResponsePlacement> pre = SdkRef<ResponsePlacement>::adopt(held(new ResponsePlacement(0, 0)));
    SdkRef<ResponsePlacement> mid = SdkRef<ResponsePlacement>::adopt(held(new ResponsePlacement(0, 1)));
    ASSERT_EQ(b->addSlot(pre.get()), 0);
    ASSERT_EQ(b->addSlot(mid.get()), 0);
    auto copy = SdkRef<KSDKObjectListSnapshot<ResponsePlacement>>::adopt(b->copyPlacements());
    ASSERT_TRUE(copy);
    // A placement the response adds later does not show in a copy already taken.
    SdkRef<ResponsePlacement> post = SdkRef<ResponsePlacement>::adopt(held(new ResponsePlacement(0, 2)));
    ASSERT_EQ(b->addSlot(post.get()), 0);
    ASSERT_EQ(copy->count(), 2u);
    EXPECT_EQ((*copy)[0], pre.get());
    EXPECT_EQ((*copy)[1], mid.get());
    // The copy keeps its placements after the break has let them go.
    b->slots->releaseAll();
    pre.reset();
    EXPECT_EQ((*copy)[0]->placementType, ResponsePlacement::kPre);

    drop(b->slots);
    EXPECT_EQ(b->copyPlacements(), nullptr);
}

}  // namespace
}  // namespace mediasdk
