#include "mediasdk/ads/ZandrelRequestBuilder.h"

#include <atomic>
#include <cstdio>
#include <ctime>

#include "mediasdk/ads/AdXml.h"
#include "mediasdk/ads/Md5.h"
#include "mediasdk/sdk/CountedHold.h"

namespace mediasdk {

using kernel::UTF8String;

namespace {

std::string str(const UTF8String& s) { return std::string(adxml::view(s)); }

// The ad request's download; reports once, also when the pool refuses it. It holds the builder,
// so a late answer never reaches a destroyed one.
class AdRequestTask final : public AdNetworkRequest, private AdNetworkRequestListener {
public:
    AdRequestTask(const UTF8String& url, const UTF8String& body, ZandrelRequestBuilder* builder)
        : AdNetworkRequest(url, body, this, ZandrelRequestBuilder::kTimeoutMs),
          m_builder(SdkRef<ZandrelRequestBuilder>::adopt(held(builder))) {}
    ~AdRequestTask() override {
        if (!m_reported.exchange(true)) m_builder->onFailure(kFailureCode);
    }

private:
    void onResponse(const UTF8String& text) override {
        if (!m_reported.exchange(true)) m_builder->onResponse(text);
    }
    void onFailure(int32_t) override {
        if (!m_reported.exchange(true)) m_builder->onFailure(kFailureCode);
    }

    SdkRef<ZandrelRequestBuilder> m_builder;
    std::atomic<bool> m_reported{false};
};

}  // namespace

ZandrelRequestBuilder::ZandrelRequestBuilder(const AdRequestInputs& inputs, AdRequestSettings* settings,
                                             AdNetworkWorkerPool* pool, ZandrelRequestContext* context,
                                             ZandrelCompletionListener* listener)
    : m_inputs(inputs), m_settings(settings), m_pool(pool), m_context(context), m_listener(listener) {}

ZandrelRequestBuilder::~ZandrelRequestBuilder() { drop(m_resolver); }

std::string ZandrelRequestBuilder::normaliseTimelineSegment(std::string_view segment) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t comma = segment.find(',', start);
        fields.push_back(
            segment.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos || fields.size() == 4) break;
        start = comma + 1;
    }
    std::string out(fields[0]);
    out += ",";
    out += fields.size() > 1 ? std::to_string(uint32_t(adxml::leadingInt(adxml::text(fields[1])))) : "*";
    out += ",";
    out += fields.size() > 2 ? std::string(fields[2]) : "1";
    out += ",";
    out += fields.size() > 3 ? std::string(fields[3]) : "m";
    return out;
}

UTF8String ZandrelRequestBuilder::requestUrl() {
    std::string url;
    const std::string zone = str(m_inputs.zoneId);
    if (m_inputs.adRequestDomain.length() == 0)
        url = "http://ad." + str(m_inputs.domain) + "/adserver?tm=15&u=";
    else if (adxml::equals(m_inputs.adRequestDomain, kDefaultCdnHost))
        url = std::string("http://") + kDefaultCdnHost + "/adserver/" + zone + "/1.4/" +
              (m_inputs.timeline.length() > 0 ? "mid" : "pre") + "/response.xml?u=";
    const UTF8String digest = md5Hex(adxml::view(m_inputs.mediaId));
    url += str(digest);
    if (m_settings) m_settings->sentMediaId = digest;
    if (m_inputs.defaultMediaId.length() > 0) url += "&u=" + str(md5Hex(adxml::view(m_inputs.defaultMediaId)));
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%4.4d%2.2d%2.2d%2.2d%2.2d%2.2d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    url += std::string("&l=") + stamp;
    url += "&z=" + zone;
    if (m_settings) {
        m_settings->domain = m_inputs.domain;
        m_settings->zoneId = m_inputs.zoneId;
    }
    url += "&of=1.4&g=1000001";
    const std::string timeline = str(m_inputs.zandrelTimeline);
    size_t start = 0;
    while (start <= timeline.size()) {
        const size_t end = std::min(timeline.find(';', start), timeline.size());
        if (end > start)
            url += "&tl=" + normaliseTimelineSegment(std::string_view(timeline).substr(start, end - start));
        start = end + 1;
    }
    if (m_inputs.timeline.length() > 0) url += "&tl=" + str(m_inputs.timeline);
    for (const auto& [key, value] : m_inputs.parameters) url += "&" + str(key) + "=" + str(value);
    return adxml::text(url);
}

UTF8String ZandrelRequestBuilder::requestBody() const {
    std::string body;
    for (const auto& [key, value] : m_inputs.targeting) body += str(key) + "=" + str(value) + "\n";
    return adxml::text(body);
}

void ZandrelRequestBuilder::send() {
    const UTF8String url = requestUrl();
    if (m_settings && m_settings->vmapCacheEnabled && !m_settings->vmapCacheRefresh &&
        m_settings->responseCache.length() > 0) {
        onResponse(m_settings->responseCache);
        return;
    }
    if (m_pool == nullptr) {
        onFailure(AdNetworkRequest::kFailureCode);
        return;
    }
    m_pool->dispatch(new AdRequestTask(url, requestBody(), this));
}

void ZandrelRequestBuilder::onResponse(const UTF8String& text) {
    if (m_settings && m_settings->vmapCacheEnabled && m_settings->vmapCacheRefresh) m_settings->responseCache = text;
    drop(m_resolver);
    m_resolver = held(new ZandrelResponseResolver(m_pool, m_context));
    m_resolver->setRequestSettings(m_settings);
    m_resolver->start(&m_response, m_listener, text);
}

void ZandrelRequestBuilder::onFailure(int32_t code) {
    ZandrelCompletionListener* listener = m_listener;
    if (listener == nullptr) return;
    KSDKCountedObject* out = nullptr;
    listener->onAdsFailed(code, &out);
    drop(out);
}

}  // namespace mediasdk
