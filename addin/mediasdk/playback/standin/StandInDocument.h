#pragma once

#include <string>
#include <vector>

#include "mediasdk/manifest/FileLoaderFetcher.h"
#include "mediasdk/manifest/ManifestBase.h"
#include "mediasdk/manifest/PlaylistFetcher.h"
#include "mediasdk/manifest/StreamSource.h"
#include "mediasdk/net/RequestHeaders.h"
#include "mediasdk/playback/PeriodManager.h"
#include "mediasdk/playback/standin/ClosedCaptionDecoder.h"
#include "mediasdk/playback/standin/CurlPlaylistFetcher.h"

namespace mediasdk {

// What a manifest sees of its source in the stand-in: the file loader (over the libcurl fetcher),
// the caption stand-in, the streamer's tag subscription and the manifest server's settings; its
// notifications are kept for the period manager to read.
class StandInSource : public StreamSource, public NotificationSink, public SettingsTable {
public:
    explicit StandInSource(const SubscribedTagConfig* tags = nullptr) : m_tags(tags) {}

    bool manifestServerEnabled() override { return !m_serverSettings.empty(); }
    int32_t periodIndex() override { return 0; }
    const SubscribedTagConfig* subscribedTagConfig() override { return m_tags.config(); }
    int32_t bufferLengthMs() override { return m_bufferLengthMs; }
    PlaylistFetcher* fileLoader() override { return &m_loader; }
    void setPrerollStart(int64_t) override {}
    NotificationSink* notificationSink() override { return this; }
    SettingsTable* settingsTable() override { return this; }
    CaptionSink* captionSink() override { return &m_captions; }
    void event(int32_t code, const char*, int32_t) override { m_lastEvent = code; }
    void dateTimeReport(const char*, int64_t) override {}
    const void* lookup(const char* key, const void**) override {
        for (const std::string& name : m_serverSettings)
            if (key != nullptr && name == key) return name.c_str();
        return nullptr;
    }
    // The manifest server the playlists are asked from (no settings: none).
    void setManifestServer(std::vector<std::string> settings, int32_t bufferLengthMs) {
        m_serverSettings = std::move(settings);
        m_bufferLengthMs = bufferLengthMs;
    }

    // The requests of both the loader and its transport.
    void setNetworking(NetworkingParams* networking) {
        m_fetcher.setNetworking(networking);
        m_loader.setNetworking(networking);
    }
    // From any thread: the load under way ends, and the next ones, with 40.
    void abortLoads() {
        m_loader.abort();
        m_fetcher.abort();
    }

    ClosedCaptionDecoder& captions() { return m_captions; }
    CurlPlaylistFetcher& fetcher() { return m_fetcher; }
    FileLoaderFetcher& loader() { return m_loader; }
    int32_t lastEvent() const { return m_lastEvent; }

private:
    CurlPlaylistFetcher m_fetcher;
    FileLoaderFetcher m_loader{&m_fetcher};
    SubscribedTagList m_tags;
    ClosedCaptionDecoder m_captions;
    int32_t m_lastEvent = 0;
    std::vector<std::string> m_serverSettings;
    int32_t m_bufferLengthMs = 0;
};

// A main manifest opened by one of the parser stand-ins (HLS, DASH or a single file): the
// manifest with the source it reads through, loaded once by fetch. The streamer's request
// headers (may be null) give the fetches their networking parameters and the manifest its URL
// rules; tags (may be null) the tags its playlists report.
class StandInDocument : public ManifestDocument {
public:
    StandInDocument(int32_t kind, const std::string& url, MediaEngine* engine, const RequestHeaders* headers,
                    const SubscribedTagConfig* tags = nullptr);

    int32_t fetch(BitrateSwitcher*, int32_t, int32_t, void*, int64_t) override;

    int32_t kind() const { return m_kind; }
    ManifestBase* manifest() const { return m_manifest; }
    const std::string& errorText() const { return m_errorText; }
    StandInSource& source() { return m_source; }
    bool live() const;

protected:
    ~StandInDocument() override;

private:
    int32_t m_kind;
    StandInSource m_source;
    ManifestBase* m_manifest = nullptr;
    bool m_fetched = false;
    int32_t m_result = kStatusGenericError;
    std::string m_errorText;
};

}  // namespace mediasdk
