#include <gtest/gtest.h>

#include <string>

#include "mediasdk/ads/AdXml.h"
#include "mediasdk/ads/TrackingMacros.h"

namespace mediasdk {
namespace {

using kernel::UTF8String;

UTF8String u(const std::string& s) { return UTF8String(uint64_t(s.size()), s.data()); }
std::string s(const UTF8String& v) { return std::string(adxml::view(v)); }

SdkRef<Metadata> parameters(std::initializer_list<std::pair<const char*, const char*>> values) {
    MetadataFactory* factory = nullptr;
    EXPECT_EQ(MetadataFactory::getInstance(&factory), 0);
    SdkRef<Metadata> md;
    EXPECT_EQ(factory->createMetadata(md.slot()), 0);
    for (const auto& [k, v] : values) md->setValue(UTF8String::fromCString(k), UTF8String::fromCString(v));
    return md;
}

TEST(TrackingMacros, ErrorCodeFillsOnlyTheExactForms) {
    const struct {
        const char* url;
        const char* expected;
    } cases[] = {
        {"http://h/e?c=[ERRORCODE]&d=%5BERRORCODE%5D", "http://h/e?c=405&d=405"},
        {"http://h/e?c=[errorcode]&d=%5bERRORCODE%5d", "http://h/e?c=[errorcode]&d=%5bERRORCODE%5d"},
        {"[ERRORCODE][ERRORCODE]", "405405"},
        {"", ""},
    };
    for (const auto& c : cases) {
        UTF8String url = u(c.url);
        replaceErrorCodeMacro(&url, 405);
        EXPECT_EQ(s(url), c.expected);
    }
}

TEST(TrackingMacros, RequestMacrosGiveFreshNumbersAndLeaveTheErrorCode) {
    UTF8String url = u("a=[random]&b=[random]&c=%5BCACHEBUSTING%5D&t=[timestamp]&e=[ERRORCODE]");
    expandRequestMacros(&url, nullptr);
    const std::string out = s(url);
    EXPECT_EQ(out.find("[random]"), std::string::npos);
    EXPECT_EQ(out.find("CACHEBUSTING"), std::string::npos);
    EXPECT_NE(out.find("e=[ERRORCODE]"), std::string::npos);
    const size_t t = out.find("t=");
    const long long seconds = std::stoll(out.substr(t + 2));
    EXPECT_GT(seconds, 1600000000LL);
    EXPECT_LT(seconds, 5000000000LL);
}

TEST(TrackingMacros, CustomParametersAreEscapedAndInsertedOnce) {
    SdkRef<Metadata> md = parameters({{"site", "a b&c=d"}, {"self", "[self]"}, {"plain", "x-1_y.z~"}});
    UTF8String url = u("http://h/v?s=[site]&e=%5Bsite%5D&me=[self][self]&p=[plain]&n=[absent]&l=[SITE]");
    expandRequestMacros(&url, md.get());
    EXPECT_EQ(s(url),
              "http://h/v?s=a%20b%26c%3Dd&e=a%20b%26c%3Dd&me=%5Bself%5D%5Bself%5D&p=x-1_y.z~&n=[absent]&l=[SITE]");
}

TEST(TrackingMacros, ReportUrlCarriesTheSetFieldsInOrder) {
    ZandrelRequestContext context;
    EXPECT_EQ(s(adErrorReportUrl(&context, 1108)), "");
    context.playerErrorUrl = u("http://ads/err?x=1");
    EXPECT_EQ(s(adErrorReportUrl(&context, 1108)), "");  // no u value: nothing is sent
    context.u = u("abc");
    EXPECT_EQ(s(adErrorReportUrl(&context, 1108)), "http://ads/err?x=1&u=abc&errorId=1108");
    context.zone = u("z 1");
    EXPECT_EQ(s(adErrorReportUrl(&context, 1109)), "http://ads/err?x=1&u=abc&z=z%201&errorId=1109");
    context.pageUrl = u("http://p/?q=1");
    context.l = u("L");
    context.s = u("S");
    context.cid = u("C");
    context.uid = u("U");
    context.t = u("T");
    context.adId = u("ad7");
    EXPECT_EQ(
        s(adErrorReportUrl(&context, -1)),
        "http://ads/err?x=1&u=abc&pageUrl=http%3A%2F%2Fp%2F%3Fq%3D1&l=L&s=S&cid=C&uid=U&z=z%201&t=T&a=ad7&errorId=-1");
}

}  // namespace
}  // namespace mediasdk
