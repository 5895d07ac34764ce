#include "mediasdk/streaming/CaptionFileCache.h"

namespace mediasdk {

void CaptionFileCache::fill(const std::vector<CaptionTrack>& tracks) {
    clear();
    for (const CaptionTrack& track : tracks)
        for (const CaptionFile& file : track.files) {
            Entry entry;
            entry.url = file.url;
            entry.start = file.start;
            entry.end = file.end;
            entry.loaded = file.loaded;
            m_entries.push_back(std::move(entry));
        }
}

int32_t CaptionFileCache::nextToOpen() const {
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (!m_entries[i].loaded && m_entries[i].loader == nullptr) return int32_t(i);
    return -1;
}

void CaptionFileCache::store(int32_t index, ByteSource* loader) {
    if (index < 0 || size_t(index) >= m_entries.size() || m_entries[size_t(index)].loader != nullptr) {
        if (loader != nullptr) m_release(loader);
        return;
    }
    m_entries[size_t(index)].loader = loader;
}

ByteSource* CaptionFileCache::loaderFor(const std::string& url) const {
    for (const Entry& entry : m_entries)
        if (entry.loader != nullptr && entry.url == url) return entry.loader;
    return nullptr;
}

ByteSource* CaptionFileCache::take(const std::string& url, int64_t rangeStart, int64_t rangeEnd) {
    if (rangeStart != 0 || rangeEnd != INT64_MAX) return nullptr;
    for (Entry& entry : m_entries)
        if (entry.loader != nullptr && entry.url == url) {
            ByteSource* loader = entry.loader;
            entry.loader = nullptr;
            entry.loaded = true;
            return loader;
        }
    return nullptr;
}

void CaptionFileCache::clear() {
    // Emptied before the loaders go, so a release that reaches back finds no entry.
    std::vector<Entry> entries;
    entries.swap(m_entries);
    for (Entry& entry : entries)
        if (entry.loader != nullptr) m_release(entry.loader);
}

}  // namespace mediasdk
