#pragma once

#include <cstdint>

#include "mediasdk/kernel/Thread.h"
#include "mediasdk/manifest/PlaylistFetcher.h"

namespace mediasdk {

// One whole-file download through a fetcher on a thread of its own ("FileLoaderThread"), so that
// several playlists are fetched at once. Made, started, waited for and destroyed by one thread;
// stopping the fetcher ends it like any of the fetcher's transfers.
class PlaylistDownload {
public:
    PlaylistDownload(PlaylistFetcher* fetcher, const kernel::UTF8String& url, bool allowCache);
    // Waits for a started download: its thread never outlives it.
    ~PlaylistDownload();
    PlaylistDownload(const PlaylistDownload&) = delete;
    PlaylistDownload& operator=(const PlaylistDownload&) = delete;

    // False without a running kernel or when the system gave no thread; wait then downloads on
    // the caller's thread.
    bool start();
    // Without a time limit: the fetcher's status, and its result moved into *out.
    int32_t wait(FetchResult* out);

private:
    static void run(kernel::Thread* holder, void* argument);

    kernel::Thread m_thread;
    PlaylistFetcher* m_fetcher;
    kernel::UTF8String m_url;
    bool m_allowCache;
    bool m_started = false;
    bool m_done = false;
    int32_t m_status = 0;
    FetchResult m_result;
};

}  // namespace mediasdk
