#include <gtest/gtest.h>

#include "KernelEnvironment.h"
#include "ModelFixture.h"
#include "mediasdk/ads/ZandrelAd.h"
#include "mediasdk/sdk/CountedHold.h"

namespace mediasdk {
namespace {

using namespace mediasdk::testing;

TEST(AdElement, SubmissionsFillGroupsByTheirEventName) {
    Doc d("<ad id='a1'><submission id='impression' action='http://i'/><submission id='playererror' action='http://pe'/>"
          "<submission id='click' action='http://c'/><submission id='PlayerError' action='http://PE'/>"
          "<submission action='http://noid'/><submission id='impression' action='http://i2' method='get'/>"
          "<submission id='whatever' action='http://w'/></ad>");
    ZandrelRequestContext context;
    SdkRef<ZandrelAdElement> element = SdkRef<ZandrelAdElement>::adopt(held(new ZandrelAdElement));
    EXPECT_EQ(element->readElement(nullptr, &context, d.root), 0);
    EXPECT_EQ(s(element->id), "a1");
    EXPECT_EQ(trackingOf(element->trackingGroups),
              (std::vector<std::string>{"0 http://i +", "0 http://i2 +", "2 http://pe +", "2 http://PE +",
                                        "6 http://c +", "18 http://w +"}));
    EXPECT_EQ(s(context.playerErrorUrl), "http://pe");  // the capitalised id does not set it

    Doc noId("<ad><submission id='click' action='http://c'/></ad>");
    EXPECT_EQ(element->readElement(nullptr, &context, noId.root), 3);
    EXPECT_EQ(s(element->id), "a1");

    ZandrelTrackingGroup* group = nullptr;
    SdkRef<ZandrelAdElement> bare = SdkRef<ZandrelAdElement>::adopt(held(new ZandrelAdElement));
    EXPECT_EQ(bare->findTrackingGroup(6, &group, false), 0);
    EXPECT_EQ(group, nullptr);
    EXPECT_EQ(bare->trackingGroups->count(), 0u);
    void* face = nullptr;
    EXPECT_EQ(bare->queryInterface(kIdZandrelAd, &face), kSDKInterfaceNotFound);
    EXPECT_EQ(bare->queryInterface(kIdZandrelAdElement, &face), 0);
}

TEST(AdElement, CopiedTrackingJoinsExistingGroupsAndAddsNewOnesAfter) {
    SdkRef<ZandrelAdElement> source = SdkRef<ZandrelAdElement>::adopt(held(new ZandrelAdElement));
    SdkRef<ZandrelAdElement> target = SdkRef<ZandrelAdElement>::adopt(held(new ZandrelAdElement));
    source->addTrackingUrl(new TrackingUrlRecord(nullptr, u("v"), 4, false, true, 3.5), 4);
    source->addTrackingUrl(new ZandrelSubmission(nullptr, nullptr, u("click"), u("c1"), u("post")), 6);
    target->addTrackingUrl(new TrackingUrlRecord(nullptr, u("c0"), 6, true, false, 0), 6);
    source->copyTrackingToElement(nullptr, target.get());
    source->copyTrackingToElement(nullptr, nullptr);
    EXPECT_EQ(trackingOf(target->trackingGroups), (std::vector<std::string>{"6 c0 +", "6 c1 +", "4 v"}));
    const TrackingUrlRecord* copy = (*target->trackingRecords(4))[0];
    // A progress beacon's offset travels with it: without it the copy would fire at the ad's start.
    EXPECT_EQ(copy->time, 3.5);
    EXPECT_TRUE(copy->auxFlag);
    EXPECT_EQ(dynamic_cast<const ZandrelSubmission*>((*target->trackingRecords(6))[1]), nullptr);
    EXPECT_EQ(trackingOf(source->trackingGroups), (std::vector<std::string>{"4 v", "6 c1 +"}));
}

// A record that counts its destructions.
struct CountedRecord : TrackingUrlRecord {
    explicit CountedRecord(int* gone) : m_gone(gone) {}
    ~CountedRecord() override { ++*m_gone; }
    int* m_gone;
};

TEST(AdElement, GroupsOwnTheirRecordsAndTheirListDoesNot) {
    int gone = 0;
    {
        auto* list = held(new KSDKValueList<TrackingUrlRecord*>);
        CountedRecord kept(&gone);
        ASSERT_TRUE(list->append(&kept));
        list->release();
        EXPECT_EQ(gone, 0);
    }
    EXPECT_EQ(gone, 1);  // the stack record itself
    {
        SdkRef<ZandrelAdElement> element = SdkRef<ZandrelAdElement>::adopt(held(new ZandrelAdElement));
        element->addTrackingUrl(new CountedRecord(&gone), 4);
        element->addTrackingUrl(new CountedRecord(&gone), 4);
        element->addTrackingUrl(nullptr, 4);
        EXPECT_EQ(element->trackingRecords(4)->count(), 2u);
    }
    EXPECT_EQ(gone, 3);
}

TEST(Creative, NamesMapToKindsAndContentTypesIgnoringCase) {
    const struct {
        const char* text;
        int32_t kind;
        int32_t contentType;
    } cases[] = {{"Video", 1, 3}, {"PauseAd", 5, 3},   {"onpage", 8, 3}, {"banner", 0, 3},
                 {"", 0, 3},      {"NonLinear", 0, 1}, {"linear", 0, 0}, {"COMPANION", 0, 2},
                 {"meta", 0, 3},  {"overlay", 7, 3},   {"adbug", 6, 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(ZandrelCreative::kindFromFormat(u(c.text)), c.kind) << c.text;
        EXPECT_EQ(ZandrelCreative::contentTypeFromName(u(c.text)), c.contentType) << c.text;
    }
}

TEST(Creative, AssetReaderFillsClicksTrackingAndMediaFiles) {
    Doc d("<asset id='c1' contentType='linear' runtime='15000' parameters='a=1&amp;b=2' apiFramework='VPAID'>"
          "<click id='k1' href='http://go' title='Go'><submission id='click' action='http://U'/>"
          "<submission id='click' action=''/><submission id='impression' action='http://imp'/></click>"
          "<tracking action='http://view'/><tracking actuate='25%' action='http://q1'/>"
          "<tracking actuate='33%' action='http://no'/><tracking actuate='25' action='http://no'/>"
          "<tracking actuate='Click' action='http://no'/><tracking actuate='click' action='http://clk'/>"
          "<tracking actuate='0%' action='http://s'/><tracking actuate='100%' action='http://done'/>"
          "<mediaFile src='http://m1.webm' type='video/webm' width='640' height='x'/>"
          "<mediaFile src='http://m2.mp4' type='video/mp4' width='1280' height='720'/></asset>");
    SdkRef<ZandrelCreative> creative =
        SdkRef<ZandrelCreative>::adopt(held(new ZandrelLinearCreative(nullptr, u("linear"))));
    EXPECT_EQ(creative->skipOffset, -1);
    EXPECT_EQ(s(creative->resourceType), "static");
    EXPECT_EQ(creative->readElement(nullptr, nullptr, d.root), 0);
    EXPECT_EQ(s(creative->id), "c1");
    EXPECT_EQ(creative->contentType, kContentLinear);
    EXPECT_EQ(creative->duration, 15000);
    EXPECT_EQ(s(*creative->parameters->find("a")), "1");
    EXPECT_EQ(s(*creative->parameters->find("b")), "2");
    EXPECT_EQ(s(creative->apiFramework), "VPAID");
    EXPECT_EQ(trackingOf(creative->trackingGroups),
              (std::vector<std::string>{"6 http://U +", "6 http://clk", "4 http://view +", "8 http://q1 +",
                                        "7 http://s +", "11 http://done +"}));
    ASSERT_EQ(creative->clicks->count(), 1u);
    ZandrelClick* click = (*creative->clicks)[0];
    EXPECT_EQ(s(click->url), "http://go");
    EXPECT_EQ(s(click->title), "Go");
    EXPECT_EQ(click->owner, creative.get());
    EXPECT_EQ(trackingOf(click->trackingGroups), (std::vector<std::string>{"6 http://U +", "6  +", "0 http://imp +"}));
    ASSERT_EQ(creative->mediaFiles->count(), 2u);
    EXPECT_EQ(s(creative->resourceUrl), "http://m1.webm");
    EXPECT_EQ(s(creative->resourceMimeType), "video/webm");
    EXPECT_EQ(creative->width, 640);
    EXPECT_EQ(creative->height, 0);
    SdkRef<ZandrelClick> primary = SdkRef<ZandrelClick>::adopt(creative->getClick());
    EXPECT_FALSE(primary);
    SdkRef<ZandrelClick> first = SdkRef<ZandrelClick>::adopt(creative->getFirstClick());
    EXPECT_EQ(first.get(), click);

    Doc bad("<asset runtime='abc'/>");
    EXPECT_EQ(creative->readElement(nullptr, nullptr, bad.root), 0);
    EXPECT_EQ(creative->duration, 0);
    Doc none("<asset/>");
    creative->duration = 7;
    creative->readElement(nullptr, nullptr, none.root);
    EXPECT_EQ(creative->duration, 7);
}

TEST(Creative, PlayableMediaFilePrefersStreamingThenBitrate) {
    struct File {
        const char* type;
        int32_t bitrate;
    };
    const struct {
        std::vector<File> files;
        std::vector<std::string> after;  // "type bitrate" of every entry afterwards
    } cases[] = {
        {{{"video/mp4", 1000}, {"video/mp4", 2000}}, {"video/mp4 2000", "video/mp4 2000"}},
        {{{"video/x-zlv", 1}, {"video/mp4", 2}, {"application/x-mpegURL", 3}, {"application/dash+xml", 4}},
         {"application/x-mpegURL 3", "video/mp4 2", "application/x-mpegURL 3", "application/dash+xml 4"}},
        {{{"application/dash+xml", 1}, {"application/x-mpegURL", 2}},
         {"application/dash+xml 1", "application/x-mpegURL 2"}},
        {{{"text/plain", 1}, {"video/ogg", 9}}, {"text/plain 1", "video/ogg 9"}},
        {{{"text/plain", 1}, {"video/webm", 0}}, {"video/webm 0", "video/webm 0"}},
        {{{"video/MP4", 500}, {"video/mp4", 400}}, {"video/mp4 400", "video/mp4 400"}},
        {{{"video/mp4", 800}, {"video/mp4", 800}}, {"video/mp4 800", "video/mp4 800"}},
        {{{"text/plain", 100}, {"text/html", 900}}, {"text/plain 100", "text/html 900"}},
    };
    for (const auto& c : cases) {
        SdkRef<ZandrelCreative> creative =
            SdkRef<ZandrelCreative>::adopt(held(new ZandrelLinearCreative(nullptr, u(""))));
        for (const File& f : c.files) {
            ZandrelMediaFile file;
            file.mimeType = u(f.type);
            file.bitrate = f.bitrate;
            ASSERT_TRUE(creative->mediaFiles->append(file));
        }
        ZandrelMediaFile* chosen = nullptr;
        ASSERT_TRUE(creative->choosePlayableMediaFile(&chosen));
        EXPECT_EQ(chosen, &(*creative->mediaFiles)[0]);
        std::vector<std::string> after;
        for (uint32_t i = 0; i < creative->mediaFiles->count(); ++i)
            after.push_back(s((*creative->mediaFiles)[i].mimeType) + " " +
                            std::to_string((*creative->mediaFiles)[i].bitrate));
        EXPECT_EQ(after, c.after) << c.files[0].type;
    }
    SdkRef<ZandrelCreative> empty = SdkRef<ZandrelCreative>::adopt(held(new ZandrelLinearCreative(nullptr, u(""))));
    ZandrelMediaFile sentinel;
    ZandrelMediaFile* out = &sentinel;
    EXPECT_FALSE(empty->choosePlayableMediaFile(&out));
    EXPECT_EQ(out, &sentinel);
}

const char* const kAd =
    "<ad id='A'><wrapper adTagURI='http://tag' adSystem='%s'/>"
    "<Extensions><Extension type='Other'><Behavior type='c1'>format=skin</Behavior></Extension>"
    "<Extension type='Behavior'><Behavior type='c1'>format=slate</Behavior><Behavior type='c1'>format=video</Behavior>"
    "<Behavior type='m1'>format=meta</Behavior><Behavior type='crenabled'>%s</Behavior>"
    "<Behavior type='scr'>x</Behavior><Behavior type=''>format=skin</Behavior></Extension></Extensions>"
    "<asset id='c1' contentType='linear' parameters='p=lin'><mediaFile src='http://v.mp4' type='video/mp4'/></asset>"
    "<asset id='n1' contentType='nonlinear' parameters='p=non'/>"
    "<asset id='k1' contentType='companion' apiFramework='VPAID'/>"
    "<asset id='m1' contentType='linear'/><asset id='v1' contentType='video'/>"
    "<smil><body><par id='g1'><ref asset='c1'/><ref asset='A.n1'/><ref asset='B.k1'/><ref asset='m1'/>"
    "<seq><ref asset='k1'/></seq></par><par id='g2'><ref asset='nothing'/></par><par><ref asset='k1'/></par>"
    "<par id='g1'><ref asset='k1'/></par></body><par id='top'/></smil></ad>";

std::string adText(const char* system, const char* crenabled) {
    char buffer[2048];
    snprintf(buffer, sizeof buffer, kAd, system, crenabled);
    return buffer;
}

TEST(Ad, WrapperAdTakesItsCreativesByContentType) {
    for (const bool wrapper : {true, false}) {
        Doc d(adText(wrapper ? "VAST" : "", "true"));
        SdkRef<ZandrelAd> ad = SdkRef<ZandrelAd>::adopt(held(new ZandrelAd));
        EXPECT_EQ(ad->parse(nullptr, nullptr, d.root), 0);
        EXPECT_EQ(s(ad->adTagURI), "http://tag");
        EXPECT_EQ(ad->isWrapper, wrapper);
        EXPECT_TRUE(ad->crenabled);
        // Registered in order; the meta asset and the unknown content type are not.
        ASSERT_EQ(ad->creatives->count(), 3u);
        EXPECT_EQ(ad->creativesById->count(), 3u);
        EXPECT_EQ(ad->creativesById->find("m1"), nullptr);
        ASSERT_EQ(ad->metaCreatives->count(), 1u);
        EXPECT_EQ((*ad->creatives)[0]->kind, kCreativeKindVideo);  // the second Behavior replaced the first
        if (wrapper) {
            EXPECT_EQ(ad->linearCreative, (*ad->creatives)[0]);
            EXPECT_EQ(ad->nonLinearCreative, (*ad->creatives)[1]);
            EXPECT_EQ(ad->companionCreative, (*ad->creatives)[2]);
            EXPECT_EQ(s(ad->companionCreative->resourceMimeType), "companion");
            EXPECT_EQ(s(*ad->parameters->find("p")), "lin");
        } else {
            EXPECT_EQ(ad->linearCreative, nullptr);
            EXPECT_EQ(ad->nonLinearCreative, nullptr);
            EXPECT_EQ(ad->companionCreative, nullptr);
            EXPECT_EQ(ad->parameters->count(), 0u);
        }
    }
    Doc caps(adText("VAST", "TRUE"));
    SdkRef<ZandrelAd> ad = SdkRef<ZandrelAd>::adopt(held(new ZandrelAd));
    ad->parse(nullptr, nullptr, caps.root);
    EXPECT_FALSE(ad->crenabled);
    Doc noSystem(
        "<ad id='B'><wrapper adTagURI='http://t'/><asset id='n' contentType='nonlinear' parameters='q=1'/></ad>");
    SdkRef<ZandrelAd> plain = SdkRef<ZandrelAd>::adopt(held(new ZandrelAd));
    plain->parse(nullptr, nullptr, noSystem.root);
    EXPECT_EQ(s(plain->adTagURI), "http://t");
    EXPECT_FALSE(plain->isWrapper);
}

TEST(Ad, ParGroupsResolveAssetReferencesOfThisAd) {
    Doc d(adText("VAST", "true"));
    SdkRef<ZandrelAd> ad = SdkRef<ZandrelAd>::adopt(held(new ZandrelAd));
    ad->parse(nullptr, nullptr, d.root);
    // g1 twice (both listed, the second by id), g2 with nothing, the group without id dropped.
    ASSERT_EQ(ad->parGroups->count(), 3u);
    EXPECT_EQ(ad->parGroupsById->count(), 2u);
    ZandrelParGroup* first = (*ad->parGroups)[0];
    ASSERT_EQ(first->creatives->count(), 2u);
    EXPECT_EQ(s((*first->creatives)[0]->id), "c1");
    EXPECT_EQ(s((*first->creatives)[1]->id), "n1");
    EXPECT_EQ(*ad->parGroupsById->find("g1"), (*ad->parGroups)[2]);

    const struct {
        const char* ref;
        const char* id;
    } refs[] = {{"c1", "c1"},  {"A.n1", "n1"}, {"B.k1", nullptr}, {"a.b.c", nullptr}, {"A..c1", nullptr},
                {"", nullptr}, {"c1.", "c1"},  {".c1", nullptr},  {"m1", nullptr}};
    for (const auto& r : refs) {
        SdkRef<ZandrelCreative> c = SdkRef<ZandrelCreative>::adopt(ad->resolveAssetRef(u(r.ref)));
        EXPECT_EQ(c ? s(c->id) : std::string("-"), r.id ? r.id : "-") << r.ref;
    }

    CreativeListSnapshot* snapshot = nullptr;
    ad->copyParGroupCreatives(u("g2"), &snapshot);
    ad->copyParGroupCreatives(u("none"), &snapshot);
    EXPECT_EQ(snapshot, nullptr);
    ad->copyParGroupCreatives(u("g1"), &snapshot);
    ASSERT_NE(snapshot, nullptr);
    ASSERT_EQ(snapshot->count(), 1u);
    EXPECT_EQ((*snapshot)[0], (*ad->creatives)[2]);
    EXPECT_EQ((*snapshot)[0]->refCount(), 5u);  // list, table, companion view, the group, the snapshot
    snapshot->release();
}

TEST(Ad, VideoOrVpaidCreativeIsTheFirstThatQualifies) {
    Doc d("<ad id='A'><Extensions><Extension type='Behavior'><Behavior type='v'>format=video</Behavior>"
          "</Extension></Extensions><asset id='k' contentType='companion' apiFramework='VPAID'/>"
          "<asset id='v' contentType='linear'/></ad>");
    SdkRef<ZandrelAd> ad = SdkRef<ZandrelAd>::adopt(held(new ZandrelAd));
    ad->parse(nullptr, nullptr, d.root);
    ZandrelCreative* found = held((*ad->creatives)[1]);
    ad->findVideoOrVpaidCreative(&found);
    EXPECT_EQ(found, nullptr);  // the companion qualifies first and has no linear view

    Doc noneDoc("<ad id='B'><asset id='x' contentType='nonlinear'/></ad>");
    SdkRef<ZandrelAd> other = SdkRef<ZandrelAd>::adopt(held(new ZandrelAd));
    other->parse(nullptr, nullptr, noneDoc.root);
    ZandrelCreative* kept = (*ad->creatives)[1];
    kept->addRef();
    other->findVideoOrVpaidCreative(&kept);
    EXPECT_EQ(kept, (*ad->creatives)[1]);
    kept->release();

    SdkRef<ZandrelCreative> made;
    EXPECT_EQ(ZandrelAd::createCreative(ad.get(), u("video"), made.slot()), kSDKInterfaceNotFound);
    EXPECT_FALSE(made);
    EXPECT_EQ(ad->registerCreative(nullptr), kSDKInterfaceNotFound);
    EXPECT_EQ(ad->setCreativeByContentType(nullptr, u("linear")), kSDKInterfaceNotFound);
}

}  // namespace
}  // namespace mediasdk
