#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "mediasdk/manifest/PlaylistFetcher.h"
#include "mediasdk/manifest/StreamSource.h"
#include "mediasdk/manifest/TrackLists.h"

namespace mediasdk {

// A streaming source for manifest tests: playlists served from memory by URL, every fetch and
// event recorded, settings and tag configuration set by the test. Fetches may come from several
// threads at once; the test changes what is served between them.
class FakeFetcher : public PlaylistFetcher {
public:
    struct Entry {
        std::string body;
        std::string effectiveURL;
        int32_t status = 0;
    };
    void serve(const std::string& url, const std::string& body, const std::string& effectiveURL = {});
    void fail(const std::string& url, int32_t status);
    int32_t fetchWhole(const kernel::UTF8String& url, bool allowCache, FetchResult* out) override;

    // What was fetched, in the order the fetches began.
    std::vector<std::string> fetchedUrls();

    std::map<std::string, Entry> entries;
    std::vector<std::string> fetched;
    // Called with each URL as its fetch begins, on the fetching thread, with no lock held.
    std::function<void(const std::string&)> onFetch;

private:
    std::mutex m_mutex;
};

class FakeStreamSource : public StreamSource, public NotificationSink, public SettingsTable {
public:
    struct Event {
        int32_t code;
        std::string trackId;
    };

    bool manifestServerEnabled() override { return serverEnabled; }
    int32_t periodIndex() override { return period; }
    const SubscribedTagConfig* subscribedTagConfig() override { return &tags; }
    int32_t bufferLengthMs() override { return bufferMs; }
    PlaylistFetcher* fileLoader() override { return &fetcher; }
    void setPrerollStart(int64_t time) override { prerollStart = time; }
    NotificationSink* notificationSink() override { return this; }
    SettingsTable* settingsTable() override { return this; }
    CaptionSink* captionSink() override { return captions; }

    void event(int32_t code, const char* trackId, int32_t) override {
        events.push_back({code, trackId ? trackId : ""});
    }
    void dateTimeReport(const char* trackId, int64_t seconds) override {
        dateTimes.push_back({trackId ? trackId : "", seconds});
    }
    const void* lookup(const char* key, const void** value) override;

    FakeFetcher fetcher;
    bool serverEnabled = false;
    int32_t period = 0;
    int32_t bufferMs = 0;
    SubscribedTagConfig tags;
    int64_t prerollStart = -2;
    CaptionSink* captions = nullptr;
    std::map<std::string, std::string> settings;
    std::vector<Event> events;
    std::vector<std::pair<std::string, int64_t>> dateTimes;
};

// The caption component's part towards manifests: its ten channels and what it was told.
class FakeCaptionSink : public CaptionSink {
public:
    void takeTrackLists(TrackLists* lists) override;
    bool isEnabled() override { return enabled; }
    void reset(int64_t first, int64_t second) override { resets.push_back({first, second}); }
    void select(int32_t kind, int32_t index) override { selections.push_back({kind, index}); }
    void subtitleEntry(const CaptionTrackInfo* track, const kernel::UTF8String& language) override;

    bool enabled = false;
    std::vector<std::pair<int64_t, int64_t>> resets;
    std::vector<std::pair<int32_t, int32_t>> selections;
    std::vector<std::string> subtitleLanguages;
};

}  // namespace mediasdk
