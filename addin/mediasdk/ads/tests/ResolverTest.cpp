#include <gtest/gtest.h>

#include "KernelEnvironment.h"
#include "ModelFixture.h"
#include "ResolverFixture.h"
#include "mediasdk/sdk/CountedHold.h"

namespace mediasdk {
namespace {

using namespace mediasdk::testing;

const std::string kPlainAd =
    "<ad id='p'><Extensions><Extension type='Behavior'><Behavior type='v'>format=video</Behavior></Extension>"
    "</Extensions><asset id='v' contentType='linear'><mediaFile src='http://m.mp4' type='video/mp4'/></asset></ad>";

struct Resolution {
    explicit Resolution(int32_t kind = 0) { context.requestKind = kind; }
    std::string start(const std::string& text) {
        resolver = SdkRef<ZandrelResponseResolver>::adopt(held(new ZandrelResponseResolver(nullptr, &context)));
        resolver->start(&response, &outcome, u(text));
        return outcome.calls() ? outcome.wait() : "pending";
    }
    ZandrelRequestContext context;
    ZandrelAdResponse response;
    Outcome outcome;
    SdkRef<ZandrelResponseResolver> resolver;
};

TEST(ResponseResolver, FailedParseTellsTheListenerAndQueuesNothing) {
    Resolution run;
    EXPECT_EQ(run.start("<response version='1.4'><error/><smil><body/></smil></response>"), "failed 3");
    EXPECT_EQ(run.resolver->pendingItemCount(), 0u);
    Resolution other;
    EXPECT_EQ(other.start("<response version='2'/>"), "failed 1");
}

TEST(ResponseResolver, ResponseWithoutWrappersResolvesAtOnceAndGainsPlayerErrorRecords) {
    Resolution run;
    run.context.playerErrorUrl = u("");
    EXPECT_EQ(run.start(resolverResponse(resolverSeq("linear", "p", "<ref src='urn:ad:p'/>"), kPlainAd)), "resolved");
    EXPECT_EQ(run.outcome.calls(), 1);
    ZandrelAd* ad = *run.response.adsById()->find("p");
    ASSERT_NE(ad->trackingRecords(2), nullptr);
    EXPECT_EQ(ad->trackingRecords(2)->count(), 1u);
    EXPECT_TRUE(run.context.crenabled == false);  // the ad is not creative-enabled
}

TEST(ResponseResolver, QueuingFollowsTheRequestKind) {
    {
        // Server-map variant: a VAST wrapper referenced only from a pre-roll slot is never fetched.
        Resolution run(ZandrelRequestContext::kServerMapVariant);
        EXPECT_EQ(run.start(resolverResponse(resolverSeq("linear", "p", "<ref src='urn:ad:w'/>"),
                                             wrapperAd("w", "VAST", "http://127.0.0.1:1/never"))),
                  "resolved");
        EXPECT_EQ(run.resolver->pendingItemCount(), 0u);
    }
    {
        // A VMAP wrapper stops the pass: the VAST wrapper after it is not queued.
        Resolution run(ZandrelRequestContext::kServerMap);
        EXPECT_EQ(run.start(resolverResponse(resolverSeq("linear", "p", "<ref src='urn:ad:m'/><ref src='urn:ad:w'/>"),
                                             wrapperAd("m", "VMAP", "http://x/vmap") +
                                                 wrapperAd("w", "VAST", "http://127.0.0.1:1/never"))),
                  "resolved");
        EXPECT_EQ(run.resolver->pendingItemCount(), 1u);
        EXPECT_TRUE(run.resolver->vmapQueued());
    }
    {
        // A wrapper without adTagURI is skipped and the resolution still ends.
        Resolution run;
        EXPECT_EQ(run.start(resolverResponse(resolverSeq("linear", "p", "<ref src='urn:ad:w'/>"),
                                             "<ad id='w'><wrapper adSystem='VAST'/></ad>")),
                  "resolved");
        EXPECT_EQ(run.resolver->pendingItemCount(), 1u);
    }
}

TEST(ResponseResolver, MidRollRequestsCheckOnlyTheFirstMidRollSlot) {
    Resolution run(ZandrelRequestContext::kMidRoll);
    const std::string ads = "<ad id='a'/><ad id='b'/>";
    EXPECT_EQ(run.start(resolverResponse(resolverSeq("linear", "m", "<ref src='urn:ad:a'/>") +
                                             resolverSeq("linear", "m", "<ref src='urn:ad:b'/>"),
                                         ads)),
              "resolved");
    EXPECT_NE((*run.response.adsById()->find("a"))->trackingRecords(2), nullptr);
    EXPECT_EQ((*run.response.adsById()->find("b"))->trackingRecords(2), nullptr);
}

TEST(ResponseResolver, SharedVastWrapperGetsOneCopyPerLaterSlot) {
    ZandrelRequestContext context;
    ZandrelAdResponse response;
    ASSERT_EQ(response.parse(nullptr, &context,
                             u(resolverResponse(resolverSeq("linear", "p", "<ref src='urn:ad:w'/>") +
                                                    resolverSeq("linear", "p", "<ref src='urn:ad:w'/>"),
                                                "<ad id='w'><submission id='impression' action='http://i'/>"
                                                "<wrapper adSystem='VAST' adTagURI='http://t'/></ad>"))),
              0);
    const ZandrelAdBreak* adBreak = (*response.linearBreakList())[0];
    ZandrelAdRef* first = (*(*(*adBreak->slots)[0]->pars)[0]->refs)[0];
    ZandrelAdRef* second = (*(*(*adBreak->slots)[1]->pars)[0]->refs)[0];
    ASSERT_EQ(first->ad, second->ad);
    SdkRef<ZandrelResponseResolver> resolver =
        SdkRef<ZandrelResponseResolver>::adopt(held(new ZandrelResponseResolver(nullptr, &context)));
    SdkRef<ZandrelAd> copy = SdkRef<ZandrelAd>::adopt(held(new ZandrelAd));
    resolver->cloneAd(first->ad, copy.get());
    EXPECT_TRUE(copy->isWrapper);
    EXPECT_EQ(s(copy->id), "w");
    EXPECT_EQ(s(copy->adTagURI), "http://t");
    ASSERT_NE(copy->linearCreative, nullptr);
    ASSERT_NE(copy->nonLinearCreative, nullptr);
    ASSERT_NE(copy->companionCreative, nullptr);
    EXPECT_EQ(copy->creatives->count(), 1u);
    EXPECT_EQ(trackingOf(copy->trackingGroups), (std::vector<std::string>{"0 http://i +", "1 "}));

    // Started, the resolver gives the second slot its own copy before anything is fetched.
    Resolution run;
    EXPECT_EQ(run.start(resolverResponse(resolverSeq("linear", "p", "<ref src='urn:ad:w'/>") +
                                             resolverSeq("linear", "p", "<ref src='urn:ad:w'/>"),
                                         "<ad id='w'><wrapper adSystem='VAST' adTagURI='http://t'/></ad>")),
              "resolved");
    const ZandrelAdBreak* started = (*run.response.linearBreakList())[0];
    const ZandrelAd* a = (*(*(*started->slots)[0]->pars)[0]->refs)[0]->ad;
    const ZandrelAd* b = (*(*(*started->slots)[1]->pars)[0]->refs)[0]->ad;
    EXPECT_NE(a, b);
    EXPECT_EQ(s(b->id), "w");
    EXPECT_EQ(run.resolver->pendingItemCount(), 2u);
}

TEST(ResponseResolver, SlotGroupsSortByDepthThenIndexFromThree) {
    SdkRef<ResponsePlacement> slot = SdkRef<ResponsePlacement>::adopt(held(new ResponsePlacement(0, 0)));
    const int32_t keys[][2] = {{0, 0}, {0, 2}, {0, 1}, {1, 0}, {0, 3}};
    for (const auto& k : keys) {
        SdkRef<ZandrelSlotPar> par = SdkRef<ZandrelSlotPar>::adopt(held(new ZandrelSlotPar(0)));
        par->wrapperDepth = k[0];
        par->wrapperIndex = k[1];
        ASSERT_TRUE(slot->pars->appendElement(par.get()));
    }
    ZandrelResponseResolver::sortSlotPars(slot.get());
    std::vector<std::string> order;
    for (uint32_t i = 0; i < slot->pars->count(); ++i)
        order.push_back(std::to_string((*slot->pars)[i]->wrapperDepth) + "." +
                        std::to_string((*slot->pars)[i]->wrapperIndex));
    EXPECT_EQ(order, (std::vector<std::string>{"0.0", "0.1", "0.2", "0.3", "1.0"}));

    SdkRef<ResponsePlacement> two = SdkRef<ResponsePlacement>::adopt(held(new ResponsePlacement(0, 0)));
    for (int32_t index : {2, 1}) {
        SdkRef<ZandrelSlotPar> par = SdkRef<ZandrelSlotPar>::adopt(held(new ZandrelSlotPar(0)));
        par->wrapperIndex = index;
        ASSERT_TRUE(two->pars->appendElement(par.get()));
    }
    ZandrelResponseResolver::sortSlotPars(two.get());
    EXPECT_EQ((*two->pars)[0]->wrapperIndex, 2);  // two groups stay as they are
}

TEST(ResponseResolver, SizedCompanionsTakeTheTrackingOfSizelessOnes) {
    Doc d("<ad id='i'><asset id='s' contentType='companion'><click href='http://click'/>"
          "<mediaFile src='http://view' type='image/png'/></asset></ad>");
    SdkRef<ZandrelAd> itemAd = SdkRef<ZandrelAd>::adopt(held(new ZandrelAd));
    itemAd->parse(nullptr, nullptr, d.root);
    (*itemAd->creatives)[0]->contentType = kContentCompanion;
    SdkRef<ZandrelCreative> sized =
        SdkRef<ZandrelCreative>::adopt(held(new ZandrelCompanionCreative(nullptr, u("companion"))));
    ZandrelRequestContext context;
    SdkRef<ZandrelResponseResolver> resolver =
        SdkRef<ZandrelResponseResolver>::adopt(held(new ZandrelResponseResolver(nullptr, &context)));
    resolver->companionTracking(itemAd.get(), sized.get());
    EXPECT_EQ(sized->trackingGroups->count(), 0u);  // a companion without a size takes nothing
    sized->width = 300;
    sized->height = 250;
    resolver->companionTracking(itemAd.get(), sized.get());
    EXPECT_EQ(trackingOf(sized->trackingGroups), (std::vector<std::string>{"4 http://view", "6 http://click"}));
}

}  // namespace
}  // namespace mediasdk
