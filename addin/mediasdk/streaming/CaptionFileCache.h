#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mediasdk/playback/PeriodManager.h"

namespace mediasdk {

class ByteSource;

// The caption files of one cycle's caption tracks, each with the loader opened for it ahead of
// the caption download. The cache owns its loaders: they go back to the engine through the
// release function whenever an entry is dropped. Not locked: the streamer guards it with its
// state lock.
class CaptionFileCache {
public:
    struct Entry {
        ByteSource* loader = nullptr;
        std::string url;
        int64_t start = 0;
        int64_t end = 0;
        bool loaded = false;
    };

    explicit CaptionFileCache(std::function<void(ByteSource*)> release) : m_release(std::move(release)) {}
    ~CaptionFileCache() { clear(); }
    CaptionFileCache(const CaptionFileCache&) = delete;
    CaptionFileCache& operator=(const CaptionFileCache&) = delete;

    // One entry per caption file of the tracks, in track order; the previous entries go.
    void fill(const std::vector<CaptionTrack>& tracks);
    // The first entry that is neither loaded nor opened, or -1.
    int32_t nextToOpen() const;
    // Hands the entry its opened loader (taken over; released at once for an unknown index).
    void store(int32_t index, ByteSource* loader);
    // The opened loader of the file, or null.
    ByteSource* loaderFor(const std::string& url) const;
    // Hands the opened loader of the file over to the caller when it was opened for the same
    // byte range (the cache opens whole files); the entry counts as loaded from then on.
    ByteSource* take(const std::string& url, int64_t rangeStart, int64_t rangeEnd);
    void clear();

    size_t size() const { return m_entries.size(); }
    const Entry& at(size_t index) const { return m_entries[index]; }

private:
    std::function<void(ByteSource*)> m_release;
    std::vector<Entry> m_entries;
};

}  // namespace mediasdk
