#include "mediasdk/manifest/testing/FakeStreamSource.h"

#include "mediasdk/manifest/ManifestStatus.h"

namespace mediasdk {

void FakeFetcher::serve(const std::string& url, const std::string& body, const std::string& effectiveURL) {
    entries[url] = Entry{body, effectiveURL, 0};
}

void FakeFetcher::fail(const std::string& url, int32_t status) { entries[url] = Entry{{}, {}, status}; }

int32_t FakeFetcher::fetchWhole(const kernel::UTF8String& url, bool /*allowCache*/, FetchResult* out) {
    const std::string key(url.c_str(), size_t(url.length()));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        fetched.push_back(key);
    }
    if (onFetch) onFetch(key);
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = entries.find(key);
    if (it == entries.end()) return kStatusFileNotFound;
    if (it->second.status != 0) return it->second.status;
    out->data.assign(it->second.body.begin(), it->second.body.end());
    out->effectiveURL = kernel::UTF8String(it->second.effectiveURL.size(), it->second.effectiveURL.data());
    return kStatusSuccess;
}

std::vector<std::string> FakeFetcher::fetchedUrls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return fetched;
}

const void* FakeStreamSource::lookup(const char* key, const void** value) {
    const auto it = settings.find(key);
    if (it == settings.end()) return nullptr;
    if (value != nullptr) *value = it->second.c_str();
    return it->second.c_str();
}

void FakeCaptionSink::takeTrackLists(TrackLists* lists) {
    static const char* const kNames[] = {"CC1", "CC2", "CC3", "CC4", "CS1", "CS2", "CS3", "CS4", "CS5", "CS6"};
    for (int32_t i = 0; i < 10; ++i) {
        auto* track = new CaptionTrackInfo();
        track->name = kNames[i];
        track->kind = i < 4 ? kCaption608 : kCaption708;
        if (!lists->append(track)) delete track;
    }
}

void FakeCaptionSink::subtitleEntry(const CaptionTrackInfo*, const kernel::UTF8String& language) {
    subtitleLanguages.emplace_back(language.c_str(), size_t(language.length()));
}

}  // namespace mediasdk
