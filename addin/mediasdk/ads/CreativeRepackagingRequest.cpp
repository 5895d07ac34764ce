#include "mediasdk/ads/CreativeRepackagingRequest.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "mediasdk/ads/AdXml.h"
#include "mediasdk/ads/Md5.h"
#include "mediasdk/net/URLComponents.h"
#include "mediasdk/sdk/CountedHold.h"

namespace mediasdk {

using kernel::UTF8String;

namespace {

std::string str(const UTF8String& s) { return std::string(adxml::view(s)); }

// Asset URL -> error-report URL, oldest first.
struct ReadyCache {
    std::mutex mutex;
    std::deque<std::pair<std::string, std::string>> entries;
};

ReadyCache& cache() {
    static ReadyCache* instance = new ReadyCache;
    return *instance;
}

void remember(const std::string& asset, const std::string& report) {
    ReadyCache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.entries.size() >= CreativeRepackagingRequest::kCacheSize) c.entries.pop_front();
    if (asset.empty()) return;
    for (auto& entry : c.entries)
        if (entry.first == asset) {
            entry.second = report;
            return;
        }
    c.entries.emplace_back(asset, report);
}

bool remembered(const std::string& asset) {
    ReadyCache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    return std::any_of(c.entries.begin(), c.entries.end(), [&](const auto& e) { return e.first == asset; });
}

// The existence check; the request stays alive until the check ends.
class RepackagingCheckTask final : public AdNetworkRequest {
public:
    RepackagingCheckTask(const UTF8String& url, CreativeRepackagingRequest* request)
        : AdNetworkRequest(url, UTF8String::fromCString(""), nullptr, CreativeRepackagingRequest::kTimeoutMs),
          m_request(SdkRef<CreativeRepackagingRequest>::adopt(held(request))) {}
    ~RepackagingCheckTask() override {
        if (!m_answered.exchange(true)) m_request->onCheckAnswer(0);
    }
    bool send(ZandretHttpClient* client) override {
        m_client = client;
        return AdNetworkRequest::send(client);
    }
    void onComplete(ZandretHttpClient* client) override {
        if (!m_answered.exchange(true)) m_request->onCheckAnswer(client->status());
    }
    void onError() override {
        if (!m_answered.exchange(true)) m_request->onCheckAnswer(m_client ? m_client->status() : 0);
    }

private:
    SdkRef<CreativeRepackagingRequest> m_request;
    ZandretHttpClient* m_client = nullptr;
    std::atomic<bool> m_answered{false};
};

bool equalsIgnoringAsciiCase(const UTF8String& a, const char* b) { return adxml::equals(lowerAscii(a), b); }

std::string escapeForQuery(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto b = uint8_t(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

}  // namespace

RepackagingSource::RepackagingSource(const UTF8String& creativeUrl, const UTF8String& mimeType, int32_t width,
                                     int32_t height)
    : creativeUrl(creativeUrl), width(width), height(height) {
    if (equalsIgnoringAsciiCase(mimeType, "application/x-mpegurl"))
        requiredFormat = UTF8String::fromCString("m3u8");
    else if (equalsIgnoringAsciiCase(mimeType, "application/dash+xml"))
        requiredFormat = UTF8String::fromCString("dash");
    else
        requiredFormat = mimeType;
}

CreativeRepackagingRequest::CreativeRepackagingRequest(const Texts& texts, const RepackagingSource& source,
                                                       ZandretNetWorkerPool* pool, RepackagingListener* listener)
    : m_texts(texts), m_source(source), m_listener(listener), m_pool(pool) {}

CreativeRepackagingRequest* CreativeRepackagingRequest::create(const Texts& texts, const RepackagingSource& source,
                                                               ZandretNetWorkerPool* pool,
                                                               RepackagingListener* listener) {
    // Counted before it starts, so a check that ends at once cannot take the last reference.
    auto* request = held(new CreativeRepackagingRequest(texts, source, pool, listener));
    request->start();
    return request;
}

void CreativeRepackagingRequest::clearCache() {
    ReadyCache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.entries.clear();
}

UTF8String CreativeRepackagingRequest::computeAssetUrl() const {
    std::string url = m_texts.repackagingDomain.length() > 0 ? str(m_texts.repackagingDomain) : kDefaultAssetBase;
    url += "3.1/" + str(m_texts.zoneId) + "/";
    std::string creative = str(m_source.creativeUrl);
    const std::string d1 = str(md5Hex(creative));
    std::reverse(creative.begin(), creative.end());
    const std::string d2 = str(md5Hex(creative));
    url += d1.substr(0, 3) + "/" + d1.substr(3, 3) + "/" + d1 + "_" + d2;
    url += "." + (adxml::equals(m_source.requiredFormat, "dash") ? std::string("mpd") : str(m_source.requiredFormat));
    return adxml::text(url);
}

UTF8String CreativeRepackagingRequest::errorReportUrl(uint32_t errorId) const {
    std::string url = m_texts.domain.length() > 0 ? "http://ad." + str(m_texts.domain) + "/adserver/e?type=playererror"
                                                  : std::string(kDefaultErrorReport);
    url += "&errorId=" + std::to_string(errorId);
    url += "&z=" + str(m_texts.zoneId) + "&a=" + str(m_texts.adId) + "&f=" + str(m_source.requiredFormat) +
           "&tp=" + str(m_texts.externalAdId) + "&tv=1";
    const URLHandle parsed = URLComponents::create(m_source.creativeUrl);
    const UTF8String normalised = parsed && parsed->valid() ? parsed->text() : m_source.creativeUrl;
    url += "&url=" + escapeForQuery(str(normalised));
    url += "&vw=" + std::to_string(uint32_t(m_source.width)) + "&vh=" + std::to_string(uint32_t(m_source.height));
    return adxml::text(url);
}

void CreativeRepackagingRequest::start() {
    if (m_listener == nullptr) return;
    const struct {
        const UTF8String& value;
        const char* name;
    } required[] = {{m_texts.adId, ": adId"},
                    {m_texts.externalAdId, ": externalAdId"},
                    {m_source.creativeUrl, ": creativeUrl"},
                    {m_source.requiredFormat, ": requiredFormat"}};
    for (const auto& r : required) {
        if (r.value.length() > 0) continue;
        m_listener->onFailed(adxml::text(std::string("Required parameters missing") + r.name));
        return;
    }
    if (m_assetUrl.length() == 0) m_assetUrl = computeAssetUrl();
    if (remembered(str(m_assetUrl))) {
        RepackagingListener* listener = std::exchange(m_listener, nullptr);
        listener->onReady(m_assetUrl, m_pool, errorReportUrl(1403));
        return;
    }
    if (m_pool == nullptr) {
        onCheckAnswer(0);
        return;
    }
    m_pool->dispatch(new RepackagingCheckTask(m_assetUrl, this));
}

void CreativeRepackagingRequest::onCheckAnswer(int32_t status) {
    RepackagingListener* listener = std::exchange(m_listener, nullptr);
    if (listener == nullptr) return;
    if (status == 200) {
        const UTF8String report = errorReportUrl(1403);
        remember(str(m_assetUrl), str(report));
        listener->onReady(m_assetUrl, m_pool, report);
        return;
    }
    if (status == 404) {
        if (m_pool) {
            auto* report = new AdNetworkRequest(errorReportUrl(1401), UTF8String::fromCString(""), nullptr, kTimeoutMs);
            report->relayLocation = false;
            m_pool->dispatch(report);
        }
        listener->onFailed(UTF8String::fromCString("Begin to transcode video"));
        return;
    }
    listener->onFailed(UTF8String::fromCString("Transcoding http request error."));
}

}  // namespace mediasdk
