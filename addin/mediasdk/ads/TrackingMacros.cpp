#include "mediasdk/ads/TrackingMacros.h"

#include <sys/time.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include "mediasdk/ads/AdNetwork.h"
#include "mediasdk/ads/AdXml.h"

namespace mediasdk {

using kernel::UTF8String;

namespace {

constexpr int64_t kTrackingTimeoutMs = 20000;
// Beacons of played ads: nobody waits for them.
constexpr int64_t kPingTimeoutMs = 5000;
constexpr int64_t kPingCacheBustingOffset = 10000000;

// Replaces each occurrence in turn; text inserted by a replacement is not searched again, and
// every occurrence gets a fresh value.
void replaceAll(std::string* s, std::string_view macro, const std::function<std::string()>& value) {
    size_t from = 0;
    for (;;) {
        const size_t at = s->find(macro, from);
        if (at == std::string::npos) return;
        const std::string replacement = value();
        s->replace(at, macro.size(), replacement);
        from = at + replacement.size();
    }
}

// rand seeded with the low 32 bits of the monotonic clock, as every value is made.
int32_t seededRand() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ns = uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
    std::srand(uint32_t(ns));
    return std::rand();
}

std::string pingCacheBusting() { return std::to_string(int64_t(seededRand()) + kPingCacheBustingOffset); }
std::string requestRandom() { return std::to_string(seededRand()); }

std::string timestampSeconds() {
    timeval now{};
    if (gettimeofday(&now, nullptr) != 0) return "0";
    const int64_t ns = int64_t(now.tv_sec) * 1000000000 + int64_t(now.tv_usec) * 1000;
    return std::to_string(ns / 1000000000);
}

void queueOnTrackingWorker(const UTF8String& url, int64_t timeoutMs = kTrackingTimeoutMs, bool relayLocation = true) {
    ZandretNetWorker* worker = acquireSharedTrackingWorker();
    if (worker == nullptr) return;
    auto* request = new AdNetworkRequest(url, UTF8String::fromCString(""), nullptr, timeoutMs);
    request->relayLocation = relayLocation;
    if (!worker->enqueue(request)) delete request;
    worker->release();
}

std::string str(const UTF8String& s) { return std::string(adxml::view(s)); }

}  // namespace

UTF8String percentEncode(const UTF8String& value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : adxml::view(value)) {
        const auto b = uint8_t(c);
        const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                                b == '-' || b == '.' || b == '_' || b == '~';
        if (unreserved) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 15]);
        }
    }
    return adxml::text(out);
}

void replaceErrorCodeMacro(UTF8String* url, int32_t errorCode) {
    std::string s = str(*url);
    const std::string code = std::to_string(errorCode);
    replaceAll(&s, "[ERRORCODE]", [&] { return code; });
    replaceAll(&s, "%5BERRORCODE%5D", [&] { return code; });
    *url = adxml::text(s);
}

void fireTrackingUrl(const UTF8String& url, int32_t errorCode) {
    UTF8String copy = url;
    replaceErrorCodeMacro(&copy, errorCode);
    std::string s = str(copy);
    replaceAll(&s, "[CACHEBUSTING]", pingCacheBusting);
    replaceAll(&s, "%5BCACHEBUSTING%5D", pingCacheBusting);
    queueOnTrackingWorker(adxml::text(s));
}

UTF8String appendTrackingParameters(const UTF8String& url, const adxml::StringMap* parameters) {
    if (parameters == nullptr) return url;
    std::string built = str(url);
    if (built.rfind('?') == std::string::npos) built += '?';
    if (built.empty() || built.back() != '&') built += '&';
    bool appended = false;
    parameters->table().forEach([&](const UTF8String& key, const UTF8String& value) {
        const std::string k = str(key);
        for (const char* lead : {"&", ";", "/"})
            if (built.find(lead + k + "=") != std::string::npos) return;
        built += k;
        built += '=';
        for (const char c : adxml::view(value)) {
            switch (c) {
            case ',': built += "%2c"; break;
            case ':': built += "%3a"; break;
            case ';': built += "%3b"; break;
            case '&': built += "%26"; break;
            case '=': built += "%3d"; break;
            case '?': built += "%3f"; break;
            default: built += c;
            }
        }
        built += '&';
        appended = true;
    });
    if (!appended) return url;
    built.pop_back();
    return adxml::text(built);
}

void fireTrackingRecord(const TrackingUrlRecord& record, const adxml::StringMap* parameters,
                        MetadataInterface* macros) {
    UTF8String url = record.appendParameters ? appendTrackingParameters(record.url, parameters) : record.url;
    expandRequestMacros(&url, macros);
    // A beacon's redirect is followed at once: no session owner is asked about it.
    queueOnTrackingWorker(url, kPingTimeoutMs, false);
}

void expandRequestMacros(UTF8String* url, MetadataInterface* customParameters) {
    std::string s = str(*url);
    replaceAll(&s, "[random]", requestRandom);
    replaceAll(&s, "%5Brandom%5D", requestRandom);
    replaceAll(&s, "[CACHEBUSTING]", requestRandom);
    replaceAll(&s, "%5BCACHEBUSTING%5D", requestRandom);
    replaceAll(&s, "[timestamp]", timestampSeconds);
    replaceAll(&s, "%5Btimestamp%5D", timestampSeconds);
    if (customParameters) {
        KSDKStringListSnapshot* keys = nullptr;
        if (customParameters->keySet(&keys) == kSDKSuccess && keys) {
            for (uint32_t i = 0; i < keys->count(); ++i) {
                const UTF8String& key = (*keys)[i];
                // The value is outside input: escaped so it cannot add parameters or break the URL.
                const std::string value = str(percentEncode(customParameters->getValue(key)));
                replaceAll(&s, "[" + str(key) + "]", [&] { return value; });
                replaceAll(&s, "%5B" + str(key) + "%5D", [&] { return value; });
            }
            keys->release();
        }
    }
    *url = adxml::text(s);
}

UTF8String adErrorReportUrl(const ZandrelRequestContext* context, int32_t errorId) {
    if (context == nullptr || context->playerErrorUrl.length() == 0 || context->u.length() == 0)
        return UTF8String::fromCString("");
    std::string s = str(context->playerErrorUrl);
    s += "&u=" + str(percentEncode(context->u));
    const std::pair<const char*, const UTF8String*> fields[] = {
        {"&pageUrl=", &context->pageUrl}, {"&l=", &context->l},    {"&s=", &context->s}, {"&cid=", &context->cid},
        {"&uid=", &context->uid},         {"&z=", &context->zone}, {"&t=", &context->t}, {"&a=", &context->adId},
    };
    for (const auto& [name, value] : fields)
        if (value->length() > 0) s += name + str(percentEncode(*value));
    s += "&errorId=" + std::to_string(errorId);
    return adxml::text(s);
}

void reportAdError(const ZandrelRequestContext* context, int32_t errorId) {
    const UTF8String url = adErrorReportUrl(context, errorId);
    if (url.length() > 0) queueOnTrackingWorker(url);
}

}  // namespace mediasdk
