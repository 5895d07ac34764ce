#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedAdvertising.h"
#include "mediasdk/sdk/AdManager.h"
#include "mediasdk/sdk/DefaultContentFactory.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/KSDKEventClasses.h"
#include "mediasdk/sdk/KSDKEventQueue.h"
#include "mediasdk/sdk/MediaPlayerCore.h"
#include "mediasdk/sdk/MediaPlayerItem.h"
#include "mediasdk/sdk/StringTable.h"

using namespace mediasdk;
using S = MediaPlayerStatus;

namespace {

kernel::UTF8String u8(const char* s) { return kernel::UTF8String::fromCString(s); }
std::string str(const kernel::UTF8String& s) { return s.isNull() ? std::string("<null>") : std::string(s.c_str()); }

// What the application sees of one event.
struct Seen {
    int32_t type = 0;
    int32_t status = -1;  // STATUS_CHANGED
    int32_t code = -1;    // OPERATION_FAILED
    SdkRef<MetadataInterface> metadata;
};

// A player as the application holds it: the owner of a core, target of the core's events, and a
// recorder of every public event it gets.
class Player final : public KSDKCounted<KSDKWithUserData<KSDKEventTargetInterface>> {
public:
    explicit Player(bool withQueue) {
        if (withQueue) {
            m_queue = new KSDKEventQueue;
            m_queue->addRef();
        }
        m_dispatcher = new KSDKEventDispatcher(m_queue);
        m_dispatcher->addRef();
        m_core = new MediaPlayerCore(m_dispatcher);
        m_core->addRef();
        m_core->setOwner(this);
        m_dispatcher->addEventListener(new KSDKMemberListener<Player>(kAllEventWildcard, this, &Player::onEvent));
    }
    ~Player() override {
        m_core->release();
        m_dispatcher->release();
        if (m_queue) m_queue->release();
    }

    int32_t queryInterface(int32_t id, void** out) override {
        if (id == kIdMediaPlayer) return answerQuery(out, true, &m_statusFace);
        return answerFull(id, out, id == 4321);
    }
    int32_t interfaceId() const override { return 4321; }
    int32_t getEventDispatcher(KSDKEventDispatcher** out) override {
        m_dispatcher->addRef();
        *out = m_dispatcher;
        return kSDKSuccess;
    }

    MediaPlayerCore* core() { return m_core; }
    KSDKEventQueue* queue() { return m_queue; }

    // Delivers what is queued, and what the core posts to the application while handling its own
    // events, and hands back the public events seen since the last call.
    std::vector<Seen> flush() {
        for (int round = 0; round < 8 && m_queue->pendingCount() > 0; ++round) m_queue->flush();
        std::vector<Seen> out;
        out.swap(m_seen);
        return out;
    }
    std::vector<int32_t> flushTypes() {
        std::vector<int32_t> types;
        for (const Seen& s : flush()) types.push_back(s.type);
        return types;
    }
    int32_t ticks() const { return m_ticks; }

    // Walks the status machine's main road up to s (from IDLE).
    void driveTo(S s) {
        const S road[] = {S::INITIALIZING, S::INITIALIZED, S::PREPARING, S::PREPARED, S::PLAYING, S::COMPLETED};
        for (S step : road) {
            if (m_core->status() == s) break;
            ASSERT_EQ(m_core->setStatus(step, nullptr), kSDKSuccess) << mediaPlayerStatusName(step);
        }
        if (s == S::ERROR || s == S::RELEASED || s == S::SUSPENDED || s == S::PAUSED || s == S::SEEKING)
            ASSERT_EQ(m_core->setStatus(s, nullptr), kSDKSuccess);
        ASSERT_EQ(m_core->status(), s);
        flush();
    }

private:
    void onEvent(KSDKEvent* e) {
        if (e->type() == kCoreTimeTick) ++m_ticks;
        if (e->type() == kCorePeriodChanged) ++periodChanges;
        if (e->type() > kLastEvent) return;  // the core's own events
        Seen s;
        s.type = e->type();
        if (auto* c = dynamic_cast<MediaPlayerStatusChangeEvent*>(e)) {
            s.status = c->status;
            s.metadata = c->metadata;
        }
        if (auto* n = dynamic_cast<NotificationEvent*>(e)) {
            auto* notification = static_cast<Notification*>(n->payload.get());
            s.code = notification->code;
            EXPECT_EQ(notification->type, NotificationType::WARNING);
            s.metadata = notification->metadata;
        }
        if (auto* l = dynamic_cast<LoadInformationEvent*>(e)) lastLoadInformation = l->information;
        if (auto* pe = dynamic_cast<ProfileEvent*>(e))
            profiles.push_back({pe->profileIndex, pe->time, str(pe->description), pe->value});
        m_seen.push_back(s);
    }

public:
    LoadInformation lastLoadInformation;
    struct ProfileSeen {
        int32_t index;
        double time;
        std::string description;
        int32_t value;
    };
    std::vector<ProfileSeen> profiles;
    int periodChanges = 0;

private:
    struct StatusFace final : MediaPlayerStatusSource {
        explicit StatusFace(Player* p) : player(p) {}
        uint32_t addRef() override { return 1; }
        uint32_t release() override { return 1; }
        int32_t status() override { return int32_t(player->m_core->status()); }
        Player* player;
    };

    KSDKEventQueue* m_queue = nullptr;
    KSDKEventDispatcher* m_dispatcher = nullptr;
    MediaPlayerCore* m_core = nullptr;
    StatusFace m_statusFace{this};
    std::vector<Seen> m_seen;
    std::atomic<int32_t> m_ticks{0};
};

// Holds a player and, when done, releases its core and empties its queue (queued events hold the
// player).
class PlayerRef {
public:
    explicit PlayerRef(bool withQueue = true) : m_player(new Player(withQueue)) { m_player->addRef(); }
    ~PlayerRef() {
        m_player->core()->releasePlayer();
        if (m_player->queue()) m_player->queue()->clear();
        m_player->release();
    }
    PlayerRef(const PlayerRef&) = delete;
    PlayerRef& operator=(const PlayerRef&) = delete;
    Player* operator->() const { return m_player; }

private:
    Player* m_player;
};

}  // namespace

TEST(MediaPlayerStatusMachine, AllowsTheLifecycleAndRefusesTheRest) {
    struct Case {
        S from, to;
        bool allowed;
    };
    const Case cases[] = {
        // The main road and its way back.
        {S::IDLE, S::INITIALIZING, true},
        {S::INITIALIZING, S::INITIALIZED, true},
        {S::INITIALIZED, S::PREPARING, true},
        {S::PREPARING, S::PREPARED, true},
        {S::PREPARED, S::PLAYING, true},
        {S::PLAYING, S::PAUSED, true},
        {S::PAUSED, S::PLAYING, true},
        {S::PLAYING, S::COMPLETED, true},
        {S::COMPLETED, S::PLAYING, true},
        // Seeking from PREPARED..COMPLETED and back to where the seek began.
        {S::PREPARED, S::SEEKING, true},
        {S::COMPLETED, S::SEEKING, true},
        {S::SEEKING, S::PAUSED, true},
        {S::SEEKING, S::PREPARED, true},
        {S::INITIALIZED, S::SEEKING, false},
        {S::SEEKING, S::INITIALIZED, false},
        // A loader's item being taken over goes one step back.
        {S::INITIALIZED, S::INITIALIZING, true},
        {S::PAUSED, S::PREPARING, true},
        {S::PLAYING, S::PREPARING, false},
        // Skipping steps.
        {S::IDLE, S::PREPARED, false},
        {S::IDLE, S::PLAYING, false},
        {S::INITIALIZING, S::PLAYING, false},
        {S::PREPARING, S::PLAYING, false},
        {S::PREPARED, S::INITIALIZED, false},
        {S::IDLE, S::COMPLETED, false},
        // Errors, reset and release.
        {S::PLAYING, S::ERROR, true},
        {S::IDLE, S::ERROR, true},
        {S::ERROR, S::IDLE, true},
        {S::ERROR, S::PLAYING, false},
        {S::ERROR, S::SUSPENDED, false},
        {S::PAUSED, S::RELEASED, true},
        {S::ERROR, S::RELEASED, true},
        {S::RELEASED, S::IDLE, false},
        {S::RELEASED, S::ERROR, false},
        {S::RELEASED, S::RELEASED, true},
        // Suspend and restore (a playing player comes back paused).
        {S::PLAYING, S::SUSPENDED, true},
        {S::SUSPENDED, S::PAUSED, true},
        {S::SUSPENDED, S::PLAYING, false},
        {S::SUSPENDED, S::SEEKING, false},
        {S::SUSPENDED, S::PREPARED, true},
        // Out of range.
        {S(12), S::IDLE, false},
        {S::IDLE, S(-1), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isAllowedStatusChange(c.from, c.to), c.allowed)
            << mediaPlayerStatusName(c.from) << " -> " << mediaPlayerStatusName(c.to);
    }
}

TEST(MediaPlayerCore, StatusChangesReachTheApplicationInOrderThroughTheQueue) {
    PlayerRef p;
    MediaPlayerCore* core = p->core();
    EXPECT_EQ(core->setStatus(S::INITIALIZING, nullptr), kSDKSuccess);
    EXPECT_EQ(core->setStatus(S::INITIALIZING, nullptr), kSDKSuccess);  // stays: nothing posted
    EXPECT_EQ(core->setStatus(S::PLAYING, nullptr), kSDKIllegalState);  // refused: nothing posted
    EXPECT_EQ(core->status(), S::INITIALIZING);
    EXPECT_EQ(core->setStatus(S::INITIALIZED, nullptr), kSDKSuccess);
    // Nothing reaches the application before the flush.
    EXPECT_EQ(p->queue()->pendingCount(), 2u);
    auto statuses = [&] {
        std::vector<int32_t> out;
        for (const Seen& s : p->flush()) {
            EXPECT_EQ(s.type, kStatusChanged);
            EXPECT_EQ(s.metadata.get(), nullptr);
            out.push_back(s.status);
        }
        return out;
    };
    EXPECT_EQ(statuses(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(core->reset(), kSDKSuccess);
    EXPECT_EQ(statuses(), (std::vector<int32_t>{0}));
    EXPECT_EQ(core->reset(), kSDKSuccess);  // IDLE is announced again
    EXPECT_EQ(statuses(), (std::vector<int32_t>{0}));

    // A reset drops what the player had queued for the application and announces IDLE alone.
    ASSERT_EQ(core->setStatus(S::INITIALIZING, nullptr), kSDKSuccess);
    core->mainListener()->onSizeAvailable(640, 480);
    EXPECT_EQ(core->reset(), kSDKSuccess);
    EXPECT_EQ(statuses(), (std::vector<int32_t>{0}));
}

TEST(MediaPlayerCore, ResetReleaseAndCurrentTimeFollowTheStatus) {
    PlayerRef p;
    MediaPlayerCore* core = p->core();
    p->driveTo(S::PLAYING);
    core->setStartPosition(1500.0);
    EXPECT_EQ(core->currentTime(), 1500.0);

    ASSERT_EQ(core->setStatus(S::SUSPENDED, nullptr), kSDKSuccess);
    EXPECT_EQ(core->reset(), kSDKIllegalState);
    EXPECT_EQ(core->status(), S::SUSPENDED);
    ASSERT_EQ(core->setStatus(S::PAUSED, nullptr), kSDKSuccess);
    EXPECT_EQ(core->reset(), kSDKSuccess);
    EXPECT_EQ(core->currentTime(), 0.0);  // the start point went with the reset

    p->driveTo(S::ERROR);
    EXPECT_EQ(core->currentTime(), -32767.0);
    EXPECT_EQ(core->releasePlayer(), kSDKSuccess);
    EXPECT_EQ(core->status(), S::RELEASED);
    EXPECT_EQ(core->releasePlayer(), kSDKSuccess);
    EXPECT_EQ(core->reset(), kSDKIllegalState);
    EXPECT_EQ(core->currentTime(), -32767.0);
    // The RELEASED announcement itself still reaches the application.
    std::vector<Seen> seen = p->flush();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].status, int32_t(S::RELEASED));

    // A dispatcher without a queue fails the thread check.
    PlayerRef unbound(false);
    EXPECT_EQ(unbound->core()->currentTime(), 17.0);
    EXPECT_EQ(unbound->core()->reset(), kSDKAccessFromDifferentThreadError);
}

TEST(MediaPlayerCore, EngineStatesBecomeBufferingAndPlayStartEvents) {
    PlayerRef p;
    MediaPlayerCore* core = p->core();
    core->registerHandlers();
    KSDKMediaListener* engine = core->mainListener();
    p->driveTo(S::PLAYING);

    engine->onPlaybackState(2);
    engine->onPlaybackState(3);
    engine->onPlaybackState(3);  // the same state twice in a row changes nothing
    EXPECT_EQ(p->flushTypes(), (std::vector<int32_t>{kBufferingBegin, kBufferingEnd, kPlayStart}));
    EXPECT_TRUE(core->isTimerRunning());

    // While COMPLETED, buffering is not announced, and playing again leaves COMPLETED.
    ASSERT_EQ(core->setStatus(S::COMPLETED, nullptr), kSDKSuccess);
    p->flush();
    engine->onPlaybackState(2);
    engine->onPlaybackState(3);
    std::vector<Seen> seen = p->flush();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].type, kPlayStart);
    EXPECT_EQ(seen[1].type, kStatusChanged);
    EXPECT_EQ(seen[1].status, int32_t(S::PLAYING));

    // Buffer notifications: kind 1 while playing begins buffering, kind 3 ends it and plays on.
    engine->onBufferNotification(1);
    p->flush();
    EXPECT_TRUE(core->isBuffering());
    engine->onBufferNotification(3);
    EXPECT_EQ(p->flushTypes(), (std::vector<int32_t>{kBufferingEnd, kPlayStart}));
    EXPECT_FALSE(core->isBuffering());

    // A requested buffer preparation that completes in PREPARED reports BUFFER_PREPARED.
    ASSERT_EQ(core->reset(), kSDKSuccess);
    core->registerHandlers();
    p->driveTo(S::PREPARED);
    core->setBufferPrepareRequested(true);
    engine->onBufferNotification(3);
    EXPECT_EQ(p->flushTypes(), (std::vector<int32_t>{kBufferPrepared}));

    // After a reset no handler runs: engine reports only reach the queue.
    ASSERT_EQ(core->reset(), kSDKSuccess);
    EXPECT_FALSE(core->isTimerRunning());
    p->flush();
    engine->onPlaybackState(2);
    EXPECT_TRUE(p->flushTypes().empty());
}

TEST(MediaPlayerCore, SeekResultsAndTheEndOfContentMoveTheStatus) {
    struct Case {
        const char* name;
        S before;  // where the seek began
        int32_t result;
        S after;
        std::vector<int32_t> events;  // public events after the seek result
    };
    const Case cases[] = {
        {"from playing", S::PLAYING, 0, S::PLAYING, {kStatusChanged, kSeekEnd}},
        {"from paused", S::PAUSED, 0, S::PAUSED, {kStatusChanged, kSeekEnd}},
        // A seek out of the end of content plays on.
        {"from completed", S::COMPLETED, 0, S::PLAYING, {kStatusChanged, kSeekEnd}},
        // A failed seek goes back first, then reports: a recoverable result is a warning...
        {"bad seek time", S::PLAYING, 25, S::PLAYING, {kStatusChanged, kOperationFailed}},
        // ... and another one an error.
        {"seek failed", S::PAUSED, 30, S::ERROR, {kStatusChanged, kStatusChanged}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerRef p;
        MediaPlayerCore* core = p->core();
        core->registerHandlers();
        p->driveTo(c.before);
        ASSERT_EQ(core->setStatus(S::SEEKING, nullptr), kSDKSuccess);
        p->flush();
        core->mainListener()->onSeekResult(c.result);
        std::vector<Seen> seen = p->flush();
        EXPECT_EQ(core->status(), c.after);
        std::vector<int32_t> types;
        for (const Seen& s : seen) types.push_back(s.type);
        EXPECT_EQ(types, c.events);
        if (c.result == 30) {
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_EQ(seen[1].status, int32_t(S::ERROR));
            EXPECT_EQ(str(seen[1].metadata->getValue(u8("ERROR"))), "Seeking operation has failed.");
            EXPECT_EQ(str(seen[1].metadata->getValue(u8("NATIVE_ERROR_CODE"))), "30");
            EXPECT_EQ(str(seen[1].metadata->getValue(u8("DESIRED_SEEK_PERIOD"))), "-1");
        }
    }

    // The engine's end of content completes the player and stops the time updates.
    PlayerRef p;
    MediaPlayerCore* core = p->core();
    core->registerHandlers();
    p->driveTo(S::PLAYING);
    core->mainListener()->onPlaybackState(3);
    p->flush();
    ASSERT_TRUE(core->isTimerRunning());
    core->mainListener()->onPlaybackState(5);
    std::vector<Seen> seen = p->flush();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].status, int32_t(S::COMPLETED));
    EXPECT_FALSE(core->isTimerRunning());
}

TEST(MediaPlayerCore, ListenerReportsBecomeEventsOrNothing) {
    PlayerRef p;
    MediaPlayerCore* core = p->core();
    p->driveTo(S::PLAYING);
    KSDKMediaListener* engine = core->mainListener();
    engine->onSizeAvailable(0, 480);
    engine->onSizeAvailable(640, 0);
    engine->onSizeAvailable(640, 480);
    std::vector<Seen> seen = p->flush();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, kSizeAvailable);

    // A rendition switch without a description says "MBR changed"; a new period is told to the core.
    Profile profile;
    profile.bitRate = 800000;
    profile.width = 640;
    profile.height = 360;
    engine->onProfileChange(4000000000, false, profile, 7, nullptr, 1);
    engine->onProfileChange(5000000000, false, profile, 8, "switched up", 1);
    engine->onProfileChange(6000000000, true, profile, 9, nullptr, 1);  // no profile event asked
    EXPECT_EQ(core->currentPeriodIndex(), 1);
    EXPECT_EQ(core->currentBitRate(), 800000u);
    seen = p->flush();
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_EQ(p->profiles.size(), 2u);
    EXPECT_EQ(p->profiles[0].description, "MBR changed");
    EXPECT_EQ(p->profiles[0].time, 4000.0);
    EXPECT_EQ(p->profiles[0].value, 7);
    EXPECT_EQ(p->profiles[0].index, -1);
    EXPECT_EQ(p->profiles[1].description, "switched up");
    EXPECT_EQ(p->periodChanges, 1);

    // The background listener ignores every error.
    core->backgroundListener()->onNotification(33, nullptr, true);
    core->backgroundListener()->onErrorCode(33, true);
    core->backgroundListener()->onLoadComplete(5, nullptr);
    EXPECT_TRUE(p->flush().empty());
    EXPECT_EQ(core->status(), S::PLAYING);

    // A failed load is an error.
    engine->onLoadComplete(33, nullptr);
    seen = p->flush();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].status, int32_t(S::ERROR));
}

TEST(MediaPlayerCore, EngineErrorsAndWarningsBecomeNotifications) {
    struct Case {
        const char* name;
        int32_t code;
        const char* description;
        bool isError;
        int32_t eventType;  // 0: nothing posted
        int32_t sdkCode;    // OPERATION_FAILED's code, or -1
        S status;           // status afterwards (the player plays before)
        std::vector<std::pair<const char*, const char*>> keys;
    };
    const Case cases[] = {
        {"fatal network error",
         33,
         "server gone",
         true,
         kStatusChanged,
         -1,
         S::ERROR,
         {{"NATIVE_ERROR", "Native error received."},
          {"NATIVE_ERROR_CODE", "33"},
          {"KSDK_ERROR_CODE", "13"},
          {"DESCRIPTION", "server gone"}}},
        {"fatal error without description",
         31,
         nullptr,
         true,
         kStatusChanged,
         -1,
         S::ERROR,
         {{"KSDK_ERROR_CODE", "11"}, {"DESCRIPTION", "<null>"}}},
        {"recoverable parse error",
         12,
         nullptr,
         true,
         kOperationFailed,
         200,
         S::PLAYING,
         {{"WARNING", "A recoverable error has occured."}, {"NATIVE_ERROR_CODE", "12"}}},
        {"missing segment", 5, "url::=http://h/seg7.ts,periodIndex::=0", true, kOperationFailed, 200, S::PLAYING, {}},
        {"missing rendition", 5, "rendition url::=http://h/seg7.ts", true, kStatusChanged, -1, S::ERROR, {}},
        {"audio-only start", 84, nullptr, true, 0, -1, S::PLAYING, {}},
        {"audio-only end", 85, nullptr, true, 0, -1, S::PLAYING, {}},
        {"live hold", 54, nullptr, false, 0, -1, S::PLAYING, {}},
        {"skipped segment",
         64,
         nullptr,
         false,
         kOperationFailed,
         200,
         S::PLAYING,
         {{"CONTENT_ERROR", "An error has occurred while downloading a fragment."},
          {"DOWNLOAD_ERROR", "An error has occurred while attempting to download data."},
          {"WARNING", "A recoverable error has occured."}}},
        {"generic warning",
         78,
         "read",
         false,
         kOperationFailed,
         12,
         S::PLAYING,
         {{"WARNING", "Generic warning received."}, {"NATIVE_ERROR_CODE", "78"}, {"DESCRIPTION", "read"}}},
        {"success warning", 1, nullptr, false, kOperationFailed, 0, S::PLAYING, {{"KSDK_ERROR_CODE", "0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerRef p;
        p->driveTo(S::PLAYING);
        p->core()->mainListener()->onNotification(c.code, c.description, c.isError);
        EXPECT_EQ(p->core()->status(), c.status);
        std::vector<Seen> seen = p->flush();
        if (c.eventType == 0) {
            EXPECT_TRUE(seen.empty());
            continue;
        }
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].type, c.eventType);
        if (c.eventType == kStatusChanged) EXPECT_EQ(seen[0].status, int32_t(S::ERROR));
        if (c.eventType == kOperationFailed) EXPECT_EQ(seen[0].code, c.sdkCode);
        ASSERT_NE(seen[0].metadata.get(), nullptr);
        for (const auto& [key, value] : c.keys) EXPECT_EQ(str(seen[0].metadata->getValue(u8(key))), value) << key;
    }
}

TEST(MediaPlayerCore, DownloadFailuresCarryWhatFailed) {
    // A fatal network error on a manifest nests the download's details.
    {
        PlayerRef p;
        p->driveTo(S::PLAYING);
        p->core()->mainListener()->onNotification(33, "url::=http://h/master.m3u8,periodIndex::=2", true);
        std::vector<Seen> seen = p->flush();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].status, int32_t(S::ERROR));
        MetadataInterface* m = seen[0].metadata.get();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(str(m->getValue(u8("KSDK_ERROR_CODE"))), "13");
        EXPECT_EQ(str(m->getValue(u8("NATIVE_ERROR_CODE"))), "33");
        MetadataInterface* inner = nullptr;
        ASSERT_EQ(m->getMetadata(u8("INNER_NOTIFICATION"), &inner), kSDKSuccess);
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(str(inner->getValue(u8("MANIFEST_ERROR"))), "An error has occurred while downloading a manifest.");
        EXPECT_EQ(str(inner->getValue(u8("URL"))), "http://h/master.m3u8");
        EXPECT_FALSE(inner->containsKey(u8("CONTENT_ERROR")));
        inner->release();
    }
    // A skipped fragment is a recoverable warning naming its URL.
    {
        PlayerRef p;
        p->driveTo(S::PLAYING);
        p->core()->mainListener()->onNotification(64, "url::=http://h/s9.ts,sizeBytes::=0,downloadTime(ms)::=3", false);
        std::vector<Seen> seen = p->flush();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].code, 200);
        EXPECT_EQ(str(seen[0].metadata->getValue(u8("URL"))), "http://h/s9.ts");
        EXPECT_TRUE(seen[0].metadata->containsKey(u8("CONTENT_ERROR")));
    }
    // An audio track that fails is a warning with code 16, as an error or a warning; the player plays on.
    for (bool isError : {true, false}) {
        PlayerRef p;
        p->driveTo(S::PLAYING);
        p->core()->mainListener()->onNotification(
            5, "url::=http://h/a.aac,sizeBytes::=0,trackType::=AUDIO,trackName::=fr,trackIndex::=1", isError);
        EXPECT_EQ(p->core()->status(), S::PLAYING);
        std::vector<Seen> seen = p->flush();
        ASSERT_EQ(seen.size(), 1u) << isError;
        EXPECT_EQ(seen[0].type, kOperationFailed);
        EXPECT_EQ(seen[0].code, 16);
        EXPECT_EQ(str(seen[0].metadata->getValue(u8("ERROR"))), "Audio track error.");
        EXPECT_EQ(str(seen[0].metadata->getValue(u8("KSDK_ERROR_CODE"))), "16");
    }
}

TEST(MediaPlayerCore, DescriptionsBecomeLoadInformation) {
    struct Case {
        const char* description;
        bool parses;
        LoadInformationType type;
        const char* url;
        int32_t periodIndex, size;
        double mediaDuration, downloadDuration;
        const char* trackType;
        const char* trackName;
        int32_t trackIndex;
    };
    using T = LoadInformationType;
    const Case cases[] = {
        {"url::=http://h/s1.ts,periodIndex::=3,sizeBytes::=1024,mediaDuration(ms)::=2000.5,downloadTime(ms)::=40", true,
         T::FRAGMENT, "http://h/s1.ts", 3, 1024, 2000.5, 40.0, "", "", 0},
        {"url::=http://h/a.aac,trackType::=AUDIO,trackName::=en,trackIndex::=2", true, T::TRACK, "http://h/a.aac", 0, 0,
         0.0, 0.0, "AUDIO", "en", 2},
        {"url::=http://h/m.m3u8", true, T::MANIFEST, "http://h/m.m3u8", -1, 0, 0.0, 0.0, "", "", 0},
        {"rendition url::=http://h/r.m3u8,periodIndex::=1", true, T::MANIFEST, "http://h/r.m3u8", 1, 0, 0.0, 0.0, "",
         "", 0},
        // A comma inside a value stays in it; a piece without "::=" continues the value before it.
        {"url::=http://h/q?a=1,b=2,sizeBytes::=7", true, T::FRAGMENT, "http://h/q?a=1,b=2", 0, 7, 0.0, 0.0, "", "", 0},
        // A text without a pair is a bare URL.
        {"http://h/plain.m3u8", true, T::MANIFEST, "http://h/plain.m3u8", -1, 0, 0.0, 0.0, "", "", 0},
        // A value ends at a second "::=".
        {"url::=http://h/x::=y", true, T::MANIFEST, "http://h/x", -1, 0, 0.0, 0.0, "", "", 0},
        {"sizeBytes::=10,periodIndex::=0", false, T::FRAGMENT, "", 0, 0, 0.0, 0.0, "", "", 0},
        {"", false, T::FRAGMENT, "", 0, 0, 0.0, 0.0, "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        LoadInformation li;
        ASSERT_EQ(parseLoadDescription(u8(c.description), &li), c.parses);
        if (!c.parses) continue;
        EXPECT_EQ(li.type, c.type);
        EXPECT_EQ(str(li.url), c.url);
        EXPECT_EQ(li.periodIndex, c.periodIndex);
        EXPECT_EQ(li.size, c.size);
        EXPECT_DOUBLE_EQ(li.mediaDuration, c.mediaDuration);
        EXPECT_DOUBLE_EQ(li.downloadDuration, c.downloadDuration);
        EXPECT_EQ(str(li.trackType), c.trackType);
        EXPECT_EQ(str(li.trackName), c.trackName);
        EXPECT_EQ(li.trackIndex, c.trackIndex);
    }

    // Only a description with a URL is announced.
    PlayerRef p;
    p->driveTo(S::PLAYING);
    p->core()->mainListener()->onLoadInformation("sizeBytes::=10");
    p->core()->mainListener()->onLoadInformation(nullptr);
    p->core()->mainListener()->onLoadInformation("url::=http://h/s2.ts,sizeBytes::=5");
    std::vector<Seen> seen = p->flush();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, kLoadInformationAvailable);
    EXPECT_EQ(p->lastLoadInformation.size, 5);
    EXPECT_EQ(str(p->lastLoadInformation.url), "http://h/s2.ts");
}

TEST(MediaPlayerCore, EngineResultsMapToSdkCodes) {
    const std::pair<int32_t, int32_t> table[] = {{0, 0},   {1, 0},   {5, 12},  {78, 12}, {80, 12}, {16, 6},
                                                 {19, 6},  {18, 1},  {24, 10}, {25, 15}, {30, 8},  {31, 11},
                                                 {32, 13}, {33, 13}, {44, 13}, {2, 14},  {-1, 14}, {999, 14}};
    for (const auto& [engine, sdk] : table) EXPECT_EQ(sdkCodeForEngineResult(engine), sdk) << engine;
}

TEST(MediaPlayerCore, RecoverableFailuresAreToldApart) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> entries;
        bool recoverable;
    };
    const Case cases[] = {
        {{{"MANIFEST_ERROR", "x"}}, true},
        {{{"CONTENT_ERROR", "x"}, {"NATIVE_ERROR_CODE", "33"}}, true},
        {{{"NATIVE_ERROR_CODE", "39"}}, true},
        {{{"NATIVE_ERROR_CODE", "25"}}, true},
        {{{"NATIVE_ERROR_CODE", "33"}}, false},
        {{{"NATIVE_ERROR_CODE", ""}}, false},
        {{{"NATIVE_ERROR_CODE", "abc"}}, false},
        {{}, false},
        {{{"NATIVE_ERROR_CODE", "5"}}, false},
        {{{"NATIVE_ERROR_CODE", "5"}, {"DESCRIPTION", "url::=http://a/b.ts"}}, true},
        {{{"NATIVE_ERROR_CODE", "5"}, {"DESCRIPTION", "url::=http://a/b.m3u8,x::=y.ts"}}, false},
        {{{"NATIVE_ERROR_CODE", "5"}, {"DESCRIPTION", "rendition url::=http://a/b.ts"}}, false},
        {{{"NATIVE_ERROR_CODE", "5"}, {"DESCRIPTION", "x::=b.ts::=c"}}, true},
        {{{"NATIVE_ERROR_CODE", "5"}, {"DESCRIPTION", "no separator.ts"}}, false},
    };
    for (const Case& c : cases) {
        Metadata m;
        m.addRef();
        std::string shown;
        for (const auto& [k, v] : c.entries) {
            m.setValue(u8(k), u8(v));
            shown += std::string(k) + "=" + v + " ";
        }
        EXPECT_EQ(isRecoverableFailure(m), c.recoverable) << shown;
    }
}

TEST(MediaPlayerCore, TimeUpdateTimerTicksUntilStopped) {
    PlayerRef p;
    MediaPlayerCore* core = p->core();
    core->registerHandlers();
    p->driveTo(S::PLAYING);
    core->mainListener()->onPlaybackState(7);
    p->flush();  // applies the state: the timer starts
    ASSERT_TRUE(core->isTimerRunning());
    // The ticks come from the timer thread; wait for two of them.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (p->ticks() < 2 && std::chrono::steady_clock::now() < giveUp) {
        p->flush();
        std::this_thread::yield();
    }
    EXPECT_GE(p->ticks(), 2);
    // A fatal error stops it.
    core->mainListener()->onNotification(33, nullptr, true);
    EXPECT_FALSE(core->isTimerRunning());
    p->flush();
    const int32_t after = p->ticks();
    p->flush();
    EXPECT_EQ(p->ticks(), after);
}

TEST(MediaPlayerCore, EngineThreadsReportWhileTheMainThreadFlushes) {
    PlayerRef p;
    MediaPlayerCore* core = p->core();
    core->registerHandlers();
    p->driveTo(S::PLAYING);
    constexpr int kReports = 2000;
    std::atomic<bool> done{false};
    std::thread presenter([&] {
        for (int i = 0; i < kReports; ++i) {
            core->mainListener()->onPlaybackState(i % 2 ? 3 : 2);
            core->mainListener()->onBufferNotification(i % 3 + 1);
        }
    });
    std::thread source([&] {
        for (int i = 0; i < kReports; ++i) core->mainListener()->onSizeAvailable(640, 480 + i);
    });
    std::thread trickPlay([&] {
        for (int i = 0; i < kReports / 10; ++i) {
            core->setTrickPlayActive(true);
            core->mainListener()->onTrickPlayEnd(-1000000);  // no time: the core's own is taken
        }
    });
    std::thread errors([&] {
        for (int i = 0; i < kReports / 10; ++i) core->mainListener()->onNotification(78, "warn", false);
        done = true;
    });
    int sizes = 0;
    int warnings = 0;
    int begins = 0;
    int ends = 0;
    auto count = [&](const std::vector<Seen>& seen) {
        for (const Seen& s : seen) {
            sizes += s.type == kSizeAvailable;
            warnings += s.type == kOperationFailed;
            begins += s.type == kBufferingBegin;
            ends += s.type == kBufferingEnd;
        }
    };
    while (!done.load()) count(p->flush());
    presenter.join();
    source.join();
    trickPlay.join();
    errors.join();
    count(p->flush());
    EXPECT_EQ(sizes, kReports);
    EXPECT_EQ(warnings, kReports / 10);
    // Buffering begins and ends alternate, so they differ by at most one.
    EXPECT_LE(begins - ends, 1);
    EXPECT_GE(begins - ends, 0);
    EXPECT_GT(begins, 0);
    EXPECT_EQ(core->status(), S::PLAYING);
}

TEST(StringTable, NamesThatShareAHashAreBothFound) {
    // "ac" and "cb" have one shift-sum hash: 'a' + ('c' << 1) == 'c' + ('b' << 1).
    ASSERT_EQ(shiftSumHash("ac", 2), shiftSumHash("cb", 2));
    EXPECT_EQ(shiftSumHash("", 0), 0u);
    // Bytes past 24 wrap their shift, and the sum wraps at 32 bits.
    std::string long25(25, '\x01');
    uint32_t expected = 0;
    for (int i = 0; i < 25; ++i) expected += 1u << (i % 24);
    EXPECT_EQ(shiftSumHash(long25.data(), long25.size()), expected);
    EXPECT_EQ(shiftSumHash("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"
                           "\xff\xff\xff",
                           24),
              uint32_t(255u * 0xFFFFFFu));

    StringTable table;
    table.addRef();
    ASSERT_TRUE(table.putString(u8("ac"), u8("first")));
    ASSERT_TRUE(table.putString(u8("cb"), u8("second")));
    ASSERT_TRUE(table.putString(u8("ac"), u8("again")));  // kept beside the first, not replacing it
    EXPECT_EQ(table.count(), 3u);
    uint64_t length = 0;
    EXPECT_STREQ(table.lookup("ac", &length), "first");
    EXPECT_EQ(length, 5u);
    EXPECT_STREQ(table.lookup("cb", &length), "second");
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(table.lookup("ca", &length), nullptr);
    EXPECT_EQ(table.lookup(nullptr, &length), nullptr);
    const char* key = nullptr;
    EXPECT_STREQ(table.entryAt(2, &key, &length), "again");
    EXPECT_STREQ(key, "ac");
    EXPECT_EQ(table.entryAt(3, &key, &length), nullptr);
}

// The ad manager refuses what it cannot do: no item or factory, a range before 0 or another
// mode; with delayed loading the generators start with the first playback range, and a stopped
// manager's client takes no more answers. The default factory offers nothing.
TEST(AdManager, StartsItsGeneratorsOnceAndRefusesWhatItCannotDo) {
    KSDK* root = nullptr;
    ASSERT_EQ(KSDK::getInstance(&root), kSDKSuccess);
    auto core = holdReference(new MediaPlayerCore(nullptr));
    auto factory = holdReference(new OneResolverFactory);
    auto item = holdReference(new MediaPlayerItem(
        core.get(), MediaResource(kernel::UTF8String::fromCString("http://content.test/a.m3u8"), 1, nullptr), 0,
        nullptr));
    const TimeRange range{0.0, 6000.0, 0};
    {
        AdManager none(nullptr, factory.get(), nullptr, core.get());
        EXPECT_EQ(none.start(-1, 0.0, false), kSDKIllegalState);
        struct Case {
            TimeRange range;
            int32_t mode;
            int32_t result;
        };
        const Case cases[] = {{{-1.0, 6000.0, 0}, 5, kSDKInvalidArgument},
                              {range, 6, kSDKInvalidArgument},
                              {range, 5, kSDKIllegalState},
                              {range, 7, kSDKIllegalState}};
        for (const Case& c : cases)
            EXPECT_EQ(none.updatePlaybackRange(c.range, c.mode, 0.0, 1.0f), c.result) << c.mode << " " << c.range.begin;
        AdManager noFactory(item.get(), nullptr, nullptr, core.get());
        EXPECT_EQ(noFactory.start(-1, 0.0, false), kSDKIllegalState);
    }
    AdManager manager(item.get(), factory.get(), nullptr, core.get());
    ASSERT_EQ(manager.start(-1, 0.0, true), kSDKSuccess);
    EXPECT_EQ(factory->generator->configured, 0) << "delayed: nothing yet";
    EXPECT_EQ(manager.updatePlaybackRange({-1.0, 6000.0, 0}, 5, 0.0, 1.0f), kSDKInvalidArgument);
    EXPECT_EQ(factory->generator->configured, 0);
    EXPECT_EQ(manager.updatePlaybackRange(range, 5, 250.0, 1.0f), kSDKSuccess);
    EXPECT_EQ(factory->generator->configured, 1);
    EXPECT_TRUE(manager.resolving()) << "the opportunity waits for its answer";
    EXPECT_EQ(manager.updatePlaybackRange(range, 7, 500.0, 1.0f), kSDKSuccess);
    EXPECT_EQ(factory->generator->configured, 1);
    EXPECT_EQ(factory->generator->updated, 1);
    factory->resolver->join();
    manager.stop();
    EXPECT_FALSE(manager.resolving());
    EXPECT_EQ(manager.updatePlaybackRange(range, 5, 0.0, 1.0f), kSDKIllegalState);
    EXPECT_EQ(factory->resolver->client->process(nullptr), kSDKIllegalState);

    DefaultContentFactory defaults;
    ContentResolverList* resolvers = nullptr;
    OpportunityGeneratorList* generators = nullptr;
    ASSERT_EQ(defaults.retrieveResolvers(item.get(), &resolvers), kSDKSuccess);
    ASSERT_EQ(defaults.retrieveOpportunityGenerators(item.get(), &generators), kSDKSuccess);
    EXPECT_EQ(resolvers->count(), 0u);
    EXPECT_EQ(generators->count(), 0u);
    resolvers->release();
    generators->release();
}
