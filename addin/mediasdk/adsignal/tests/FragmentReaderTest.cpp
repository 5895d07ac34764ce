#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "mediasdk/adsignal/VastParser.h"
#include "mediasdk/kernel/IKernel.h"

using namespace mediasdk;

namespace {

std::string s(const kernel::UTF8String& t) {
    return t.isNull() ? "<null>" : std::string(t.c_str(), size_t(t.length()));
}

class FragmentReaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kernel::startup(0, nullptr, nullptr); }
    static void TearDownTestSuite() { kernel::shutdown(); }

    std::unique_ptr<XmlDomDocument> parse(const std::string& xml) {
        std::unique_ptr<XmlDomDocument> d(XmlDomDocument::create());
        EXPECT_EQ(d->parse(kernel::UTF8String(xml.size(), xml.data())), 0) << xml;
        EXPECT_EQ(d->parse(kernel::UTF8String(xml.size(), xml.data())), 1);
        return d;
    }
    SSAIMarker vast(const std::string& fragments) {
        SSAIMarker marker;
        auto d = parse("<root>" + fragments + "</root>");
        parser.readVastPart(*d, &marker);
        return marker;
    }

    VastParser parser;
};

std::string ad(const char* kind, const char* impression) {
    return std::string("<Ad><") + kind + "><Impression>" + impression + "</Impression></" + kind + "></Ad>";
}

}  // namespace

TEST_F(FragmentReaderTest, AdsInFragmentOrderAndTheWalkEndsAtAnAdWithoutContent) {
    SSAIMarker two = vast("<AdTrackingFragment><VAST>" + ad("InLine", "i1") +
                          "</VAST></AdTrackingFragment>"
                          "<AdTrackingFragment><VAST>" +
                          ad("Wrapper", "i2") + "</VAST></AdTrackingFragment>");
    ASSERT_EQ(two.ads.size(), 2u);
    EXPECT_FALSE(two.ads[0]->isWrapper);
    EXPECT_TRUE(two.ads[1]->isWrapper);
    EXPECT_EQ(s(two.ads[1]->impressions[0]->url), "i2");

    SSAIMarker cut = vast("<AdTrackingFragment><VAST>" + ad("InLine", "a") + "<Ad><Other/></Ad>" + ad("InLine", "c") +
                          "</VAST></AdTrackingFragment>");
    ASSERT_EQ(cut.ads.size(), 1u);
    EXPECT_EQ(s(cut.ads[0]->impressions[0]->url), "a");

    // An Ad with two InLines: its first, then the following Ads, then its second.
    SSAIMarker nested = vast("<AdTrackingFragment><VAST><Ad><InLine><Impression>first</Impression></InLine>"
                             "<InLine><Impression>second</Impression></InLine></Ad>" +
                             ad("InLine", "next") + "</VAST></AdTrackingFragment>");
    ASSERT_EQ(nested.ads.size(), 3u);
    EXPECT_EQ(s(nested.ads[0]->impressions[0]->url), "first");
    EXPECT_EQ(s(nested.ads[1]->impressions[0]->url), "next");
    EXPECT_EQ(s(nested.ads[2]->impressions[0]->url), "second");

    // Names match exactly.
    EXPECT_TRUE(vast("<AdTrackingFragment><VAST>" + ad("inline", "x") + "</VAST></AdTrackingFragment>").ads.empty());
}

TEST_F(FragmentReaderTest, ManyAdsNeedNoDeepStack) {
    std::string ads;
    for (int i = 0; i < 20000; ++i) ads += ad("InLine", "u");
    EXPECT_EQ(vast("<AdTrackingFragment><VAST>" + ads + "</VAST></AdTrackingFragment>").ads.size(), 20000u);
}

TEST_F(FragmentReaderTest, LinearAndCompanionContent) {
    SSAIMarker m = vast(R"(<AdTrackingFragment><VAST><Ad><InLine><Creatives><Creative>
      <Linear><Duration>00:00:30</Duration>
        <VideoClicks><ClickThrough>ct1</ClickThrough><ClickThrough>ct2</ClickThrough>
          <ClickTracking>tr1</ClickTracking><ClickTracking>tr2</ClickTracking></VideoClicks>
        <TrackingEvents><Tracking event="start">s</Tracking><Tracking>noevent</Tracking></TrackingEvents>
        <MediaFiles><MediaFile>m.mp4</MediaFile></MediaFiles></Linear>
      <NonLinearAds><NonLinear/></NonLinearAds>
      <CompanionAds><Companion>
          <StaticResource creativeType="image/png">p.png</StaticResource>
          <StaticResource creativeType="text/html">skip</StaticResource>
          <IFrameResource>f</IFrameResource><HTMLResource>h</HTMLResource>
          <CompanionClickTracking>cct</CompanionClickTracking>
          <TrackingEvents><Tracking event="creativeView">cv</Tracking></TrackingEvents></Companion>
        <Companion><CompanionClickThrough>cthrough</CompanionClickThrough></Companion></CompanionAds>
    </Creative></Creatives></InLine></Ad></VAST></AdTrackingFragment>)");
    ASSERT_EQ(m.ads.size(), 1u);
    ASSERT_EQ(m.ads[0]->creatives.size(), 1u);
    const SSAICreative& c = *m.ads[0]->creatives[0];
    ASSERT_EQ(c.linears.size(), 1u);
    const SSAILinear& l = *c.linears[0];
    EXPECT_EQ(s(l.durationText), "00:00:30");
    ASSERT_EQ(l.clicks.size(), 1u);
    EXPECT_EQ(s(l.clicks[0]->clickThrough), "ct1");
    ASSERT_EQ(l.clicks[0]->clickTracking.size(), 2u);
    EXPECT_EQ(s(l.clicks[0]->clickTracking[1]), "tr2");
    ASSERT_EQ(l.trackingEvents.size(), 2u);
    EXPECT_EQ(s(l.trackingEvents[0]->event), "start");
    EXPECT_EQ(s(l.trackingEvents[1]->event), "<null>");
    ASSERT_EQ(l.resources.size(), 1u);
    EXPECT_EQ(s(l.resources[0]->content), "m.mp4");

    ASSERT_EQ(c.companionAds.size(), 1u);
    const SSAICompanionAds& ca = *c.companionAds[0];
    EXPECT_EQ(ca.kind, SSAILinear::kCompanionAds);
    ASSERT_EQ(ca.resources.size(), 3u);
    EXPECT_EQ(s(ca.resources[0]->type), "image/png");
    EXPECT_EQ(s(ca.resources[1]->type), "iframe");
    EXPECT_EQ(s(ca.resources[2]->type), "text/html");
    // A click for every Companion (null without CompanionClickThrough) and one per tracking element.
    ASSERT_EQ(ca.clicks.size(), 3u);
    EXPECT_EQ(s(ca.clicks[0]->clickThrough), "<null>");
    EXPECT_EQ(s(ca.clicks[1]->clickThrough), "cct");
    EXPECT_EQ(s(ca.clicks[2]->clickThrough), "cthrough");
    ASSERT_EQ(ca.trackingEvents.size(), 1u);
}

TEST_F(FragmentReaderTest, BreakEntriesOfTheVmapPart) {
    auto d = parse(R"(<r><AdTrackingFragment><vmap:VMAP><vmap:AdBreak><vmap:TrackingEvents>
        <vmap:Tracking event="breakEnd">e</vmap:Tracking><vmap:Tracking event="breakStart">s</vmap:Tracking>
        </vmap:TrackingEvents></vmap:AdBreak><vmap:AdBreak><vmap:TrackingEvents>
        <vmap:Tracking event="breakStart">ignored</vmap:Tracking></vmap:TrackingEvents></vmap:AdBreak></vmap:VMAP>
        </AdTrackingFragment><AdTrackingFragment><VMAP><vmap:AdBreak/></VMAP></AdTrackingFragment></r>)");
    SSAIList<SSAITrackingEvent> entries;
    VastParser::readBreakEntries(*d, &entries);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(s(entries[0]->event), "breakEnd");
    EXPECT_EQ(s(entries[1]->url), "s");
}
