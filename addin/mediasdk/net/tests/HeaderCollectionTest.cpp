#include <gtest/gtest.h>

#include <string>

#include "mediasdk/net/HeaderCollection.h"

using namespace mediasdk;

namespace {
kernel::ASCIIString a(const std::string& s) { return kernel::ASCIIString(s.size(), s.data()); }
std::string str(const kernel::ASCIIString& s) { return std::string(s.c_str(), s.length()); }
}  // namespace

TEST(HeaderCollection, JoinsDefaultsAndTrims) {
    HeaderHandle h = HeaderCollection::create(HeaderCollection::kRequest);
    h->set(a("Accept"), a("a"));
    h->set(a("accept"), a("  b  "));
    EXPECT_EQ(str(h->get(a("ACCEPT"))), "a, b");
    EXPECT_EQ(h->count(), 1u);
    h->set(a("TE"), a(""));
    h->setById(kHeaderAcceptEncoding, a(""));
    EXPECT_EQ(str(h->getById(kHeaderTE)), "chunked");
    EXPECT_EQ(str(h->get(a("accept-encoding"))), "identity");
    HeaderHandle other = HeaderCollection::create(HeaderCollection::kRequest);
    other->set(a("accept-encoding"), a(""));
    EXPECT_EQ(str(other->get(a("Accept-Encoding"))), "");
    EXPECT_EQ(str(other->serialize()), "accept-encoding: \r\n");
    EXPECT_EQ(str(h->getById(kHeaderNone)), "");
    EXPECT_EQ(str(h->get(a("Missing"))), "");
    EXPECT_EQ(str(h->getById(99)), "");
}

TEST(HeaderCollection, CookieAttributesAreStrippedAndJoined) {
    struct Case {
        const char* name;
        const char* first;
        const char* second;
        const char* line;
    };
    const Case cases[] = {
        {"Set-Cookie", "id=abc; Path=/; Expires=Wed, 09 Jun 2021 10:18:14 GMT; HttpOnly", "x=1; domain=.h; secure",
         "Set-Cookie: id=abc; x=1; secure"},
        {"Cookie", "a=1", "b=2;", "Cookie: a=1; b=2;"},
        // Attributes that do not follow a space stay, as do other attributes.
        {"Set-Cookie", "path=/x; Secure", "y=2; SameSite=Lax", "Set-Cookie: path=/x; Secure; y=2; SameSite=Lax"},
        // Another header keeps its text as given.
        {"X-Other", "a; path=/", "b", "X-Other: a; path=/, b"},
    };
    for (const Case& c : cases) {
        HeaderHandle h = HeaderCollection::create(HeaderCollection::kResponse);
        h->set(a(c.name), a(c.first));
        h->set(a(c.name), a(c.second));
        EXPECT_EQ(str(h->serialize()), std::string(c.line) + "\r\n") << c.first;
    }
}

TEST(HeaderCollection, ParseBlock) {
    HeaderHandle h = HeaderCollection::create(HeaderCollection::kResponse);
    const std::string block =
        "HTTP/1.1 206 Partial Content\r\nSet-Cookie: a=1; path=/\r\nSet-Cookie: b=2\r\nContent-Range: bytes 0-9/20\r\n"
        "X-Pad: v  \r\nContent-Length:10\r\n\r\n";
    h->parseBlock(block.c_str());
    EXPECT_EQ(str(h->getById(kHeaderSetCookie)), "a=1; b=2");
    EXPECT_EQ(str(h->get(a("content-range"))), "bytes 0-9/20");
    EXPECT_EQ(str(h->getById(kHeaderContentLength)), "10");
    EXPECT_NE(str(h->serialize()).find("X-Pad: v  \r\n"), std::string::npos);  // values are not trimmed
    // A block bounded by its length, without a terminating zero, and one cut inside a name.
    HeaderHandle cut = HeaderCollection::create(HeaderCollection::kResponse);
    const char raw[] = {'H', ' ', '1', '\n', 'A', ':', 'b', '\n', 'C', 'o'};
    cut->parseBlock(raw, sizeof raw);
    EXPECT_EQ(str(cut->get(a("A"))), "b");
    EXPECT_EQ(cut->count(), 1u);
    cut->parseBlock(nullptr);
}

TEST(HeaderCollection, NamesAreComparedWholeAndClonesAreIndependent) {
    // Names are keyed by their whole lower-cased text, so different names never merge.
    HeaderHandle h = HeaderCollection::create(HeaderCollection::kRequest);
    for (int i = 0; i < 200; ++i) h->set(a("X-" + std::to_string(i)), a(std::to_string(i)));
    EXPECT_EQ(h->count(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(str(h->get(a("x-" + std::to_string(i)))), std::to_string(i));
    HeaderHandle copy = h->clone();
    copy->set(a("X-1"), a("more"));
    EXPECT_EQ(str(h->get(a("X-1"))), "1");
    EXPECT_EQ(str(copy->get(a("X-1"))), "1, more");
    EXPECT_EQ(copy->kind(), HeaderCollection::kRequest);
    const HeaderView* view = h.get();
    EXPECT_EQ(str(view->getById(kHeaderNone)), "");
    EXPECT_EQ(std::string(kHttpHeaderNames[kHeaderLastModified].nameColon), "Last-Modified:");
    EXPECT_EQ(kHttpHeaderNames[kHeaderAge].key, a("age:").hash());
}
