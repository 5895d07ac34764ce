#pragma once

#include <atomic>

#include "mediasdk/manifest/PlaylistFetcher.h"

namespace mediasdk {

// Whole playlists over HTTP with libcurl on the caller's thread, in place of the player's file
// loader until the streamer hands manifests its own.
class CurlPlaylistFetcher : public PlaylistFetcher {
public:
    // 0 with the body; 5 for an HTTP error status (the body kept as error text), 43 on a time-out,
    // 40 once aborted, 33 for any other transfer failure.
    int32_t fetchWhole(const kernel::UTF8String& url, bool allowCache, FetchResult* out) override;

    // From any thread: ends the transfer under way and refuses the next ones until resume.
    void abort() { m_aborted = true; }
    void resume() { m_aborted = false; }

    // Sets libcurl (and OpenSSL under it) up on the calling thread. Left to the first transfer,
    // a worker thread would do it and keep OpenSSL's per-thread state past its end.
    static void initializeForProcess();

private:
    static int progress(void* self, long long, long long, long long, long long);

    std::atomic<bool> m_aborted{false};
};

}  // namespace mediasdk
