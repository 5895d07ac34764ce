#include "mediasdk/ads/ZandrelVmapReader.h"

#include <memory>
#include <string>

#include "mediasdk/ads/AdXml.h"
#include "mediasdk/ads/ZandrelVastReader.h"
#include "mediasdk/sdk/CountedHold.h"
#include "mediasdk/sdk/XmlDomDocument.h"

namespace mediasdk {

using kernel::UTF8String;

namespace {

struct DocumentDeleter {
    void operator()(XmlDomDocument* document) const { XmlDomDocument::destroy(document); }
};

// Deeper trees are cut: the text is rebuilt by recursion.
constexpr int32_t kMaxDepth = 64;

void escapeInto(std::string* out, std::string_view text, bool attribute) {
    for (const char c : text) {
        switch (c) {
        case '&': *out += "&amp;"; break;
        case '<': *out += "&lt;"; break;
        case '>': *out += "&gt;"; break;
        case '"':
            if (attribute) {
                *out += "&quot;";
                break;
            }
            [[fallthrough]];
        default: *out += c;
        }
    }
}

void writeElement(std::string* out, XmlDomNode* node, int32_t depth) {
    if (node->isText()) {
        const std::unique_ptr<UTF8String> text = node->name();
        if (text) escapeInto(out, adxml::view(*text), false);
        return;
    }
    const std::unique_ptr<UTF8String> name = node->name();
    if (!name) return;
    *out += '<';
    *out += adxml::view(*name);
    if (const XmlAttributeIndex* attributes = node->attributes()) {
        attributes->forEach([out](const char* key, const char* value) {
            *out += ' ';
            *out += key;
            *out += "=\"";
            escapeInto(out, value ? std::string_view(value) : std::string_view(), true);
            *out += '"';
        });
    }
    *out += '>';
    if (depth < kMaxDepth)
        for (XmlDomNode* child = node->firstChild(); child; child = child->nextSibling())
            writeElement(out, child, depth + 1);
    *out += "</";
    *out += adxml::view(*name);
    *out += '>';
}

}  // namespace

UTF8String elementToText(XmlDomNode* element) {
    std::string out;
    if (element) writeElement(&out, element, 0);
    return adxml::text(out);
}

void VmapAdBreak::addTrackingEvent(AdNetworkWorkerPool* pool, int32_t kind, const UTF8String& url) {
    if (kind != kTrackStart && kind != kTrackComplete) return;
    trackingBeacons.emplace_back(pool, url, kind, true, false, 0);
}

void VmapAdBreak::addAdSource(VastAdList* list) {
    if (list) adSources.push_back(SdkRef<VastAdList>::adopt(held(list)));
}

VmapAdBreak* VmapAdBreak::cloneAt(AdNetworkWorkerPool* pool, int32_t offset) const {
    auto* copy = held(new VmapAdBreak(offset));
    copy->hasAllowMultipleAds = hasAllowMultipleAds;
    copy->allowMultipleAds = allowMultipleAds;
    copy->hasFollowRedirects = hasFollowRedirects;
    copy->followRedirects = followRedirects;
    for (const TrackingUrlRecord& beacon : trackingBeacons) copy->addTrackingEvent(pool, beacon.eventType, beacon.url);
    copy->adSources = adSources;
    return copy;
}

int32_t ZandrelVmapReader::parseTimeOffset(const UTF8String& text) {
    if (text.length() == 0) return -1;
    if (adxml::equals(text, "start")) return 0;
    if (adxml::equals(text, "end")) return kEndOffset;
    const std::string_view v = adxml::view(text);
    if (v.find(':') == std::string_view::npos) return 0;
    static constexpr int64_t kWeights[] = {3600, 60, 1};
    int64_t sum = 0;
    size_t start = 0;
    for (int32_t token = 0;; ++token) {
        const size_t end = v.find(':', start);
        const std::string_view piece = v.substr(start, end == std::string_view::npos ? v.npos : end - start);
        if (token < 3) sum += kWeights[token] * adxml::leadingInt(adxml::text(piece));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return int32_t(uint32_t(uint64_t(sum)));
}

void ZandrelVmapReader::repeatBreak(VmapBreakList* breaks, const VmapAdBreak* source, int32_t limit) const {
    if (source->repeatAfter <= 0) return;
    std::vector<int32_t> later;
    for (const SdkRef<VmapAdBreak>& b : *breaks)
        if (b->timeOffset > source->timeOffset) later.push_back(b->timeOffset);
    size_t front = 0;
    for (int64_t t = int64_t(source->timeOffset) + source->repeatAfter; t <= limit; t += source->repeatAfter) {
        if (breaks->size() >= kMaxExpandedBreaks) return;
        if (front == later.size() || later[front] >= t)
            breaks->push_back(SdkRef<VmapAdBreak>::adopt(source->cloneAt(m_pool, int32_t(t))));
        while (front < later.size() && later[front] <= t) ++front;
    }
}

VmapBreakList ZandrelVmapReader::read(const UTF8String& text) {
    VmapBreakList breaks;
    if (text.length() == 0 || text.length() > kMaxTextBytes) return breaks;
    std::unique_ptr<XmlDomDocument, DocumentDeleter> document(XmlDomDocument::create());
    if (document->parse(text) != 0) return breaks;
    XmlDomNode* root = document->firstChildElement("");
    if (root == nullptr) return breaks;
    adxml::ElementList elements;
    adxml::childElementsNamed(root, "vmap:AdBreak", &elements);
    for (uint32_t i = 0; i < elements.count() && breaks.size() < kMaxBreaks; ++i) {
        XmlDomNode* element = elements[i];
        const std::string type(adxml::view(adxml::attributeValue(element, "breakType")));
        if (type.substr(0, type.find(',')) != "linear") continue;
        const int32_t offset = parseTimeOffset(adxml::attributeValue(element, "timeOffset"));
        if (offset < 0) continue;
        SdkRef<VmapAdBreak> adBreak = SdkRef<VmapAdBreak>::adopt(held(new VmapAdBreak(offset)));
        breaks.push_back(adBreak);
        const int32_t repeat = parseTimeOffset(adxml::attributeValue(element, "repeatAfter"));
        if (repeat >= 0) adBreak->repeatAfter = repeat;
        if (XmlDomNode* source = adxml::firstChildNamed(element, "vmap:AdSource")) {
            // An absent attribute reads as the null string.
            std::unique_ptr<UTF8String> allow = source->attribute("allowMultipleAds");
            std::unique_ptr<UTF8String> follow = source->attribute("followRedirects");
            if (allow && allow->isNull()) allow.reset();
            if (follow && follow->isNull()) follow.reset();
            if (XmlDomNode* data = adxml::firstChildNamed(source, "vmap:VASTAdData")) {
                if (XmlDomNode* vast = adxml::firstChildNamed(data, "VAST")) {
                    adBreak->hasAllowMultipleAds = bool(allow);
                    adBreak->allowMultipleAds = allow ? *allow : UTF8String();
                    adBreak->hasFollowRedirects = bool(follow);
                    adBreak->followRedirects = follow ? *follow : UTF8String();
                    // The embedded document is read as the answer to a wrapper of the ad source's
                    // rules: allowMultipleAds as given, nested wrappers only when redirects are
                    // followed (absent or "true").
                    SdkRef<VastAd> parent =
                        SdkRef<VastAd>::adopt(held(new VastAd(m_settings ? m_settings->currentEntryId : UTF8String())));
                    parent->wrapper = SdkRef<VastWrapper>::adopt(held(new VastWrapper));
                    parent->wrapper->allowMultipleAds = allow ? *allow : UTF8String::fromCString("");
                    parent->wrapper->followAdditionalWrappers = !follow || adxml::equals(*follow, "true");
                    SdkRef<ZandrelVastReader> reader =
                        SdkRef<ZandrelVastReader>::adopt(held(new ZandrelVastReader(m_settings, parent.get())));
                    SdkRef<VastAdList> list;
                    if (reader->read(elementToText(vast), list.slot()) == ZandrelVastReader::kRead)
                        adBreak->addAdSource(list.get());
                }
            } else if (XmlDomNode* tag = adxml::firstChildNamed(source, "vmap:AdTagURI")) {
                // A list without ads that still has its tag to fetch.
                SdkRef<VastAdList> stub = SdkRef<VastAdList>::adopt(held(new VastAdList));
                stub->pendingAdTagUri = vastElementText(tag);
                adBreak->addAdSource(stub.get());
            }
        }
        if (XmlDomNode* events = adxml::firstChildNamed(element, "vmap:TrackingEvents")) {
            adxml::ElementList trackings;
            adxml::childElementsNamed(events, "vmap:Tracking", &trackings);
            for (uint32_t t = 0; t < trackings.count() && t < ZandrelVastReader::kMaxElementsPerList; ++t)
                adBreak->addTrackingEvent(m_pool, eventKindFromName(adxml::attributeValue(trackings[t], "event")),
                                          vastElementText(trackings[t]));
        }
    }
    VmapBreakList repeating;
    for (const SdkRef<VmapAdBreak>& b : breaks)
        if (b->repeatAfter > 0) repeating.push_back(b);
    for (const SdkRef<VmapAdBreak>& b : repeating) repeatBreak(&breaks, b.get(), kRepeatLimitSeconds);
    return breaks;
}

}  // namespace mediasdk
