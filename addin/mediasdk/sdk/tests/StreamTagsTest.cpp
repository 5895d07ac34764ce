// The tags a playing stream carries, as the engine thread reports them to a player core: ID3
// tags read into their frames and announced as timed metadata, and the ad markers of
// server-inserted ads that open and close breaks and ads.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedServerAdTracker.h"
#include "mediasdk/sdk/KSDKEventClasses.h"
#include "mediasdk/sdk/KSDKEventQueue.h"
#include "mediasdk/sdk/MediaPlayerCore.h"
#include "mediasdk/sdk/ServerAdTracker.h"
#include "mediasdk/sdk/TagDictionary.h"
#include "mediasdk/sdk/TimedMetadata.h"

using namespace mediasdk;

namespace {

kernel::UTF8String u8(const std::string& s) { return kernel::UTF8String(s.size(), s.data()); }
std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::string syncSafe(size_t n) {
    return {char((n >> 21) & 0x7f), char((n >> 14) & 0x7f), char((n >> 7) & 0x7f), char(n & 0x7f)};
}
std::string bigEndian(size_t n) { return {char(n >> 24), char(n >> 16), char(n >> 8), char(n)}; }
std::string frame(const std::string& id, const std::string& body, int version = 4) {
    return id + (version == 4 ? syncSafe(body.size()) : bigEndian(body.size())) + std::string(2, '\0') + body;
}
std::string tag(const std::string& body, int version = 4, char flags = 0) {
    return std::string("ID3") + char(version) + '\0' + flags + syncSafe(body.size()) + body;
}

TEST(ID3DictionaryTest, ReadsTheFramesOfWellFormedAndDamagedTags) {
    const std::string priv = std::string("org.test\0", 9) + "\x01\x02\xff";
    struct Case {
        const char* what;
        std::string data;
        bool read;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"v2.4 frames, then padding",
         tag(frame("TXXX", "\x03k\0v") + frame("PRIV", priv) + std::string(6, '\0')),
         true,
         {"TXXX", "PRIV"}},
        {"v2.3 sizes are plain big-endian", tag(frame("TIT2", std::string(200, 'a'), 3), 3), true, {"TIT2"}},
        {"a v2.4 extended header is skipped",
         tag(syncSafe(6) + std::string("\x01\x00", 2) + frame("TIT2", "\x03x"), 4, 0x40),
         true,
         {"TIT2"}},
        {"a frame cut by the end keeps the ones before",
         tag(frame("TIT2", "\x03x") + frame("PRIV", priv)).substr(0, 30),
         true,
         {"TIT2"}},
        {"a frame longer than the tag", tag(frame("PRIV", priv)).substr(0, 12) + syncSafe(9999) + "\0\0", true, {}},
        {"not a tag", "ID4\x04\0\0\0\0\0\0", false, {}},
        {"v2.2 is not read", tag(frame("TT2", "x"), 2), false, {}},
        {"a size that is not sync-safe", std::string("ID3\x04\0\0\x80\0\0\0", 10), false, {}},
        {"shorter than a header", "ID3\x04", false, {}},
    };
    for (const Case& c : cases) {
        TagDictionary d;
        EXPECT_EQ(TagDictionary::fromID3Tag(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size(), &d), c.read)
            << c.what;
        std::vector<std::string> names;
        for (size_t i = 0; i < d.count(); ++i) names.push_back(d.entry(i).name);
        EXPECT_EQ(names, c.names) << c.what;
    }
    TagDictionary d;
    const std::string data = tag(frame("TXXX", "\x03k\0v") + frame("PRIV", priv));
    ASSERT_TRUE(TagDictionary::fromID3Tag(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &d));
    EXPECT_EQ(d.entry(1).bytes, bytes(priv));
    std::string type;
    ASSERT_TRUE(d.lookup("_dictionaryType", &type));
    EXPECT_EQ(type, "ID3");
}

// The application's side: the core's owner, which keeps every public event it is given.
class TagsPlayer final : public KSDKCounted<KSDKWithUserData<KSDKEventTargetInterface>> {
public:
    TagsPlayer() {
        m_queue = new KSDKEventQueue;
        m_queue->addRef();
        m_dispatcher = new KSDKEventDispatcher(m_queue);
        m_dispatcher->addRef();
        m_core = new MediaPlayerCore(m_dispatcher);
        m_core->addRef();
        m_core->setOwner(this);
        m_dispatcher->addEventListener(
            new KSDKMemberListener<TagsPlayer>(kAllEventWildcard, this, &TagsPlayer::onEvent));
    }
    ~TagsPlayer() override {
        m_core->release();
        m_dispatcher->release();
        m_queue->release();
    }
    int32_t queryInterface(int32_t id, void** out) override { return answerFull(id, out, id == 4323); }
    int32_t interfaceId() const override { return 4323; }
    int32_t getEventDispatcher(KSDKEventDispatcher** out) override {
        m_dispatcher->addRef();
        *out = m_dispatcher;
        return kSDKSuccess;
    }
    MediaPlayerCore* core() { return m_core; }

    // Reports each dictionary from an engine thread, as the playback path does, then delivers.
    void report(const std::vector<std::pair<TagDictionary, int64_t>>& tags) {
        std::thread engine([&] {
            for (const auto& [d, ns] : tags) m_core->mainListener()->onTimedMetadata(d, ns);
        });
        engine.join();
        while (m_queue->pendingCount() > 0) m_queue->flush();
    }
    // Drops what the core holds of the player (its queued events) before the player goes.
    void finish() {
        m_core->releasePlayer();
        m_queue->clear();
    }

    std::vector<SdkRef<KSDKEvent>> events;

private:
    void onEvent(KSDKEvent* e) {
        if (e->type() <= kLastEvent) events.push_back(holdReference(e));
    }
    KSDKEventQueue* m_queue;
    KSDKEventDispatcher* m_dispatcher;
    MediaPlayerCore* m_core;
};

class StreamTagsTest : public ::testing::Test {
protected:
    void SetUp() override {
        player = new TagsPlayer;
        player->addRef();
        player->core()->setServerAdTracker(&tracker);
    }
    void TearDown() override {
        player->core()->setServerAdTracker(nullptr);
        player->finish();
        player->events.clear();  // they hold the player
        player->release();
    }
    std::vector<TimedMetadata*> cues() {
        std::vector<TimedMetadata*> out;
        for (const auto& e : player->events) {
            if (e->type() != kTimedMetadataAvailable) continue;
            auto* event = dynamic_cast<TimedMetadataEvent*>(e.get());
            out.push_back(event ? dynamic_cast<TimedMetadata*>(event->payload.get()) : nullptr);
        }
        return out;
    }
    static TagDictionary id3(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& frames) {
        TagDictionary d;
        d.setAttribute("_dictionaryType", "ID3");
        for (const auto& [name, b] : frames) d.add(name, b);
        return d;
    }
    static TagDictionary marker(const std::string& type, const std::string& id) {
        TagDictionary d;
        d.setAttribute("TYPE", type);
        d.setAttribute("ID", id);
        return d;
    }
    // The ad events, as "breakStarted", "adStarted ad-1", ...
    std::vector<std::string> adEvents() {
        std::vector<std::string> out;
        for (const auto& e : player->events) {
            const auto* ad = dynamic_cast<AdPlaybackEvent*>(e.get());
            const std::string id = ad && ad->ad ? std::string(" ") + ad->ad->id().c_str() : "";
            if (e->type() == kAdBreakStarted) out.push_back("breakStarted");
            if (e->type() == kAdStarted) out.push_back("adStarted" + id);
            if (e->type() == kAdCompleted) out.push_back("adCompleted" + id);
            if (e->type() == kAdBreakCompleted) out.push_back("breakCompleted");
        }
        return out;
    }

    ScriptedServerAdTracker tracker;
    TagsPlayer* player = nullptr;
};

TEST_F(StreamTagsTest, AnID3TagBecomesTimedMetadataWithItsFramesBytes) {
    const std::vector<uint8_t> priv = {'o', 'r', 'g', 0, 0x00, 0x7f, 0x80, 0xff};
    const std::vector<uint8_t> huge(131072, 0x55);
    player->report({{id3({{"PRIV", priv}, {"ID", bytes("abc")}, {"APIC", huge}}), 2'500'999'999}});
    const std::vector<TimedMetadata*> seen = cues();
    ASSERT_EQ(seen.size(), 1u);
    TimedMetadata* cue = seen[0];
    ASSERT_NE(cue, nullptr);
    EXPECT_EQ(cue->type, TimedMetadata::kId3);
    EXPECT_STREQ(cue->id.c_str(), "abc");
    EXPECT_STREQ(cue->name.c_str(), "ID3");
    EXPECT_EQ(cue->time, 2500.0) << "whole milliseconds, truncated";
    ASSERT_NE(cue->metadata, nullptr);
    KSDKByteArray* value = nullptr;
    ASSERT_EQ(cue->metadata->getByteArray(u8("PRIV"), &value), kSDKSuccess);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(&(*value)[0], &(*value)[0] + value->count()), priv);
    value->release();
    ASSERT_EQ(cue->metadata->getByteArray(u8("APIC"), &value), kSDKSuccess);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->count(), 0u) << "a value as large as an array refuses is kept empty";
    value->release();
}

TEST_F(StreamTagsTest, ATagWithoutAnIdIsNamedByTheHashOfItsTime) {
    const auto hashed = [](const char* text) {
        char decimal[16];
        std::snprintf(decimal, sizeof decimal, "%u", kernel::UTF8String::fromCString(text).hash());
        return std::string(decimal);
    };
    const std::vector<uint8_t> b = {1, 2, 3};
    player->report({{id3({{"PRIV", b}}), 5'000'000},
                    {id3({{"PRIV", b}}), 5'400'000},
                    {id3({{"PRIV", b}}), 1'234'567'000'000},
                    {id3({{"PRIV", b}}), 1'234'568'000'000},
                    {id3({}), 6'000'000}});
    const std::vector<TimedMetadata*> seen = cues();
    ASSERT_EQ(seen.size(), 4u) << "a tag without frames announces nothing";
    EXPECT_EQ(std::string(seen[0]->id.c_str()), hashed("ID35"));
    EXPECT_EQ(std::string(seen[1]->id.c_str()), hashed("ID35")) << "the same millisecond, the same id";
    // Six significant digits: nearby times from a million milliseconds on share an id.
    EXPECT_EQ(std::string(seen[2]->id.c_str()), hashed("ID31.23457e+06"));
    EXPECT_EQ(std::string(seen[3]->id.c_str()), hashed("ID31.23457e+06"));
}

TEST_F(StreamTagsTest, AdMarkersOpenAndCloseBreaksAndAdsInOrder) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> markers;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"a break of two ads",
         {{"PodBegin", "break-1"}, {"AdBegin", "ad-1"}, {"AdBegin", "ad-2"}, {"PodEnd", "break-1"}},
         {"breakStarted", "adStarted ad-1", "adCompleted ad-1", "adStarted ad-2", "adCompleted ad-2",
          "breakCompleted"}},
        {"an ad ended by its own marker",
         {{"PrerollPodBegin", "break-1"}, {"AdBegin", "ad-1"}, {"AdEnd", "ad-1"}, {"PrerollPodEnd", "break-1"}},
         {"breakStarted", "adStarted ad-1", "adCompleted ad-1", "breakCompleted"}},
        {"an ad without an open break", {{"AdBegin", "ad-1"}, {"AdEnd", "ad-1"}, {"PodEnd", "break-1"}}, {}},
        {"a break the tracker does not know",
         {{"PodBegin", "break-9"}, {"AdBegin", "ad-1"}, {"PodEnd", "break-9"}},
         {}},
        {"another marker type", {{"Other", "break-1"}, {"AdBegin", "ad-1"}}, {}},
        {"an ad the tracker does not know",
         {{"PodBegin", "break-1"}, {"AdBegin", "ad-9"}, {"PodEnd", "break-1"}},
         {"breakStarted", "breakCompleted"}},
    };
    for (const Case& c : cases) {
        player->events.clear();
        std::vector<std::pair<TagDictionary, int64_t>> tags;
        int64_t ns = 1'000'000'000;
        for (const auto& [type, id] : c.markers) tags.emplace_back(marker(type, id), ns += 1'000'000'000);
        player->report(tags);
        EXPECT_EQ(adEvents(), c.events) << c.what;
    }
    // The tracker heard the same story, and each known marker's media time.
    EXPECT_EQ(tracker.calls.front(), "breakStarted");
    EXPECT_EQ(tracker.markerTimes.front(), 2000.0);
}

}  // namespace
