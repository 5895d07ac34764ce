#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "ResolverFixtures.h"
#include "mediasdk/adsignal/JSONMetadataResolver.h"

using namespace mediasdk;
using namespace resolvertest;

namespace {

constexpr int32_t kPre = 0, kMid = 1, kPost = 2, kServerMap = 3;

struct Fixture {
    explicit Fixture(int32_t resourceType = int32_t(MediaResourceType::DASH)) : playerItem(item(resourceType)) {
        resolver = new JSONMetadataResolver;
        resolver->addRef();
        client = new RecordingClient;
        client->addRef();
        EXPECT_EQ(resolver->configure(playerItem.get(), client), 0);
    }
    ~Fixture() {
        resolver->release();
        client->release();
    }
    int32_t resolve(const std::string& json, int32_t type, double time = -1, double duration = -1) {
        SdkRef<Metadata> settings = settingsWith("json_metadata", json);
        SdkRef<Opportunity> o = opportunity("o", type, time, duration, settings.get());
        return resolver->resolve(o.get());
    }
    const std::vector<PlacedBreak>& last() const { return client->lists.back(); }

    SdkRef<MediaPlayerItem> playerItem;
    JSONMetadataResolver* resolver;
    RecordingClient* client;
};

const char kOneEntry[] =
    R"([{"time": 0, "replace": 0, "ad-list": [{"tag": "a1", "duration": 15000, "url": "http://ads.test/a1.m3u8"}]}])";

}  // namespace

TEST(JSONMetadataResolver, PreRollAndServerMapAnswersOfOneEntry) {
    Fixture f;
    EXPECT_EQ(f.resolve(kOneEntry, kPre, 5000, 8000), 0);
    ASSERT_EQ(f.client->events, (std::vector<std::string>{"process", "completed o"}));
    ASSERT_EQ(f.last().size(), 1u);
    EXPECT_EQ(f.last()[0].placement.time, 5000);  // at the opportunity's placement
    EXPECT_EQ(f.last()[0].placement.duration, 8000);
    EXPECT_EQ(f.last()[0].adIds, std::vector<std::string>{"a1"});
    EXPECT_EQ(f.last()[0].adDurations, std::vector<double>{15000});
    EXPECT_EQ(f.last()[0].urls, std::vector<std::string>{"http://ads.test/a1.m3u8"});

    EXPECT_EQ(f.resolve(kOneEntry, kServerMap), 0);
    ASSERT_EQ(f.last().size(), 1u);
    EXPECT_EQ(f.last()[0].placement.type, kPre);
    EXPECT_EQ(f.last()[0].placement.time, 0);
    EXPECT_EQ(f.last()[0].placement.duration, 0);
    EXPECT_EQ(f.resolver->schedule()->parseCount(), 1u);  // the same text is read once

    EXPECT_EQ(f.resolve(kOneEntry, kPost), 0);
    EXPECT_TRUE(f.last().empty());
    EXPECT_EQ(f.resolver->resourceType(), int32_t(MediaResourceType::DASH));
}

TEST(JSONMetadataResolver, MidRollsFillFromThePoolAndFixedMidRollsOnlyServeTheServerMap) {
    Fixture f;
    const std::string doc = R"([
        {"time": 30000, "ad-list": [{"tag": "fixed", "duration": 5000}]},
        {"time": -1, "ad-list": [{"tag": "p10", "duration": 10000}, {"tag": "p20", "duration": 20000},
                                 {"tag": "p15", "duration": 15000}]}
    ])";
    EXPECT_EQ(f.resolve(doc, kMid, 60000, 30000), 0);
    ASSERT_EQ(f.last().size(), 1u);
    EXPECT_EQ(f.last()[0].adIds, (std::vector<std::string>{"p10", "p20"}));
    EXPECT_EQ(f.last()[0].placement.time, 60000);
    EXPECT_EQ(f.resolve(doc, kMid, 90000, 15000), 0);
    EXPECT_EQ(f.last()[0].adIds, (std::vector<std::string>{"p15"}));
    for (const double duration : {-1.0, 0.0}) {
        EXPECT_EQ(f.resolve(doc, kMid, 1000, duration), 0);
        EXPECT_TRUE(f.client->nullList);
    }
    EXPECT_EQ(f.resolve(doc, kServerMap), 0);
    ASSERT_EQ(f.last().size(), 1u);
    EXPECT_EQ(f.last()[0].placement.type, kMid);
    EXPECT_EQ(f.last()[0].placement.time, 30000);
    EXPECT_EQ(f.last()[0].adIds, std::vector<std::string>{"fixed"});

    // A new text rebuilds the schedule and the pool starts again at its first ad.
    EXPECT_EQ(f.resolve(doc + " ", kMid, 0, 10000), 0);
    EXPECT_EQ(f.last()[0].adIds, std::vector<std::string>{"p10"});
    EXPECT_EQ(f.resolver->schedule()->parseCount(), 2u);
}

TEST(JSONMetadataResolver, PoolFillsEndWhenNoAdFitsOrAdsHaveNoLength) {
    Fixture f;
    const std::string doc =
        R"([{"time": -5, "ad-list": [{"tag": "zero", "duration": 0}, {"tag": "long", "duration": 90000},
                                                          {"tag": "neg", "duration": -3}]}])";
    EXPECT_EQ(f.resolve(doc, kMid, 0, 30000), 0);
    EXPECT_TRUE(f.client->nullList);
    EXPECT_EQ(f.resolver->schedule()->poolCursor(), -1);
    // A short pool ad repeats until the break is full.
    const std::string one = R"([{"time": -5, "ad-list": [{"tag": "s", "duration": 10000}]}])";
    EXPECT_EQ(f.resolve(one, kMid, 0, 30000), 0);
    EXPECT_EQ(f.last()[0].adIds, (std::vector<std::string>{"s", "s", "s"}));
}

TEST(JSONMetadataResolver, InvalidDocumentsFailWithTheirCode) {
    const struct {
        const char* json;
        int32_t code;
    } cases[] = {
        {R"({"time": 0, "ad-list": [{"tag": "a"}]})", kSDKElementNotFound},  // a root object
        {"[]", kSDKInvalidArgument},
        {R"("text")", kSDKInvalidArgument},
        {R"([{"time": 0, "x": true, "ad-list": [{"tag": "a"}]}])", kSDKElementNotFound},  // stops at the t
        {R"([{"time": 0}, 5, "s", {}, []])", kSDKElementNotFound},
        {"[[[[", kSDKElementNotFound},
    };
    for (const auto& c : cases) {
        Fixture f;
        EXPECT_EQ(f.resolve(c.json, kServerMap), c.code) << c.json;
        ASSERT_EQ(f.client->events, std::vector<std::string>{"failed o"}) << c.json;
        EXPECT_EQ(f.client->failureCode, kSDKInvalidArgument);
        EXPECT_EQ(f.client->description, "Invalid JSON metadata.");
        EXPECT_EQ(f.client->errorName, "INVALID_ARGUMENT");
        // A failed text is read again next time, and fails again.
        EXPECT_EQ(f.resolve(c.json, kServerMap), c.code);
        EXPECT_EQ(f.resolver->schedule()->parseCount(), 2u);
        EXPECT_EQ(f.resolver->schedule()->fixedBreakCount(), 0u);
    }
}

TEST(JSONMetadataResolver, ArgumentsAndSettingsWithoutMetadata) {
    JSONMetadataResolver* resolver = new JSONMetadataResolver;
    resolver->addRef();
    SdkRef<Metadata> none = settingsWith(nullptr, "");
    SdkRef<Opportunity> o = opportunity("o", kPre, 0, -1, none.get());
    EXPECT_EQ(resolver->resolve(o.get()), kSDKNullPointer);  // before configure
    EXPECT_EQ(resolver->resolve(nullptr), kSDKNullPointer);
    EXPECT_EQ(resolver->configure(nullptr, nullptr), kSDKNullPointer);
    EXPECT_FALSE(resolver->canResolve(o.get()));
    SdkRef<Opportunity> bare = opportunity("b", kPre, 0, -1, nullptr);
    EXPECT_FALSE(resolver->canResolve(bare.get()));
    void* face = nullptr;
    EXPECT_EQ(resolver->queryInterface(27, &face), 0);
    EXPECT_EQ(resolver->queryInterface(10155, &face), 0);
    EXPECT_EQ(resolver->queryInterface(31, &face), kSDKInterfaceNotFound);
    EXPECT_EQ(face, nullptr);
    EXPECT_EQ(resolver->interfaceId(), 27);
    resolver->release();

    Fixture f;
    SdkRef<Opportunity> empty = opportunity("e", kPre, 0, -1, none.get());
    EXPECT_EQ(f.resolver->resolve(empty.get()), 0);
    EXPECT_TRUE(f.client->nullList);
    EXPECT_EQ(f.client->events, (std::vector<std::string>{"process", "completed e"}));
}

TEST(JSONMetadataResolver, StringsKeepOnlyTheirThreeEscapesAndAscii) {
    Fixture f;
    const std::string doc = "[{\"ad-list\": [{\"tag\": \"a\\tb\\\"c\\\\d\\ne\xc3\xa9\", \"url\": 12.5e1}]}]";
    EXPECT_EQ(f.resolve(doc, kPre, 0, -1), 0);
    ASSERT_EQ(f.last().size(), 1u);
    EXPECT_EQ(f.last()[0].adIds[0], "ab\"c\\d\ne");
    EXPECT_EQ(f.last()[0].urls[0], "12.5e1");  // a number gives its characters
    EXPECT_EQ(f.last()[0].adDurations[0], -1);
}

// The same documents read by Python's json module: every break and pool ad that the resolver
// builds, with its numbers, is what Python's reading of the document gives.
namespace {

const char kPythonSummary[] = R"PY(
import json, sys
def num(e, k, d):
    v = e.get(k, d) if isinstance(e, dict) else d
    return float(v) if isinstance(v, (int, float)) and not isinstance(v, bool) else float(d)
def usable(e):
    return (isinstance(e, dict) and len(e) > 0) or (isinstance(e, list) and len(e) > 0)
def txt(e, k):
    v = e.get(k, "") if isinstance(e, dict) else ""
    return v if isinstance(v, str) else ""
for path in sys.argv[1:]:
    doc = json.load(open(path))
    out, pool = [], []
    for e in doc:
        if not usable(e):
            continue
        ads = e.get("ad-list") if isinstance(e, dict) else None
        if not isinstance(ads, list):
            continue
        names = ["%s|%.17g|%s" % (txt(a, "tag"), num(a, "duration", -1), txt(a, "url")) for a in ads if usable(a)]
        if not names:
            continue
        t = num(e, "time", 0)
        if t >= 0:
            out.append("F %.17g %.17g %s" % (t, num(e, "replace", 0), ",".join(names)))
        else:
            pool.extend("P " + n for n in names)
    print(path + ": " + "; ".join(out + pool))
)PY";

std::string adText(const std::string& tag, double duration, const std::string& url) {
    char number[64];
    std::snprintf(number, sizeof number, "%.17g", duration);
    return tag + "|" + number + "|" + url;
}

// The fixed breaks as the server-map answer gives them, then the pool's ads in order.
std::string summary(const std::string& path, const std::string& doc) {
    Fixture f(1);
    (void)f.resolve(doc, kServerMap);
    std::vector<std::string> parts;
    char number[96];
    for (const PlacedBreak& b : f.last()) {
        std::snprintf(number, sizeof number, "F %.17g %.17g ", b.placement.time, b.placement.duration);
        std::string part = number;
        for (size_t k = 0; k < b.adIds.size(); ++k)
            part += (k ? "," : "") + adText(b.adIds[k], b.adDurations[k], b.urls[k]);
        parts.push_back(part);
    }
    const AdList& pool = f.resolver->schedule()->adPool();
    for (uint32_t k = 0; k < pool.count(); ++k)
        parts.push_back("P " +
                        adText(str(pool[k]->id()), pool[k]->duration(), str(pool[k]->primaryAsset().resource.url)));
    std::string line = path + ": ";
    for (size_t k = 0; k < parts.size(); ++k) line += (k ? "; " : "") + parts[k];
    return line + "\n";
}

}  // namespace

TEST(JSONMetadataResolver, BreaksMatchPythonsReadingOfTheSameDocuments) {
    ASSERT_EQ(access("/usr/bin/python3", X_OK), 0);
    const std::vector<std::string> docs = {
        kOneEntry,
        R"([{"time": 30000.5, "replace": 1e4, "ad-list": [{"tag": "x", "duration": 1.5e3, "url": "u1"},
            {"tag": "y", "url": "u2"}]}, {"time": 0, "ad-list": []}, {"ad-list": [{"tag": "z", "duration": 7}]}])",
        R"([ {"time":-1,"ad-list":[{"tag":"p\"q","duration":3000}, {"tag": "r", "duration": 2.25}]} ,
             {"time":120000,"replace":-2,"ad-list":[{"duration":4000}]} ])",
        R"([{"time": 5, "time": 9, "ad-list": [{"tag": "last", "tag": "wins", "duration": 2}]}])",
        "[\n\t{\"time\"\r\n:\t45000,\"ad-list\":[{\"tag\":\"back\\\\slash\",\"duration\":6000,\"url\":\"a\\nb\"}]}\n]",
        R"([{"time": -3, "ad-list": [{"tag": "p1", "duration": 1000}]}, {"time": 0, "ad-list": [{"tag": "pre"}]}])",
    };
    const std::string dir = ::testing::TempDir() + "/jsonmeta_" + std::to_string(getpid());
    ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
    std::ofstream(dir + "/summary.py") << kPythonSummary;
    std::string paths, ours;
    for (size_t k = 0; k < docs.size(); ++k) {
        const std::string path = dir + "/doc" + std::to_string(k) + ".json";
        std::ofstream(path) << docs[k];
        paths += " '" + path + "'";
        ours += summary(path, docs[k]);
    }
    FILE* pipe = popen(("/usr/bin/python3 '" + dir + "/summary.py'" + paths).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string python;
    char buffer[512];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) python.append(buffer, got);
    EXPECT_EQ(pclose(pipe), 0);
    (void)system(("rm -rf '" + dir + "'").c_str());
    EXPECT_EQ(ours, python);
    EXPECT_NE(python.find("F 30000.5 10000 x|1500|u1,y|-1|u2; F 0 0 z|7|"), std::string::npos) << python;
    EXPECT_NE(python.find("P p\"q|3000|; P r|2.25|"), std::string::npos) << python;
}
