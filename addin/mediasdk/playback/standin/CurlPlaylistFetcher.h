#pragma once

#include "mediasdk/manifest/PlaylistFetcher.h"

// Whole playlists over HTTP with libcurl on the caller's thread, in place of the player's file
// loader until the streamer hands manifests its own.
class CurlPlaylistFetcher : public PlaylistFetcher {
public:
    // 0 with the body; 5 for an HTTP error status (the body kept as error text), 43 on a time-out,
    // 33 for any other transfer failure.
    int32_t fetchWhole(const kernel::UTF8String& url, bool allowCache, FetchResult* out) override;

    // Sets libcurl (and OpenSSL under it) up on the calling thread. Left to the first transfer,
    // a worker thread would do it and keep OpenSSL's per-thread state past its end.
    static void initializeForProcess();
};
