#include <gtest/gtest.h>

#include <string>

#include "mediasdk/adsignal/AdBannerAsset.h"
#include "mediasdk/adsignal/ResponseAdBuilder.h"
#include "mediasdk/sdk/CaptionStyleNames.h"

using namespace mediasdk;

namespace {

kernel::UTF8String u(const char* s) { return kernel::UTF8String::fromCString(s); }
std::string str(const kernel::UTF8String& s) { return std::string(s.c_str() ? s.c_str() : "", s.length()); }

KSDKStringList* list(std::initializer_list<const char*> items) {
    auto* l = new KSDKStringList;
    l->addRef();
    for (const char* i : items) (void)l->append(u(i));
    return l;
}

AdBannerAsset banner(const char* kind, const char* resource, KSDKStringList* clicks, KSDKStringList* impressions,
                     uint32_t width = 300, uint32_t height = 250, const char* url = "http://ad.test/a.png") {
    MediaResource r(u(url), int32_t(MediaResourceType::CUSTOM), nullptr);
    AdBannerAsset b(u("c1"), 15000, r, u(resource), AdClick(u("k"), u(""), u("http://click.test/?a=1&b=2")), width,
                    height, u(kind), nullptr, clicks, impressions);
    if (clicks) clicks->release();
    if (impressions) impressions->release();
    return b;
}

const std::string kPixelStyle =
    "\" width=\"1\" height=\"1\" border=\"0\" style=\"height:1px;width:1px;border:0;position:absolute;top:0;left:0;"
    "background-color:Transparent;background-image:none;padding:0;margin:0;\">";

}  // namespace

TEST(CaptionStyleNames, CodesOutsideTheTablesAreDefault) {
    const struct {
        const char* (*name)(int32_t);
        int32_t code;
        const char* text;
    } cases[] = {
        {captionColorName, 4, "bright_white"},
        {captionColorName, 22, "bright_cyan"},
        {captionColorName, 23, "default"},
        {captionColorName, -1, "default"},
        {captionEdgeName, 6, "drop_shadow_right"},
        {captionEdgeName, 7, "default"},
        {captionSizeName, 3, "large"},
        {captionSizeName, 4, "default"},
        {captionFontName, 7, "small_capitals"},
        {captionFontName, 0, "default"},
        {captionFontName, INT32_MIN, "default"},
    };
    for (const auto& c : cases) EXPECT_STREQ(c.name(c.code), c.text) << c.code;

    char out[kCaptionOpacityTextSize];
    const struct {
        int32_t value;
        const char* text;
    } opacities[] = {{-1, "default"}, {0, "0"}, {-2, "-2"}, {100, "100"}, {250, "250"}, {INT32_MIN, "-2147483648"}};
    for (const auto& o : opacities) {
        captionOpacityText(o.value, out);
        EXPECT_STREQ(out, o.text);
    }
}

TEST(BannerMarkup, StaticIframeAndHtmlBanners) {
    AdBannerAsset image =
        banner("static", "http://ad.test/a.png", list({"http://ct.test/1"}), list({"http://imp.test/1"}));
    EXPECT_EQ(str(bannerResourceType(image)), "html");
    EXPECT_EQ(
        str(bannerData(image)),
        " <a href=\"http://click.test/?a=1&amp;b=2\" target=\"_blank\"><img width=\"300\" height=\"250\" "
        "src=\"http://ad.test/a.png\" alt=\"\" border=\"0\" onclick=\"(new Image()).src ='http://ct.test/1';\"></a>"
        "\n <img src=\"http://imp.test/1" +
            kPixelStyle);

    AdBannerAsset frame = banner("iframe", "http://ad.test/frame.html", nullptr, nullptr);
    EXPECT_EQ(str(bannerResourceType(frame)), "iframe");
    EXPECT_EQ(str(bannerData(frame)), "http://ad.test/frame.html");
    AdBannerAsset trackedFrame =
        banner("iframe", "http://ad.test/frame.html", nullptr, list({"http://imp.test/1"}), 728, 90);
    EXPECT_EQ(str(bannerData(trackedFrame)),
              "<iframe width=\"728\" height=\"90\" frameborder=\"0\" scrolling=\"no\" allowtransparency=\"true\" "
              "leftmargin=\"0\" rightmargin=\"0\" marginwidth=\"0\" marginheight=\"0\" "
              "src=\"http://ad.test/frame.html\"></iframe>\n <img src=\"http://imp.test/1" +
                  kPixelStyle);

    AdBannerAsset html = banner("html", "<div>hi</div>", nullptr, list({"http://i/1", "http://i/2"}));
    EXPECT_EQ(str(bannerData(html)),
              "<div>hi</div><img src=\"http://i/1" + kPixelStyle + "<img src=\"http://i/2" + kPixelStyle);
    // Rebuilt on each call, not appended to.
    EXPECT_EQ(str(bannerData(html)), str(html.markup));
    EXPECT_EQ(str(bannerData(html)).find("<div>hi</div>", 1), std::string::npos);

    AdBannerAsset none = banner("static", "x", nullptr, nullptr, 300, 250, "");
    EXPECT_FALSE(none.hasResource);
    EXPECT_EQ(str(bannerData(none)), "");
}

TEST(BannerMarkup, UrlsCannotLeaveTheirAttributeOrScriptString) {
    AdBannerAsset image = banner("static", "http://ad.test/a.png\" onerror=\"evil()",
                                 list({"http://ct.test/'+evil()+'\\"}), list({"http://imp.test/\"><script>"}));
    const std::string markup = str(bannerData(image));
    EXPECT_NE(markup.find("src=\"http://ad.test/a.png&quot; onerror=&quot;evil()\""), std::string::npos) << markup;
    EXPECT_NE(markup.find("(new Image()).src ='http://ct.test/\\&#39;+evil()+\\&#39;\\\\';"), std::string::npos)
        << markup;
    EXPECT_NE(markup.find("<img src=\"http://imp.test/&quot;&gt;&lt;script&gt;\""), std::string::npos) << markup;
    EXPECT_EQ(markup.find("<script>"), std::string::npos);
}

TEST(BannerMarkup, CopiesShareTheirTrackingLists) {
    KSDKStringList* impressions = list({"http://imp.test/1"});
    impressions->addRef();  // the test's own look at the count
    {
        AdBannerAsset a = banner("html", "<p>", nullptr, impressions);
        AdBannerAsset b(a);
        EXPECT_EQ(b.impressionUrls, impressions);
        AdBannerAsset c;
        c = b;
        EXPECT_EQ(str(bannerData(c)), str(bannerData(a)));
    }
    EXPECT_EQ(impressions->release(), 0);
}

TEST(ResponseAdBuilder, CreativeTypesAndTheRandomMacro) {
    const struct {
        const char* mime;
        MediaResourceType type;
    } cases[] = {
        {"", MediaResourceType::UNKNOWN},
        {"video/MP4", MediaResourceType::ISOBMFF},
        {"video/webm", MediaResourceType::UNKNOWN},
        {"application/x-mpegURL", MediaResourceType::HLS},
        {"vnd.apple.mpegurl", MediaResourceType::HLS},
        {"application/dash+xml", MediaResourceType::DASH},
        {"image/PNG", MediaResourceType::CUSTOM},
        {"companion", MediaResourceType::CUSTOM},
        {"application/javascript", MediaResourceType::CUSTOM},
    };
    for (const auto& c : cases) EXPECT_EQ(mimeTypeToResourceType(u(c.mime)), int32_t(c.type)) << c.mime;
    EXPECT_FALSE(isUsableResource(MediaResource(u(""), int32_t(MediaResourceType::HLS), nullptr)));
    EXPECT_FALSE(isUsableResource(MediaResource(u("http://a"), int32_t(MediaResourceType::UNKNOWN), nullptr)));
    EXPECT_TRUE(isUsableResource(MediaResource(u("http://a"), int32_t(MediaResourceType::CUSTOM), nullptr)));

    const std::string replaced = str(replaceRandomMacro(u("http://t.test/c?r=[random]&s=[random]")));
    ASSERT_EQ(replaced.rfind("http://t.test/c?r=", 0), 0u) << replaced;
    const size_t amp = replaced.find("&s=[random]");
    ASSERT_NE(amp, std::string::npos) << replaced;
    const std::string number = replaced.substr(18, amp - 18);
    EXPECT_FALSE(number.empty());
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << number;
    EXPECT_EQ(str(replaceRandomMacro(u("http://t.test/plain"))), "http://t.test/plain");
}
