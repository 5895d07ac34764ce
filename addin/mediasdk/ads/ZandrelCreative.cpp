#include "mediasdk/ads/ZandrelCreative.h"

#include "mediasdk/ads/ZandrelTrackingEventNames.h"
#include "mediasdk/sdk/CountedHold.h"
#include "mediasdk/sdk/TextConversions.h"

namespace mediasdk {

using kernel::UTF8String;

namespace {

UTF8String empty() { return UTF8String::fromCString(""); }

template <size_t N>
int32_t indexOfName(const UTF8String& text, const char* const (&names)[N], int32_t fallback) {
    const UTF8String lowered = kernel::toLowerASCII(text);
    for (size_t i = 0; i < N; ++i)
        if (adxml::equals(lowered, names[i])) return int32_t(i);
    return fallback;
}

}  // namespace

void ZandrelMediaFile::readElement(XmlDomNode* node) {
    url = adxml::attributeValue(node, "src");
    width = adxml::leadingInt(adxml::attributeValue(node, "width"));
    height = adxml::leadingInt(adxml::attributeValue(node, "height"));
    mimeType = adxml::attributeValue(node, "type");
}

int32_t ZandrelClick::readElement(AdNetworkWorkerPool* pool, ZandrelRequestContext* context, XmlDomNode* node) {
    (void)ZandrelAdElement::readElement(pool, context, node);
    url = adxml::attributeValue(node, "href");
    title = adxml::attributeValue(node, "title");
    return kSDKSuccess;
}

ZandrelCreative::ZandrelCreative(ZandrelAdElement* owner, const UTF8String& resourceMimeType)
    : ZandrelAdElement(owner), apiFramework(empty()), adParameters(empty()), metadata(held(new adxml::StringMap)),
      resourceUrl(empty()), resourceMimeType(resourceMimeType), resourceType(UTF8String::fromCString("static")),
      vastAdId(empty()), parameters(held(new adxml::StringMap)), mediaFiles(held(new KSDKValueList<ZandrelMediaFile>)),
      clicks(held(new KSDKObjectList<ZandrelClick>)) {}

ZandrelCreative::~ZandrelCreative() {
    drop(click);
    drop(clicks);
    drop(mediaFiles);
    drop(parameters);
    drop(metadata);
}

ZandrelClick* ZandrelCreative::getClick() { return held(click); }

ZandrelClick* ZandrelCreative::getFirstClick() { return clicks->count() ? held((*clicks)[0]) : nullptr; }

void ZandrelCreative::setClick(ZandrelClick* newClick) { assignCounted(&click, newClick); }

CreativeKind ZandrelCreative::kindFromFormat(const UTF8String& format) {
    static const char* const kNames[] = {"video",   "interstitial", "skin",    "slate",
                                         "pausead", "adbug",        "overlay", "onpage"};
    return CreativeKind(indexOfName(format, kNames, -1) + 1);
}

CreativeContentType ZandrelCreative::contentTypeFromName(const UTF8String& name) {
    static const char* const kNames[] = {"linear", "nonlinear", "companion"};
    return CreativeContentType(indexOfName(name, kNames, kContentOther));
}

int32_t ZandrelCreative::readElement(AdNetworkWorkerPool* pool, ZandrelRequestContext* context, XmlDomNode* node) {
    (void)ZandrelAdElement::readElement(pool, context, node);
    const UTF8String type = adxml::attributeValue(node, "contentType");
    if (type.length() > 0) contentType = contentTypeFromName(type);
    const UTF8String runtime = adxml::attributeValue(node, "runtime");
    if (runtime.length() > 0) duration = adxml::leadingInt(runtime);
    const UTF8String params = adxml::attributeValue(node, "parameters");
    if (params.length() > 0) adxml::parseKeyValueList(params, "&", "=", parameters);
    const UTF8String framework = adxml::attributeValue(node, "apiFramework");
    if (framework.length() > 0) apiFramework = framework;

    adxml::ElementList clickElements;
    adxml::childElementsNamed(node, "click", &clickElements);
    for (uint32_t i = 0; i < clickElements.count(); ++i) {
        SdkRef<ZandrelClick> newClick = SdkRef<ZandrelClick>::adopt(held(new ZandrelClick(this)));
        newClick->readElement(pool, context, clickElements[i]);
        if (!clicks->appendElement(newClick.get())) continue;
        adxml::ElementList submissions;
        adxml::childElementsNamed(clickElements[i], "submission", &submissions);
        for (uint32_t s = 0; s < submissions.count(); ++s) {
            const UTF8String sid = adxml::attributeValue(submissions[s], "id");
            const UTF8String action = adxml::attributeValue(submissions[s], "action");
            if (sid.length() == 0 || action.length() == 0 || !adxml::equals(sid, "click")) continue;
            addTrackingUrl(new TrackingUrlRecord(pool, action, kTrackClick, true, false, 0), kTrackClick);
        }
    }

    adxml::ElementList tracking;
    adxml::childElementsNamed(node, "tracking", &tracking);
    for (uint32_t i = 0; i < tracking.count(); ++i)
        addTrackingFromActuate(pool, adxml::attributeValue(tracking[i], "actuate"),
                               adxml::attributeValue(tracking[i], "action"));

    adxml::ElementList files;
    adxml::childElementsNamed(node, "mediaFile", &files);
    for (uint32_t i = 0; i < files.count(); ++i) {
        ZandrelMediaFile file;
        file.url = empty();
        file.id = empty();
        file.mimeType = empty();
        file.apiFramework = empty();
        file.readElement(files[i]);
        if (!mediaFiles->append(file)) break;
    }
    if (mediaFiles->count() > 0) {
        const ZandrelMediaFile& first = (*mediaFiles)[0];
        resourceUrl = first.url;
        resourceMimeType = first.mimeType;
        width = first.width;
        height = first.height;
    }
    return kSDKSuccess;
}

void ZandrelCreative::addTrackingFromActuate(AdNetworkWorkerPool* pool, const UTF8String& actuate,
                                             const UTF8String& action) {
    int32_t type = -1;
    bool append = true;
    if (actuate.length() == 0) {
        type = kTrackCreativeView;
    } else if (adxml::equals(actuate, "click")) {
        type = kTrackClick;
        append = false;
    } else if (actuate.endsWithCString("%")) {
        switch (adxml::leadingInt(actuate)) {
        case 0: type = kTrackStart; break;
        case 25: type = kTrackFirstQuartile; break;
        case 50: type = kTrackMidpoint; break;
        case 75: type = kTrackThirdQuartile; break;
        case 100: type = kTrackComplete; break;
        default: break;
        }
    }
    if (type < 0) return;
    addTrackingUrl(new TrackingUrlRecord(pool, action, type, append, false, 0), type);
}

bool ZandrelCreative::choosePlayableMediaFile(ZandrelMediaFile** out) {
    if (mediaFiles == nullptr || mediaFiles->count() == 0) return false;
    struct Rank {
        const char* type;
        int32_t rank;
    };
    static constexpr Rank kRanks[] = {{"application/dash+xml", 6},
                                      {"application/x-mpegURL", 5},
                                      {"video/mp4", 4},
                                      {"video/m4v", 3},
                                      {"video/x-zlv", 2},
                                      {"video/webm", 1}};
    const auto rankOf = [](const UTF8String& type) {
        for (const Rank& r : kRanks)
            if (adxml::equals(type, r.type)) return r.rank;
        return 0;
    };
    ZandrelMediaFile& first = (*mediaFiles)[0];
    UTF8String bestType = first.mimeType;
    int32_t bestRank = rankOf(bestType);
    for (uint32_t i = 1; i < mediaFiles->count() && !adxml::equals(bestType, "application/x-mpegURL"); ++i) {
        const ZandrelMediaFile& entry = (*mediaFiles)[i];
        const int32_t r = rankOf(entry.mimeType);
        if (r > bestRank) {
            first = entry;
            bestType = entry.mimeType;
            bestRank = r;
        } else if (r == bestRank && r != 0 && first.bitrate < entry.bitrate) {
            first = entry;
            bestType = entry.mimeType;
        }
    }
    *out = &first;
    return true;
}

}  // namespace mediasdk
