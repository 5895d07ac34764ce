#include "mediasdk/adsignal/VastParser.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "mediasdk/adsignal/SSAIPingJob.h"
#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/IKernel.h"
#include "mediasdk/kernel/StringBuilder.h"
#include "mediasdk/sdk/Base64.h"
#include "mediasdk/sdk/KSDK.h"

namespace mediasdk {

using kernel::UTF8String;

namespace {

UTF8String text(const char* s) { return UTF8String::fromCString(s); }

UTF8String decimal(int64_t value) {
    kernel::StringBuilder b;
    b.appendInt64(value);
    UTF8String out;
    b.toString(&out);
    return out;
}

int64_t wallClockMs() {
    int64_t now = 0;
    if (kernel::IKernel* k = kernel::getKernel()) k->wallClockNow(&now);
    return now / 1000000;
}

// A fresh number per beacon in the C library's rand() range. The process-wide srand/rand pair is
// left alone: re-seeding it from a library would change other users' sequences, and two beacons
// in one clock tick would repeat a value.
int64_t cacheBuster() {
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<int64_t>(0, RAND_MAX)(generator);
}

const std::string kHashLine = "  " + std::string(54, '#') + " ";

}  // namespace

UTF8String replaceFirst(const UTF8String& source, const UTF8String& macro, const UTF8String& value) {
    const uint64_t at = source.indexOf(macro, 0);
    if (at == uint64_t(-1) || int64_t(at) >= source.length()) return source;
    kernel::StringBuilder b;
    b.appendBytes(source.data(), at);
    b.appendBytes(value.data(), uint64_t(value.length()));
    const uint64_t after = at + uint64_t(macro.length());
    b.appendBytes(source.data() + after, uint64_t(source.length()) - after);
    UTF8String out;
    b.toString(&out);
    return out;
}

UTF8String formatContentPlayhead(double ms) {
    // A playhead no 64-bit count holds reads as 0.
    const int64_t t = std::isfinite(ms) && std::fabs(ms) < 9.2e18 ? int64_t(ms) : 0;
    const int32_t s = int32_t(t / 1000);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d:%03d", (s / 3600) % 24, (s / 60) % 60, s % 60,
                  int32_t(t % 1000));
    return text(buffer);
}

VastParser::VastParser() { m_worker.start(); }

UTF8String VastParser::expandMacros(const UTF8String& url) const {
    UTF8String u = replaceFirst(url, text("[timestamp]"), decimal(wallClockMs()));
    u = replaceFirst(u, text("[ERRORCODE]"), text(""));
    u = replaceFirst(u, text("[CONTENTPLAYHEAD]"), formatContentPlayhead(m_contentPlayheadMs));
    u = replaceFirst(u, text("[CACHEBUSTING]"), decimal(cacheBuster()));
    return replaceFirst(u, text("[ASSETURI]"), text(""));
}

std::string VastParser::maskedForLog(const std::string& url) {
    constexpr const char* kMask = "****";
    std::string out;
    size_t i = 0;
    const size_t scheme = url.find("://");
    if (scheme != std::string::npos) {
        const size_t authority = scheme + 3;
        const size_t authorityEnd = url.find_first_of("/?#", authority);
        const size_t at = url.rfind('@', authorityEnd == std::string::npos ? url.size() : authorityEnd);
        out = url.substr(0, authority);
        i = authority;
        if (at != std::string::npos && at >= authority) {
            out += kMask;
            i = at;
        }
    }
    // Past '?' or '#', each value (after '=' up to the next '&' or '#') is masked.
    bool inQuery = false;
    while (i < url.size()) {
        const char c = url[i];
        out += c;
        ++i;
        if (c == '?' || c == '#') inQuery = true;
        if (inQuery && c == '=') {
            const size_t end = url.find_first_of("&#", i);
            const size_t stop = end == std::string::npos ? url.size() : end;
            if (stop > i) out += kMask;
            i = stop;
        }
    }
    return out;
}

void VastParser::PingURL(const UTF8String& url) {
    const UTF8String u = expandMacros(url);
    const std::string shown = maskedForLog(std::string(u.c_str(), static_cast<size_t>(u.length())));
    std::printf("\n%s\nVastParser::PingURL url = %s\n%s\n\n", kHashLine.c_str(), shown.c_str(), kHashLine.c_str());
    std::fflush(stdout);
    m_worker.enqueue(new SSAIPingJob(u));
}

namespace {

// The SDK root that makes the markers' ads and breaks; null only when none can be made.
KSDK* root() {
    KSDK* sdk = nullptr;
    KSDK::getInstance(&sdk);
    return sdk;
}

}  // namespace

namespace {

bool isType(const UTF8String& type, const char* name) { return type.compareCString(name) == 0; }

void printPrerollBanner() {
    const std::string dollars = " " + std::string(72, '$') + " ";
    std::printf("\n\n%s\n\n PREROLL \n\n%s\n\n", dollars.c_str(), dollars.c_str());
    std::fflush(stdout);
}

}  // namespace

SSAIMarker* VastParser::processMarker(const MetadataInterface& cue) {
    m_document.reset(XmlDomDocument::create());
    auto marker = std::make_unique<SSAIMarker>();
    marker->type = cue.getValue(UTF8String::fromCString("TYPE"));
    marker->id = cue.getValue(UTF8String::fromCString("ID"));
    const UTF8String duration = cue.getValue(UTF8String::fromCString("DURATION"));
    // The leading whole seconds, as atoi reads them.
    const long seconds = std::strtol(duration.c_str(), nullptr, 10);
    marker->durationMs = double(seconds < INT32_MIN ? INT32_MIN : seconds > INT32_MAX ? INT32_MAX : seconds) * 1000.0;

    KSDKByteArray* bytes = nullptr;
    kernel::decodeBase64(cue.getValue(UTF8String::fromCString("DATA")), &bytes);
    if (bytes == nullptr || bytes->count() == 0) {
        if (bytes) bytes->release();
        return nullptr;
    }
    const UTF8String fragment(bytes->count(), reinterpret_cast<const char*>(bytes->data()));
    bytes->release();

    const UTF8String& type = marker->type;
    if (isType(type, "PodBegin") || isType(type, "PrerollPodBegin")) {
        if (isType(type, "PrerollPodBegin")) printPrerollBanner();
        if (KSDK* sdk = root())
            sdk->createAdBreakEx(nullptr, nullptr, int32_t(AdInsertionType::SERVER_INSERTED), marker->adBreak.slot());
        m_currentPod = marker.get();
        if (m_document->parse(fragment) == 0 && m_document->firstChildElement(nullptr)) {
            SSAIList<SSAITrackingEvent> entries;
            readBreakEntries(*m_document, &entries);
            for (auto& entry : entries) {
                if (isType(entry->event, "breakStart")) {
                    if (!marker->breakEvents) marker->breakEvents = std::make_unique<SSAIBreakEvents>();
                    marker->breakEvents->push_back(std::move(entry));
                } else if (isType(entry->event, "breakEnd") && m_currentPod->breakEvents) {
                    m_currentPod->breakEvents->push_back(std::move(entry));
                }
            }
        }
    } else if (isType(type, "AdBegin")) {
        if (KSDK* sdk = root())
            sdk->createAd(UTF8String::fromInt(++m_nextAdNumber), int32_t(AdType::LINEAR), false, AdAsset(), nullptr,
                          marker->durationMs, nullptr, int32_t(AdInsertionType::SERVER_INSERTED), false, false,
                          marker->ad.slot());
        if (m_document->parse(fragment) == 0 && m_document->firstChildElement(nullptr))
            readVastPart(*m_document, marker.get());
    }
    // The kernel array's bound: a record past it is dropped rather than handed out unowned.
    if (m_markers.size() >= kernel::kArrayLimit) return nullptr;
    SSAIMarker* record = marker.get();
    m_markers.push_back(std::move(marker));
    return record;
}

SSAIMarker* VastParser::findMarker(const UTF8String& id, int) const {
    for (const auto& m : m_markers)
        if (UTF8String::compare(m->id, id) == 0) return m.get();
    return nullptr;
}

void VastParser::fireBreakEvents(SSAIMarker* marker, const char* name) {
    if (!marker->adBreak || !marker->breakEvents) return;
    for (const auto& e : *marker->breakEvents)
        if (isType(e->event, name)) PingURL(e->url);
}

void VastParser::fireLinearEvents(SSAIMarker* marker, const char* name) {
    for (const auto& ad : marker->ads)
        for (const auto& creative : ad->creatives)
            for (const auto& linear : creative->linears)
                for (const auto& e : linear->trackingEvents)
                    if (isType(e->event, name)) PingURL(e->url);
}

void VastParser::fireEvent(SSAIMarker* marker, int kind) {
    if (marker == nullptr) return;
    switch (kind) {
    case BreakStart: fireBreakEvents(marker, "breakStart"); break;
    case BreakEnd: fireBreakEvents(marker, "breakEnd"); break;
    case AdStart:
        for (const auto& ad : marker->ads)
            for (const auto& impression : ad->impressions) PingURL(impression->url);
        fireLinearEvents(marker, "start");
        fireLinearEvents(marker, "creativeView");
        marker->firstQuartileSent = marker->midpointSent = marker->thirdQuartileSent = false;
        break;
    case AdComplete:
        updateProgress(marker, 100.0);
        fireLinearEvents(marker, "complete");
        break;
    default: break;
    }
}

void VastParser::updateProgress(SSAIMarker* marker, double percent) {
    if (marker == nullptr || std::isnan(percent)) return;
    if (percent >= 25 && !marker->firstQuartileSent) {
        fireLinearEvents(marker, "firstQuartile");
        marker->firstQuartileSent = true;
    }
    if (percent >= 50 && !marker->midpointSent) {
        fireLinearEvents(marker, "midpoint");
        marker->midpointSent = true;
    }
    if (percent >= 75 && !marker->thirdQuartileSent) {
        fireLinearEvents(marker, "thirdQuartile");
        marker->thirdQuartileSent = true;
    }
}

}  // namespace mediasdk
