// Splice-out cues written by the test into an ffmpeg-made HLS presentation, read by the HLS tag
// parser, become opportunities at their media times, and the JSON metadata resolver fills them
// with ads from its pool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CueCollector.h"
#include "ResolverFixtures.h"
#include "mediasdk/adsignal/JSONMetadataResolver.h"
#include "mediasdk/adsignal/SpliceOutOpportunityGenerator.h"
#include "mediasdk/manifest/AttributeTable.h"
#include "mediasdk/manifest/StreamSource.h"
#include "mediasdk/manifest/hls/HLSPlaylistListener.h"
#include "mediasdk/manifest/hls/HLSSegment.h"
#include "mediasdk/manifest/hls/HLSTagParser.h"

using namespace mediasdk;
using namespace resolvertest;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(HlsSpliceOutCues, FfmpegPresentationWithCuesGetsItsBreaksFilled) {
    ASSERT_EQ(access("/usr/bin/ffmpeg", X_OK), 0) << "ffmpeg is not installed";
    const std::string dir = ::testing::TempDir() + "/hlscues_" + std::to_string(getpid());
    ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
    const std::string make = "/usr/bin/ffmpeg -v error -y -f lavfi -i testsrc=duration=12:size=64x36:rate=10 "
                             "-c:v libx264 -g 10 -f hls -hls_time 2 -hls_playlist_type vod '" +
                             dir + "/index.m3u8'";
    ASSERT_EQ(system(make.c_str()), 0) << make;
    std::string playlist = readFile(dir + "/index.m3u8");
    (void)system(("rm -rf '" + dir + "'").c_str());

    // Cues before the third and the fifth segment; a daterange and a cue of another type too.
    std::vector<std::string> lines;
    std::istringstream in(playlist);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::string edited;
    int segment = 0;
    for (const std::string& line : lines) {
        if (line.rfind("#EXTINF:", 0) == 0) {
            ++segment;
            if (segment == 3) edited += "#EXT-X-CUE:TYPE=\"SpliceOut\",ID=\"break-1\",DURATION=15\n";
            if (segment == 4) edited += "#EXT-X-CUE:TYPE=\"SpliceIn\",ID=\"break-1\"\n";
            if (segment == 5) {
                edited += "#EXT-X-DATERANGE:ID=\"dr\",START-DATE=\"2026-01-01T00:00:00Z\",PLANNED-DURATION=10\n";
                edited += "#EXT-X-CUE:TYPE=\"SpliceOut\",ID=\"break-2\",DURATION=20,ELAPSED=0\n";
            }
        }
        edited += line + "\n";
    }

    const char* const subscribed[] = {"#EXT-X-CUE", "#EXT-X-DATERANGE"};
    SubscribedTagConfig tags;
    tags.subscribedTags = subscribed;
    tags.subscribedTagCount = 2;
    KSDKStringVector* adTags = nullptr;
    kernel::Array<kernel::UTF8String> names(kernel::kArrayInitialCapacity);
    (void)names.append(u("#EXT-X-CUE"));
    ASSERT_EQ(makeStringVector(names, &adTags), 0);
    SdkRef<Metadata> json =
        settingsWith("json_metadata",
                     R"([{"time": -1, "ad-list": [{"tag": "ad-a", "duration": 10000, "url": "http://ads.test/a.m3u8"},
                                                   {"tag": "ad-b", "duration": 5000, "url": "http://ads.test/b.m3u8"}]}])");
    auto* settings = new AdvertisingMetadata(json.get());
    settings->addRef();
    auto* config = new MediaPlayerItemConfig(nullptr, adTags, nullptr, nullptr, settings, nullptr, 1);
    config->addRef();
    adTags->release();
    auto* item = new MediaPlayerItem(nullptr, MediaResource(u("http://c.test/index.m3u8"), 1, nullptr), 1, config);
    item->addRef();

    CueCollector collector(item);
    HLSTagParser parser(nullptr, &collector, reinterpret_cast<const uint8_t*>(edited.data()), edited.size(), &tags,
                        true);
    ASSERT_EQ(parser.parse(u("http://c.test/"), false, 0), 0);
    ASSERT_EQ(collector.segments, 6);

    SpliceOutOpportunityGenerator generator;
    Collect opportunities;
    ASSERT_EQ(generator.configure(item, &opportunities, 1, 0, TimeRange{0, 12000, 0}), 0);
    ASSERT_EQ(opportunities.seen.size(), 2u) << edited;
    EXPECT_EQ(str(opportunities.seen[0]->id()), "break-1");
    EXPECT_EQ(opportunities.seen[0]->placement().time, 4000);
    EXPECT_EQ(opportunities.seen[0]->placement().duration, 15000);
    EXPECT_EQ(opportunities.seen[0]->placement().mode, int32_t(PlacementMode::REPLACE));
    EXPECT_EQ(str(opportunities.seen[1]->id()), "break-2");
    EXPECT_EQ(opportunities.seen[1]->placement().time, 8000);
    EXPECT_EQ(opportunities.seen[1]->placement().type, int32_t(PlacementType::MID_ROLL));

    // The item's JSON metadata fills both breaks from its pool, each as long as its cue allows.
    auto* resolver = new JSONMetadataResolver;
    resolver->addRef();
    auto* client = new RecordingClient;
    client->addRef();
    ASSERT_EQ(resolver->configure(item, client), 0);
    for (const SdkRef<Opportunity>& o : opportunities.seen) {
        EXPECT_TRUE(resolver->canResolve(o.get()));
        EXPECT_EQ(resolver->resolve(o.get()), 0);
    }
    ASSERT_EQ(client->lists.size(), 2u);
    EXPECT_EQ(client->lists[0][0].adIds, (std::vector<std::string>{"ad-a", "ad-b"}));
    EXPECT_EQ(client->lists[0][0].placement.time, 4000);
    // 20 s: the pool again from its start, then the short ad once more.
    EXPECT_EQ(client->lists[1][0].adIds, (std::vector<std::string>{"ad-a", "ad-b", "ad-b"}));
    EXPECT_EQ(client->lists[1][0].placement.time, 8000);
    EXPECT_EQ(client->lists[1][0].urls[0], "http://ads.test/a.m3u8");

    generator.cleanup();
    resolver->release();
    client->release();
    item->release();
    config->release();
    settings->release();
}
