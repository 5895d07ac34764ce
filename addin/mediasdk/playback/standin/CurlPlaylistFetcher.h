#pragma once

#include <atomic>
#include <mutex>

#include "mediasdk/manifest/PlaylistFetcher.h"
#include "mediasdk/net/SourceParams.h"

namespace mediasdk {

// Whole playlists over HTTP with libcurl (gzip accepted), or from the disk for a plain path, on the caller's thread, in
// place of the player's file loader until the streamer hands manifests its own. With networking parameters its requests
// carry what the HTTP source's manifest requests carry (the cookie text when it goes on every
// request, keep-alive, the tracing header), and a Set-Cookie answer updates the cookie text when
// the parameters read them.
class CurlPlaylistFetcher : public PlaylistFetcher {
public:
    // Null: plain requests. The parameters outlive the fetcher's use of them.
    void setNetworking(NetworkingParams* networking) { m_networking = networking; }

    // 0 with the body; 5 for an HTTP error status (the body kept as error text), 43 on a time-out,
    // 40 once aborted, 33 for any other transfer failure.
    // A body's ETag and Last-Modified answer go into the result and are kept for its URL.
    int32_t fetchWhole(const kernel::UTF8String& url, bool allowCache, FetchResult* out) override;
    bool keptValidators(const kernel::UTF8String& url, kernel::UTF8String* entityTag,
                        kernel::UTF8String* lastModified) override;

    // From any thread: ends the transfer under way and refuses the next ones until resume.
    void abort() { m_aborted = true; }
    void resume() { m_aborted = false; }

    // Sets libcurl (and OpenSSL under it) up on the calling thread. Left to the first transfer,
    // a worker thread would do it and keep OpenSSL's per-thread state past its end.
    static void initializeForProcess();

private:
    static int progress(void* self, long long, long long, long long, long long);

    std::atomic<bool> m_aborted{false};
    NetworkingParams* m_networking = nullptr;
    std::mutex m_validatorsMutex;  // fetches run on several threads at once
    kernel::UTF8String m_lastUrl;
    kernel::UTF8String m_entityTag;
    kernel::UTF8String m_lastModified;
};

}  // namespace mediasdk
