#include "mediasdk/adsignal/AdBannerAsset.h"

#include <string>

namespace mediasdk {

namespace {

void retain(KSDKStringList* list) {
    if (list != nullptr) list->addRef();
}
void drop(KSDKStringList*& list) {
    if (list != nullptr) list->release();
    list = nullptr;
}

std::string text(const kernel::UTF8String& s) { return std::string(s.c_str() != nullptr ? s.c_str() : "", s.length()); }

// The characters that end or open something inside a quoted attribute value.
std::string escapeAttribute(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (const char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// For a single-quoted string of the onclick script.
std::string escapeScriptString(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (const char c : s) {
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    return out;
}

// Pieces are appended whole: a piece cut at a buffer's end would leave an attribute or an
// element open.
void appendPiece(std::string& markup, const std::string& piece) { markup += piece; }

template <typename Each>
void forEach(const KSDKStringList* list, Each each) {
    if (list == nullptr) return;
    for (uint32_t i = 0; i < list->count(); ++i) each(text((*list)[i]));
}

std::string pixel(const std::string& url) {
    return "<img src=\"" + escapeAttribute(url) +
           "\" width=\"1\" height=\"1\" border=\"0\" style=\"height:1px;width:1px;border:0;position:absolute;top:0;"
           "left:0;background-color:Transparent;background-image:none;padding:0;margin:0;\">";
}

}  // namespace

AdBannerAsset::AdBannerAsset(const kernel::UTF8String& id, double duration, const MediaResource& resource,
                             const kernel::UTF8String& resourceText, const AdClick& click, uint32_t width,
                             uint32_t height, const kernel::UTF8String& kindText, MetadataInterface* metadata,
                             KSDKStringList* clickTrackingUrls, KSDKStringList* impressionUrls)
    : asset(id, resource, click, metadata, duration),
      hasResource(resource.type != int32_t(MediaResourceType::UNKNOWN) && resource.url.length() != 0), width(width),
      height(height), kindText(kindText), resource(resourceText), clickThroughUrl(click.url),
      impressionUrls(impressionUrls), clickTrackingUrls(clickTrackingUrls) {
    retain(impressionUrls);
    retain(clickTrackingUrls);
    if (kindText.compareCString("iframe") == 0)
        resourceKind = kIframe;
    else if (kindText.compareCString("static") == 0)
        resourceKind = kStatic;
    else
        resourceKind = kHtml;
}

AdBannerAsset::AdBannerAsset(const AdBannerAsset& other)
    : asset(other.asset), hasResource(other.hasResource), width(other.width), height(other.height),
      resourceKind(other.resourceKind), kindText(other.kindText), resource(other.resource),
      clickThroughUrl(other.clickThroughUrl), impressionUrls(other.impressionUrls),
      clickTrackingUrls(other.clickTrackingUrls), markup(other.markup) {
    retain(impressionUrls);
    retain(clickTrackingUrls);
}

AdBannerAsset& AdBannerAsset::operator=(const AdBannerAsset& other) {
    if (this == &other) return *this;
    retain(other.impressionUrls);
    retain(other.clickTrackingUrls);
    drop(impressionUrls);
    drop(clickTrackingUrls);
    asset = other.asset;
    hasResource = other.hasResource;
    width = other.width;
    height = other.height;
    resourceKind = other.resourceKind;
    kindText = other.kindText;
    resource = other.resource;
    clickThroughUrl = other.clickThroughUrl;
    impressionUrls = other.impressionUrls;
    clickTrackingUrls = other.clickTrackingUrls;
    markup = other.markup;
    return *this;
}

AdBannerAsset::~AdBannerAsset() {
    drop(impressionUrls);
    drop(clickTrackingUrls);
}

kernel::UTF8String bannerResourceType(const AdBannerAsset& banner) {
    switch (banner.resourceKind) {
    case AdBannerAsset::kIframe: return kernel::UTF8String::fromCString("iframe");
    case AdBannerAsset::kStatic:
    case AdBannerAsset::kHtml: return kernel::UTF8String::fromCString("html");
    default: return kernel::UTF8String();
    }
}

const kernel::UTF8String& bannerData(AdBannerAsset& banner) {
    if (!banner.hasResource) return banner.markup;
    std::string markup;
    switch (banner.resourceKind) {
    case AdBannerAsset::kStatic: {
        appendPiece(markup, " <a href=\"" + escapeAttribute(text(banner.clickThroughUrl)) +
                                "\" target=\"_blank\"><img width=\"" +
                                std::to_string(static_cast<int32_t>(banner.width)) + "\" height=\"" +
                                std::to_string(static_cast<int32_t>(banner.height)) + "\" src=\"" +
                                escapeAttribute(text(banner.resource)) + "\" alt=\"\" border=\"0\" onclick=\"");
        forEach(banner.clickTrackingUrls, [&](const std::string& url) {
            appendPiece(markup, "(new Image()).src ='" + escapeAttribute(escapeScriptString(url)) + "';");
        });
        appendPiece(markup, "\"></a>");
        forEach(banner.impressionUrls, [&](const std::string& url) { appendPiece(markup, "\n " + pixel(url)); });
        break;
    }
    case AdBannerAsset::kIframe:
        if (banner.impressionUrls == nullptr || banner.impressionUrls->count() == 0) {
            banner.markup = banner.resource;
            return banner.markup;
        }
        appendPiece(markup, "<iframe width=\"" + std::to_string(static_cast<int32_t>(banner.width)) + "\" height=\"" +
                                std::to_string(static_cast<int32_t>(banner.height)) +
                                "\" frameborder=\"0\" scrolling=\"no\" allowtransparency=\"true\" leftmargin=\"0\" "
                                "rightmargin=\"0\" marginwidth=\"0\" marginheight=\"0\" src=\"" +
                                escapeAttribute(text(banner.resource)) + "\"></iframe>");
        forEach(banner.impressionUrls, [&](const std::string& url) { appendPiece(markup, "\n " + pixel(url)); });
        break;
    case AdBannerAsset::kHtml:
        appendPiece(markup, text(banner.resource));
        forEach(banner.impressionUrls, [&](const std::string& url) { appendPiece(markup, pixel(url)); });
        break;
    default: return banner.markup;
    }
    banner.markup = kernel::UTF8String(markup.size(), markup.data());
    return banner.markup;
}

}  // namespace mediasdk
