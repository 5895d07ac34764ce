// The VAST reader beside an independent one: npm @dailymotion/vast-client under node reads the
// same published sample documents, and every field both readers keep must agree. The peer reads
// more (VAST 4, non-linear creatives, all media files); what this reader leaves out by design is
// checked as such rather than compared.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "KernelEnvironment.h"
#include "ModelFixture.h"
#include "mediasdk/ads/ZandrelVastReader.h"
#include "mediasdk/ads/ZandrelVmapReader.h"
#include "mediasdk/sdk/CountedHold.h"
#include "testpeers/npmoracle.h"
#include "testpeers/runprogram.h"

namespace mediasdk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace mediasdk::testing;
using quenth::testpeers::InstallNpmOracle;
using quenth::testpeers::RunProgram;

fs::path testsFolder() { return fs::path(std::getenv("QUENTH_SOURCE_DIR")) / "addin/mediasdk/ads/tests"; }
fs::path samplesFolder() { return testsFolder() / "data/vast/samples"; }

fs::path installedPeer() {
    const fs::path to = fs::current_path() / "vastpeer";
    const auto r =
        InstallNpmOracle(testsFolder() / "oracle", to, {"package.json", "package-lock.json", "vast.mjs", "vmap.mjs"},
                         "node_modules/@dailymotion/vast-client/package.json");
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    return to;
}

std::vector<fs::path> samples(const std::string& folder, const fs::path& root = samplesFolder()) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder))
        if (entry.path().extension() == ".xml") out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
}

// The peer's reading of each file, by path, through one of its scripts.
std::map<std::string, Json::Value> peerRead(const std::vector<fs::path>& files, const char* script = "vast.mjs") {
    const fs::path peer = installedPeer();
    std::string input;
    for (const fs::path& f : files) input += f.string() + "\n";
    const auto r = RunProgram({"/usr/bin/node", (peer / script).string()}, 120s, input);
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    std::map<std::string, Json::Value> out;
    std::istringstream lines(r.output);
    Json::CharReaderBuilder builder;
    for (std::string line; std::getline(lines, line);) {
        Json::Value v;
        std::string errors;
        std::istringstream in(line);
        EXPECT_TRUE(Json::parseFromStream(builder, in, &v, &errors)) << errors;
        out[v["file"].asString()] = v;
    }
    return out;
}

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

SdkRef<VastAdList> readOurs(const fs::path& path, int32_t* status) {
    SdkRef<ZandrelVastReader> reader = SdkRef<ZandrelVastReader>::adopt(held(new ZandrelVastReader(nullptr)));
    SdkRef<VastAdList> list;
    *status = reader->read(u(fileText(path)), list.slot());
    return list;
}

std::vector<std::string> texts(const Json::Value& array) {
    std::vector<std::string> out;
    for (const Json::Value& v : array)
        if (!v.asString().empty()) out.push_back(v.asString());
    return out;
}

std::vector<std::string> texts(const std::vector<kernel::UTF8String>& list) {
    std::vector<std::string> out;
    for (const kernel::UTF8String& v : list)
        if (v.length() > 0) out.push_back(s(v));
    return out;
}

// "kind offset url" for every tracking URL but the error URL this reader adds from <Error>; a
// progress offset reads "N" seconds or "N%".
std::vector<std::string> eventsOf(const VastCreative& creative) {
    std::vector<std::string> out;
    for (const auto& event : creative.trackingEvents) {
        if (event->kind == kTrackVastError) continue;
        for (const VastTrackingUrl& url : event->urls) {
            if (url.url.length() == 0) continue;
            std::string offset;
            if (event->kind == kTrackProgress)
                offset = std::to_string(int64_t(url.offset)) + (url.offsetIsPercent ? "%" : "");
            out.push_back(std::to_string(event->kind) + " " + offset + " " + s(url.url));
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> eventsOf(const Json::Value& events) {
    std::vector<std::string> out;
    for (const Json::Value& e : events) {
        if (e["url"].asString().empty()) continue;
        const int32_t kind = trackingEventType(u(e["name"].asString()));
        out.push_back(std::to_string(kind) + " " + e["offset"].asString() + " " + e["url"].asString());
    }
    std::sort(out.begin(), out.end());
    return out;
}

int32_t delivery(const std::string& text) {
    if (text == "streaming") return VastMediaFile::kStreaming;
    if (text == "progressive") return VastMediaFile::kProgressive;
    return VastMediaFile::kOther;
}

// Without settings every file is a candidate and the highest bitrate wins, the later on a tie.
Json::ArrayIndex expectedMediaFile(const Json::Value& files) {
    Json::ArrayIndex chosen = 0;
    int64_t best = 0;
    for (Json::ArrayIndex i = 0; i < files.size(); ++i) {
        if (files[i]["bitrate"].asInt64() >= best) {
            best = files[i]["bitrate"].asInt64();
            chosen = i;
        }
    }
    return chosen;
}

// An InLine's linear creative is playable when it has a duration or a VPAID file, on the peer's reading.
bool peerLinearPlayable(const Json::Value& linear) {
    const Json::Value& files = linear["mediaFiles"];
    if (files.empty()) return false;
    const std::string api = files[expectedMediaFile(files)]["apiFramework"].asString();
    return linear["duration"].asDouble() > 0 || api == "VPAID";
}

// Counts the fields compared so that a test cannot pass by comparing nothing.
struct Comparison {
    std::string where;
    int fields = 0;

    template <typename A, typename B>
    void same(const char* name, const A& ours, const B& peer) {
        EXPECT_EQ(ours, peer) << where << ": " << name;
        ++fields;
    }
};

void compareLinear(Comparison& c, const VastLinear& ours, const Json::Value& peer) {
    c.same("linear id", s(ours.id), peer["id"].asString());
    c.same("linear AdID", s(ours.adId), peer["adId"].asString());
    c.same("linear sequence", ours.sequence, peer["sequence"].isNull() ? 0 : peer["sequence"].asInt());
    // Fractions of a second are dropped here; the peer keeps them, and says -1 for none.
    const double peerDuration = peer["duration"].asDouble();
    c.same("duration", ours.duration, peerDuration < 0 ? 0.0 : std::floor(peerDuration));
    c.same("AdParameters", s(ours.adParameters), peer["adParameters"].asString());
    const std::string clickThrough = ours.videoClicks ? s(ours.videoClicks->clickThrough) : "";
    c.same("ClickThrough", clickThrough, peer["clickThrough"].asString());
    c.same("ClickTracking", ours.videoClicks ? texts(ours.videoClicks->clickTracking) : std::vector<std::string>{},
           texts(peer["clickTracking"]));
    c.same("CustomClick", ours.videoClicks ? texts(ours.videoClicks->customClick) : std::vector<std::string>{},
           texts(peer["customClick"]));
    c.same("tracking", eventsOf(ours), eventsOf(peer["events"]));

    const Json::Value& files = peer["mediaFiles"];
    ASSERT_EQ(ours.mediaFiles.size(), files.empty() ? 0u : 1u) << c.where;
    if (files.empty()) return;
    const VastMediaFile& mine = ours.mediaFiles[0];
    const Json::Value& theirs = files[expectedMediaFile(files)];
    c.same("media url", s(mine.url), theirs["url"].asString());
    c.same("media id", s(mine.id), theirs["id"].asString());
    c.same("media delivery", mine.delivery, delivery(theirs["delivery"].asString()));
    c.same("media type", s(mine.type), theirs["type"].asString());
    c.same("media apiFramework", s(mine.apiFramework), theirs["apiFramework"].asString());
    c.same("media bitrate", mine.bitrate, theirs["bitrate"].asInt());
    c.same("media width", mine.width, theirs["width"].asInt());
    c.same("media height", mine.height, theirs["height"].asInt());
    c.same("creative apiFramework", s(ours.apiFramework), theirs["apiFramework"].asString());
}

void compareCompanion(Comparison& c, const VastCompanion& ours, const Json::Value& peer) {
    c.same("companion id", s(ours.id), peer["id"].asString());
    c.same("companion width", ours.width, peer["width"].asInt());
    c.same("companion height", ours.height, peer["height"].asInt());
    c.same("companion expandedWidth", ours.expandedWidth, peer["expandedWidth"].asInt());
    c.same("companion expandedHeight", ours.expandedHeight, peer["expandedHeight"].asInt());
    c.same("companion apiFramework", s(ours.apiFramework), peer["apiFramework"].asString());
    // Of the kinds present the last of static, iframe, HTML is kept, with its first resource.
    const char* kinds[] = {"static", "iframe", "html"};
    const int32_t values[] = {VastCompanion::kStatic, VastCompanion::kIFrame, VastCompanion::kHtml};
    for (int k = 0; k < 3; ++k) {
        for (const Json::Value& r : peer["resources"]) {
            if (r["kind"].asString() != kinds[k]) continue;
            c.same("companion resource kind", ours.resourceKind, values[k]);
            c.same("companion resource", s(ours.resource), r["text"].asString());
            break;
        }
    }
    c.same("CompanionClickThrough", s(ours.clickThrough), peer["clickThrough"].asString());
    c.same("CompanionClickTracking", texts(ours.clickTrackings), texts(peer["clickTracking"]));
    c.same("companion tracking", eventsOf(ours), eventsOf(peer["events"]));
}

int compareAd(const std::string& file, const VastAd& ours, const Json::Value& peer) {
    Comparison c{file + " ad " + peer["id"].asString()};
    c.same("id", s(ours.id), peer["id"].asString());
    c.same("sequence", ours.sequence, peer["sequence"].isNull() ? -1 : peer["sequence"].asInt());
    c.same("is a wrapper", ours.wrapper.get() != nullptr, peer["wrapper"].asBool());
    const VastAdData* data = nullptr;
    if (ours.wrapper) {
        data = ours.wrapper.get();
        c.same("VASTAdTagURI", s(ours.wrapper->adTagUri), peer["adTagUri"].asString());
    } else if (ours.inLineList.empty()) {
        // An InLine whose linear creative cannot be played is left out of its ad.
        EXPECT_FALSE(peer["linear"].isNull()) << c.where;
        if (!peer["linear"].isNull()) c.same("dropped as unplayable", peerLinearPlayable(peer["linear"]), false);
        return c.fields;
    } else {
        data = ours.inLineList[0].get();
    }
    c.same("AdSystem", s(data->adSystem), peer["adSystem"].asString());
    c.same("AdTitle", s(data->adTitle), peer["adTitle"].asString());
    c.same("Description", s(data->description), peer["description"].asString());
    c.same("Survey", s(data->survey), peer["survey"].asString());
    c.same("Error", s(data->errorUrl), peer["errors"].empty() ? std::string() : peer["errors"][0].asString());
    std::vector<std::string> impressions;
    for (const VastTrackingUrl& i : data->impressions) impressions.push_back(s(i.url));
    c.same("Impression", impressions, texts(peer["impressions"]));

    c.same("has a linear creative", data->linear.get() != nullptr, !peer["linear"].isNull());
    if (data->linear && !peer["linear"].isNull()) compareLinear(c, *data->linear, peer["linear"]);

    const Json::Value& companions = peer["companions"];
    EXPECT_EQ(data->companions.size(), companions.size()) << c.where;
    for (Json::ArrayIndex i = 0; i < companions.size() && i < data->companions.size(); ++i)
        compareCompanion(c, *data->companions[i], companions[i]);
    return c.fields;
}

// Each VAST 2.0 and 3.0 sample: the same ads in the same order, field by field.
TEST(VastPeer, SamplesOfVersionsTwoAndThreeReadAsThePeerReadsThem) {
    std::vector<fs::path> files = samples("vast1-2");
    for (const fs::path& f : samples("vast3.0")) files.push_back(f);
    const auto peer = peerRead(files);
    ASSERT_EQ(peer.size(), files.size());
    int documents = 0;
    int fields = 0;
    for (const fs::path& file : files) {
        const Json::Value& theirs = peer.at(file.string());
        int32_t status = -1;
        SdkRef<VastAdList> list = readOurs(file, &status);
        const std::string name = file.filename().string();
        const std::string text = fileText(file);
        if (text.find("<VAST") == std::string::npos) {
            // VAST 1 documents have another root: neither reader takes them.
            EXPECT_EQ(status, ZandrelVastReader::kNotVast) << name;
            EXPECT_EQ(theirs["ads"].size(), 0u) << name;
            continue;
        }
        ASSERT_EQ(status, ZandrelVastReader::kRead) << name;
        ASSERT_EQ(list->allAds().size(), theirs["ads"].size()) << name;
        for (Json::ArrayIndex i = 0; i < theirs["ads"].size(); ++i)
            fields += compareAd(name, *list->allAds()[i], theirs["ads"][i]);
        ++documents;
    }
    EXPECT_EQ(documents, 17);
    EXPECT_GT(fields, 17 * 20);
}

// VAST 4 documents carry ads the peer reads; this reader takes versions 2.0 and 3.0 only and
// answers "unsupported version" without a list.
TEST(VastPeer, VersionFourSamplesAreRefusedAsAnotherVersion) {
    std::vector<fs::path> files;
    for (const char* folder : {"vast4.0", "vast4.1", "vast4.2"})
        for (const fs::path& f : samples(folder)) files.push_back(f);
    const auto peer = peerRead(files);
    ASSERT_EQ(files.size(), 49u);
    for (const fs::path& file : files) {
        EXPECT_GT(peer.at(file.string())["ads"].size(), 0u) << file;
        int32_t status = -1;
        SdkRef<VastAdList> list = readOurs(file, &status);
        EXPECT_EQ(status, ZandrelVastReader::kUnsupportedVersion) << file;
        EXPECT_EQ(list.get(), nullptr) << file;
    }
}

// A VMAP time as this reader keeps it: whole seconds, "start" 0, "end" 100000.
int32_t vmapSeconds(const std::string& text) {
    if (text == "start") return 0;
    if (text == "end") return ZandrelVmapReader::kEndOffset;
    int h = 0, m = 0, sec = 0;
    EXPECT_EQ(std::sscanf(text.c_str(), "%d:%d:%d", &h, &m, &sec), 3) << text;
    return h * 3600 + m * 60 + sec;
}

// Hand-written VMAP documents after the VMAP 1.0 examples (ad tag sources, embedded VAST, a
// non-linear break, a repeating break, break tracking): the linear breaks read here are the
// ones npm vmap reads, in order, with their times, sources and break beacons; the repeats of a
// repeating break follow the document's own breaks.
TEST(VmapPeer, LinearBreaksReadAsThePeerReadsThem) {
    const std::vector<fs::path> files = samples("vmap", testsFolder() / "data");
    ASSERT_EQ(files.size(), 2u);
    const auto peer = peerRead(files, "vmap.mjs");
    int compared = 0;
    for (const fs::path& file : files) {
        ZandrelVmapReader reader(nullptr, nullptr);
        const VmapBreakList ours = reader.read(u(fileText(file)));
        std::vector<Json::Value> linear;
        for (const Json::Value& b : peer.at(file.string())["breaks"]) {
            const std::string type = b["breakType"].asString();
            if (type.substr(0, type.find(',')) == "linear") linear.push_back(b);
        }
        ASSERT_GE(ours.size(), linear.size()) << file;
        Comparison c{file.filename().string()};
        for (size_t i = 0; i < linear.size(); ++i) {
            const VmapAdBreak& mine = *ours[i];
            const Json::Value& theirs = linear[i];
            c.where = file.filename().string() + " break " + theirs["breakId"].asString();
            c.same("timeOffset", mine.timeOffset, vmapSeconds(theirs["timeOffset"].asString()));
            const std::string repeat = theirs["repeatAfter"].asString();
            c.same("repeatAfter", mine.repeatAfter, repeat.empty() ? 0 : vmapSeconds(repeat));
            std::vector<std::string> beacons, expected;
            for (const TrackingUrlRecord& r : mine.trackingBeacons)
                beacons.push_back(std::to_string(r.eventType) + " " + s(r.url));
            for (const Json::Value& e : theirs["tracking"]) {
                const std::string event = e["event"].asString();
                if (event == "breakStart" || event == "breakEnd")
                    expected.push_back(std::to_string(trackingEventType(u(event))) + " " + e["uri"].asString());
            }
            c.same("break tracking", beacons, expected);
            const Json::Value& source = theirs["source"];
            ASSERT_EQ(mine.adSources.size(), 1u) << c.where;
            const VastAdList& list = *mine.adSources[0];
            if (!source["adTagURI"].isNull()) {
                c.same("AdTagURI", s(list.pendingAdTagUri), source["adTagURI"].asString());
                c.same("ads before the fetch", list.allAds().size(), size_t(0));
                continue;
            }
            std::vector<std::string> ids, theirIds;
            for (const SdkRef<VastAd>& ad : list.allAds()) ids.push_back(s(ad->id));
            for (const Json::Value& id : source["vastAds"]) theirIds.push_back(id.asString());
            c.same("embedded ads", ids, theirIds);
            c.same("allowMultipleAds", mine.hasAllowMultipleAds ? s(mine.allowMultipleAds) : "",
                   source["allowMultipleAds"].asString());
            c.same("followRedirects", mine.hasFollowRedirects ? s(mine.followRedirects) : "",
                   source["followRedirects"].asString());
        }
        // What follows the document's breaks are copies of a repeating one.
        for (size_t i = linear.size(); i < ours.size(); ++i) {
            c.same("repeat spacing", ours[i]->timeOffset % 300, 0);
            c.same("repeat source", s(ours[i]->adSources.at(0)->pendingAdTagUri),
                   s(ours[0]->adSources.at(0)->pendingAdTagUri));
        }
        compared += c.fields;
    }
    EXPECT_GT(compared, 30);
}

}  // namespace
}  // namespace mediasdk
