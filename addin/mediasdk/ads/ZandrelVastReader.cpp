#include "mediasdk/ads/ZandrelVastReader.h"

#include <memory>
#include <string>

#include "mediasdk/ads/AdXml.h"
#include "mediasdk/ads/TrackingMacros.h"
#include "mediasdk/sdk/CountedHold.h"
#include "mediasdk/sdk/XmlDomDocument.h"

namespace mediasdk {

using kernel::UTF8String;

namespace {

struct DocumentDeleter {
    void operator()(XmlDomDocument* document) const { XmlDomDocument::destroy(document); }
};

template <typename T>
SdkRef<T> adopt(T* object) {
    return SdkRef<T>::adopt(held(object));
}

// The children named name, at most kMaxElementsPerList of them.
std::vector<XmlDomNode*> children(XmlDomNode* element, const char* name) {
    adxml::ElementList list;
    adxml::childElementsNamed(element, name, &list);
    std::vector<XmlDomNode*> out;
    for (uint32_t i = 0; i < list.count() && i < ZandrelVastReader::kMaxElementsPerList; ++i) out.push_back(list[i]);
    return out;
}

uint32_t childCount(XmlDomNode* element, const char* name) {
    adxml::ElementList list;
    adxml::childElementsNamed(element, name, &list);
    return list.count();
}

UTF8String attribute(XmlDomNode* element, const char* name) {
    return copyNormalised(adxml::attributeValue(element, name));
}

}  // namespace

// Documents indent their values, often inside CDATA sections: the white space around a value is
// not part of it (a URL with a line feed in front of it cannot be requested).
UTF8String vastElementText(XmlDomNode* element) {
    const UTF8String text = copyNormalised(adxml::elementText(element));
    std::string_view v = adxml::view(text);
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    size_t begin = 0, end = v.size();
    while (begin < end && space(v[begin])) ++begin;
    while (end > begin && space(v[end - 1])) --end;
    if (begin == 0 && end == v.size()) return text;
    return adxml::text(v.substr(begin, end - begin));
}

namespace {

UTF8String textOf(XmlDomNode* element) { return vastElementText(element); }

UTF8String childText(XmlDomNode* element, const char* name) { return textOf(adxml::firstChildNamed(element, name)); }

bool hasDigitAfterSign(const UTF8String& text) {
    const std::string_view v = adxml::view(text);
    size_t i = 0;
    while (i < v.size() && (v[i] == ' ' || (v[i] >= '\t' && v[i] <= '\r'))) ++i;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
    return i < v.size() && v[i] >= '0' && v[i] <= '9';
}

// Absent, empty or not starting with a number: true; a number: whether it is not 0.
bool booleanAttribute(XmlDomNode* element, const char* name) {
    const UTF8String value = adxml::attributeValue(element, name);
    if (!hasDigitAfterSign(value)) return true;
    return adxml::leadingInt(value) != 0;
}

int32_t intAttribute(XmlDomNode* element, const char* name) {
    return adxml::leadingInt(adxml::attributeValue(element, name));
}

bool sameLowered(const UTF8String& a, const UTF8String& b) {
    return adxml::view(lowerAscii(a)) == adxml::view(lowerAscii(b));
}

class AdReader {
public:
    AdReader(const AdRequestSettings* settings, VastAd* parent) : m_settings(settings), m_parent(parent) {}

    SdkRef<VastAd> readAd(XmlDomNode* element) {
        SdkRef<VastAd> ad = adopt(new VastAd(attribute(element, "id")));
        ad->inheritsFallbackDefault = m_parent ? m_parent->inheritsFallbackDefault : true;
        const UTF8String sequence = adxml::attributeValue(element, "sequence");
        ad->sequence = hasDigitAfterSign(sequence) ? adxml::leadingInt(sequence) : -1;
        std::vector<XmlDomNode*> inlines = children(element, "InLine");
        for (uint32_t i = 0; i < inlines.size(); ++i) {
            SdkRef<VastAdData> data = adopt(new VastAdData);
            readAdData(ad.get(), data.get(), inlines[i], false);
            if (!data->invalid) ad->inLineList.push_back(data);
        }
        std::vector<XmlDomNode*> wrappers = children(element, "Wrapper");
        for (uint32_t i = 0; i < wrappers.size(); ++i) {
            XmlDomNode* node = wrappers[i];
            SdkRef<VastWrapper> wrapper = adopt(new VastWrapper);
            wrapper->followAdditionalWrappers =
                !adxml::equals(adxml::attributeValue(node, "followAdditionalWrappers"), "false");
            const UTF8String fallback = adxml::attributeValue(node, "fallbackOnNoAd");
            wrapper->fallbackOnNoAd = adxml::equals(fallback, "true");
            if (fallback.length() > 0 && m_parent) {
                ad->fallbackOnNoAd = m_parent->fallbackOnNoAd = wrapper->fallbackOnNoAd;
                ad->fallbackOnNoAdGiven = m_parent->fallbackOnNoAdGiven = true;
            }
            wrapper->allowMultipleAds = attribute(node, "allowMultipleAds");
            readAdData(ad.get(), wrapper.get(), node, true);
            ad->fallbackOnNoAd = wrapper->fallbackOnNoAd;
            ad->wrapper = wrapper;
        }
        return ad;
    }

private:
    void readAdData(VastAd* ad, VastAdData* data, XmlDomNode* element, bool isWrapper) {
        data->adId = ad->id;
        if (isWrapper) static_cast<VastWrapper*>(data)->adTagUri = childText(element, "VASTAdTagURI");
        data->adSystem = childText(element, "AdSystem");
        data->adTitle = childText(element, "AdTitle");
        data->description = childText(element, "Description");
        data->survey = childText(element, "Survey");
        data->errorUrl = childText(element, "Error");
        std::vector<XmlDomNode*> impressions = children(element, "Impression");
        for (uint32_t i = 0; i < impressions.size(); ++i) {
            VastTrackingUrl record;
            record.url = textOf(impressions[i]);
            record.kind = kTrackCreativeView;
            if (record.url.length() > 0) data->impressions.push_back(record);
        }
        std::vector<XmlDomNode*> creativesLists = children(element, "Creatives");
        for (uint32_t i = 0; i < creativesLists.size(); ++i) {
            std::vector<XmlDomNode*> creatives = children(creativesLists[i], "Creative");
            for (uint32_t c = 0; c < creatives.size(); ++c) readCreative(data, creatives[c], isWrapper);
        }
        if (data->linear && data->errorUrl.length() > 0) {
            UTF8String url = data->errorUrl;
            replaceErrorCodeMacro(&url, 400);
            SdkRef<VastTrackingEvent> event = adopt(new VastTrackingEvent(kTrackVastError));
            VastTrackingUrl record;
            record.url = url;
            record.kind = kTrackVastError;
            event->urls.push_back(record);
            data->linear->addTrackingEvent(event.get());
        }
    }

    struct CreativeIds {
        UTF8String id;
        UTF8String adId;
        int32_t sequence = 0;
    };

    void readCreative(VastAdData* data, XmlDomNode* element, bool isWrapper) {
        CreativeIds ids;
        ids.id = attribute(element, "id");
        ids.adId = attribute(element, "AdID");
        const UTF8String sequence = adxml::attributeValue(element, "sequence");
        ids.sequence = sequence.length() > 0 ? adxml::leadingInt(sequence) : 0;
        std::vector<XmlDomNode*> linears = children(element, "Linear");
        for (uint32_t i = 0; i < linears.size(); ++i) readLinear(data, linears[i], ids, isWrapper);
        std::vector<XmlDomNode*> nonLinears = children(element, "NonLinearAds");
        for (uint32_t i = 0; i < nonLinears.size(); ++i) readNonLinear(nonLinears[i]);
        std::vector<XmlDomNode*> companionAds = children(element, "CompanionAds");
        for (uint32_t i = 0; i < companionAds.size(); ++i) {
            std::vector<XmlDomNode*> companions = children(companionAds[i], "Companion");
            for (uint32_t c = 0; c < companions.size(); ++c) readCompanion(data, companions[c], ids);
        }
    }

    void readTrackingEvents(VastCreative* creative, XmlDomNode* element) {
        std::vector<XmlDomNode*> lists = children(element, "TrackingEvents");
        for (uint32_t i = 0; i < lists.size(); ++i) {
            std::vector<XmlDomNode*> trackings = children(lists[i], "Tracking");
            for (uint32_t t = 0; t < trackings.size(); ++t) readTracking(creative, trackings[t]);
        }
    }

    void readTracking(VastCreative* creative, XmlDomNode* element) {
        const UTF8String name = adxml::attributeValue(element, "event");
        if (name.length() == 0) return;
        const int32_t kind = eventKindFromName(name);
        SdkRef<VastTrackingEvent> event;
        if (creative->findTrackingEvent(kind, event.slot(), false) != kSDKSuccess) {
            event = adopt(new VastTrackingEvent(kind));
            creative->addTrackingEvent(event.get());
        }
        // One event can collect many elements; past the bound further ones are not kept.
        if (event->urls.size() >= ZandrelVastReader::kMaxElementsPerList) return;
        VastTrackingUrl record;
        record.url = textOf(element);
        record.kind = kind;
        const UTF8String offset = adxml::attributeValue(element, "offset");
        if (kind == kTrackProgress && offset.length() > 0) {
            const std::string_view v = adxml::view(offset);
            const size_t percent = v.find('%');
            if (percent != std::string_view::npos) {
                record.offset = adxml::leadingInt(adxml::text(v.substr(0, percent)));
                record.offsetIsPercent = true;
            } else if (v.find(':') != std::string_view::npos) {
                record.offset = adxml::clockTimeToSeconds(offset);
            } else {
                record.offset = adxml::leadingInt(offset);
            }
        }
        event->urls.push_back(record);
    }

    void readLinear(VastAdData* data, XmlDomNode* element, const CreativeIds& ids, bool isWrapper) {
        SdkRef<VastLinear> linear = adopt(new VastLinear);
        linear->id = ids.id;
        linear->adId = ids.adId;
        linear->sequence = ids.sequence;
        const UTF8String skip = attribute(element, "skipoffset");
        if (skip.length() > 0) data->skipOffset = skip;
        readTrackingEvents(linear.get(), element);
        const UTF8String duration = childText(element, "Duration");
        if (duration.length() > 0) linear->duration = adxml::clockTimeToSeconds(duration);
        linear->adParameters = childText(element, "AdParameters");
        std::vector<XmlDomNode*> clickLists = children(element, "VideoClicks");
        for (uint32_t i = 0; i < clickLists.size(); ++i) {
            SdkRef<VastVideoClicks> clicks = adopt(new VastVideoClicks);
            clicks->clickThrough = childText(clickLists[i], "ClickThrough");
            appendTexts(clickLists[i], "ClickTracking", &clicks->clickTracking);
            appendTexts(clickLists[i], "CustomClick", &clicks->customClick);
            linear->videoClicks = clicks;
        }
        std::vector<XmlDomNode*> mediaLists = children(element, "MediaFiles");
        for (uint32_t i = 0; i < mediaLists.size(); ++i) chooseMediaFileOf(linear.get(), mediaLists[i]);
        if (!linear->mediaFiles.empty()) linear->apiFramework = linear->mediaFiles.front().apiFramework;
        data->linear = linear;
        if (!isWrapper) {
            const bool noDuration = !(linear->duration > 0) && !adxml::equals(linear->apiFramework, "VPAID");
            if (noDuration || linear->mediaFiles.empty()) data->invalid = true;
        }
    }

    static void appendTexts(XmlDomNode* element, const char* name, std::vector<UTF8String>* out) {
        std::vector<XmlDomNode*> list = children(element, name);
        for (uint32_t i = 0; i < list.size(); ++i) {
            UTF8String text = textOf(list[i]);
            if (text.length() > 0) out->push_back(text);
        }
    }

    bool accepts(const UTF8String& type) const {
        if (m_settings == nullptr) return true;
        if (m_settings->creativeRepackagingEnabled) return true;
        if (m_settings->validMimeTypes.empty()) return true;
        for (const UTF8String& accepted : m_settings->validMimeTypes)
            if (accepted.length() > 0 && sameLowered(accepted, type)) return true;
        return false;
    }

    void chooseMediaFileOf(VastLinear* linear, XmlDomNode* element) {
        std::vector<XmlDomNode*> files = children(element, "MediaFile");
        if (files.size() == 0) return;
        const UTF8String format = m_settings ? m_settings->creativeRepackagingFormat : UTF8String();
        int32_t bestBitrate = 0;
        uint32_t chosen = 0;
        bool any = false;
        for (uint32_t i = 0; i < files.size(); ++i) {
            const UTF8String type = adxml::attributeValue(files[i], "type");
            if (format.length() > 0 && !sameLowered(type, format)) continue;
            if (!accepts(type)) continue;
            const int32_t bitrate = intAttribute(files[i], "bitrate");
            if (bitrate >= bestBitrate) {
                bestBitrate = bitrate;
                chosen = i;
                any = true;
            }
        }
        linear->mediaFiles.push_back(readMediaFile(files[any ? chosen : 0]));
    }

    static VastMediaFile readMediaFile(XmlDomNode* element) {
        VastMediaFile file;
        file.url = textOf(element);
        file.id = attribute(element, "id");
        const UTF8String delivery = adxml::attributeValue(element, "delivery");
        file.delivery = adxml::equals(delivery, "streaming")     ? VastMediaFile::kStreaming
                        : adxml::equals(delivery, "progressive") ? VastMediaFile::kProgressive
                                                                 : VastMediaFile::kOther;
        file.type = attribute(element, "type");
        file.apiFramework = attribute(element, "apiFramework");
        file.bitrate = intAttribute(element, "bitrate");
        file.width = intAttribute(element, "width");
        file.height = intAttribute(element, "height");
        file.scalable = booleanAttribute(element, "scalable");
        file.maintainAspectRatio = booleanAttribute(element, "maintainAspectRatio");
        return file;
    }

    static UTF8String onlyText(XmlDomNode* element, const char* name) {
        return childCount(element, name) < 2 ? childText(element, name) : UTF8String();
    }

    static void readNonLinear(XmlDomNode* element) {
        // Read for its checks and dropped: nothing of it reaches the ad data.
        SdkRef<VastNonLinear> nonLinear = adopt(new VastNonLinear);
        nonLinear->scalable = booleanAttribute(element, "scalable");
        nonLinear->maintainAspectRatio = booleanAttribute(element, "maintainAspectRatio");
        nonLinear->clickThrough = onlyText(element, "NonLinearClickThrough");
        nonLinear->adParameters = onlyText(element, "AdParameters");
    }

    void readCompanion(VastAdData* data, XmlDomNode* element, const CreativeIds& ids) {
        SdkRef<VastCompanion> companion = adopt(new VastCompanion);
        companion->sequence = ids.sequence;
        companion->adId = ids.adId;
        companion->id = attribute(element, "id");
        companion->width = intAttribute(element, "width");
        companion->height = intAttribute(element, "height");
        companion->expandedWidth = intAttribute(element, "expandedWidth");
        companion->expandedHeight = intAttribute(element, "expandedHeight");
        companion->apiFramework = attribute(element, "apiFramework");
        static constexpr struct {
            const char* name;
            int32_t kind;
        } kResources[] = {{"StaticResource", VastCompanion::kStatic},
                          {"IFrameResource", VastCompanion::kIFrame},
                          {"HTMLResource", VastCompanion::kHtml}};
        for (const auto& resource : kResources) {
            XmlDomNode* node = adxml::firstChildNamed(element, resource.name);
            if (node == nullptr) continue;
            companion->resourceKind = resource.kind;
            companion->resource = textOf(node);
        }
        readTrackingEvents(companion.get(), element);
        companion->clickThrough = onlyText(element, "CompanionClickThrough");
        appendTexts(element, "CompanionClickTracking", &companion->clickTrackings);
        companion->adParameters = onlyText(element, "AdParameters");
        if (data->companions.size() < ZandrelVastReader::kMaxElementsPerList) data->companions.push_back(companion);
    }

    const AdRequestSettings* m_settings;
    VastAd* m_parent;
};

}  // namespace

UTF8String copyNormalised(const UTF8String& source) {
    const std::string_view in = adxml::view(source);
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        const auto byte = uint8_t(in[i]);
        size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
        bool valid = length > 0 && i + length <= in.size();
        uint32_t code = length == 1 ? byte : length == 2 ? (byte & 0x1F) : length == 3 ? (byte & 0x0F) : (byte & 0x07);
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = uint8_t(in[i + k]);
            if ((next & 0xC0) != 0x80) valid = false;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF do not decode either.
        static constexpr uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (valid && (code < kMinimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) valid = false;
        if (!valid) {
            ++i;
            continue;
        }
        out.append(in.substr(i, length));
        i += length;
    }
    if (out.size() == in.size()) return source;
    return adxml::text(out);
}

ZandrelVastReader::ZandrelVastReader(const AdRequestSettings* settings, VastAd* parent)
    : m_settings(settings), m_parent(adopt(parent)) {}

int32_t ZandrelVastReader::read(const UTF8String& text, VastAdList** out) {
    if (out == nullptr) return kNotVast;
    drop(*out);
    if (text.length() == 0 || text.length() > kMaxTextBytes) return kNotVast;
    std::unique_ptr<XmlDomDocument, DocumentDeleter> document(XmlDomDocument::create());
    if (document->parse(text) != 0) return kNotVast;
    XmlDomNode* root = document->firstChildElement("");
    if (root == nullptr || !adxml::equals(adxml::elementName(root), "VAST")) return kNotVast;
    const UTF8String version = adxml::attributeValue(root, "version");
    static constexpr const char* kVersions[] = {"2.0", "2.0.0", "2.0.1", "3.0"};
    bool supported = false;
    for (const char* accepted : kVersions) supported = supported || adxml::equals(version, accepted);
    if (!supported) return kUnsupportedVersion;
    adxml::ElementList ads;
    adxml::childElementsNamed(root, "Ad", &ads);
    if (ads.count() == 0) return kNotVast;
    SdkRef<VastAdList> list = adopt(new VastAdList(m_parent.get()));
    AdReader reader(m_settings, m_parent.get());
    for (uint32_t i = 0; i < ads.count() && i < kMaxAds; ++i) {
        SdkRef<VastAd> ad = reader.readAd(ads[i]);
        list->addAd(ad.get());
    }
    *out = held(list.get());
    return kRead;
}

}  // namespace mediasdk
