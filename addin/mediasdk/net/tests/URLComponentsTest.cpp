#include <curl/curl.h>
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "mediasdk/net/URLComponents.h"

using namespace mediasdk;

namespace {

kernel::UTF8String u8(const std::string& s) { return kernel::UTF8String(s.size(), s.data()); }
std::string str(const kernel::UTF8String& s) { return std::string(s.c_str(), s.length()); }

URLHandle parse(const std::string& s) { return URLComponents::create(u8(s)); }

}  // namespace

TEST(URLComponents, CanonicalTexts) {
    struct Case {
        const char* in;
        const char* out;  // null: not valid
    };
    const std::string umlautHost = "http://h\xC3\xBC.com/p\xC3\xBC";
    const Case cases[] = {
        {"HTTP://User:Pw@HOST:80/a/./b/../c?x=1#frag", "http://User:Pw@host/a/c?x=1#frag"},
        {"http://host", "http://host/"},
        {"http://host?x", "http://host/?x"},
        {"http://", "http:/"},
        {"http:host/x", "http://host/x"},
        {"http:/host/x", "http://host/x"},
        {"https://h:443/x", "https://h/x"},
        {"https://h:8443/x", "https://h:8443/x"},
        {"rtmp://h:1935", "rtmp://h/"},
        {"http://h:99999/", "http://h:99999/"},
        {"http://h:/x", "http://h/x"},
        {"rtmp://HOST/App", "rtmp://HOST/App"},
        {"HTTP://HOST/Path", "http://host/Path"},
        {"ftp://h", nullptr},
        {"/just/a/path", nullptr},
        {"#frag", nullptr},
        {"//host/x", nullptr},
        {"", nullptr},
        {" ", nullptr},
        {"http://ho st/", nullptr},
        {"http://[::1/", nullptr},
        {"http://us er@h/", nullptr},
        {"file://c|/x", nullptr},
        {"http://h:80x/", nullptr},
        {"http://[::1]:8080/x", "http://[::1]:8080/x"},
        {"http://u:@h/", "http://u@h/"},
        {"http://:pw@h/", "http://:pw@h/"},
        {"http://@h/", "http://h/"},
        {"http://u:p:q@h/", "http://u:p:q@h/"},
        {"tcp://", "tcp://"},
        {"udp:///x", "udp:///x"},
        {"ad://x", "ad://x"},
        {"tcp://h:1234/", "tcp://h:1234/"},
        {"file:///Users/x", "file:///Users/x"},
        {"file://localhost/tmp/a", "file:///tmp/a"},
        {"file://LocalHost/x", "file://localhost/x"},
        {"file://localhost", "file:///"},
        {"file:", "file:///"},
        {"file:x", "file://x"},
        {"file://c:/dir/f", "file:///c:/dir/f"},
        {"file://u@c:/x", "file://u@/c:/x"},
        {"file://cc:/x", "file://cc/x"},
        {"file:///c|/x", "file:///c:/x"},
        {"app://foo/bar", "app:/foo/bar"},
        {"app://localhost/bar", "app:/bar"},
        {"app:///x", "app:/x"},
        {"app:", "app:/"},
        {"http://h\\a\\b?q\\r", "http://h/a/b?q\\r"},
        {"javascript:a\\b", "javascript:a\\b"},
        {"http://h/a b?c d#e f", "http://h/a%20b?c%20d#e f"},
        {"http://h/?a=<b>", "http://h/?a=%3Cb%3E"},
        {"http://h/\xC3\xA9", "http://h/%C3%A9"},
        {"http://h/%41%2f%zz", "http://h/%41%2f%zz"},
        {"  http://h/x  ", "http://h/x"},
        {umlautHost.c_str(), "http:/p%C3%BC"},
        {"http://h/a/../../b", "http://h/b"},
        {"http://h/a/b/..", "http://h/a/"},
        {"http://h/a//../b", "http://h/a/b"},
        {"http://h/a/..%2fb", "http://h/b"},
        {"http://h/a%2fb/../c", "http://h/a%2fc"},
        {"http://h/x/a%2f..%2fb", "http://h/x/a%2f..%2fb"},
        {"http://h/a/%2e/b/%2E%2e/c", "http://h/a/c"},
        {"http://h/a\tb\n", "http://h/ab"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
    };
    for (const Case& c : cases) {
        URLHandle url = parse(c.in);
        ASSERT_TRUE(url);
        EXPECT_EQ(str(url->givenText()), c.in);
        if (c.out == nullptr) {
            EXPECT_FALSE(url->valid()) << c.in << " gave " << str(url->text());
            EXPECT_EQ(url->scheme(), 0u);
            EXPECT_EQ(url->text().length(), 0u);
            continue;
        }
        EXPECT_TRUE(url->valid()) << c.in;
        EXPECT_EQ(str(url->text()), c.out) << c.in;
        // The canonical text parses to itself, but for three texts whose second reading the rules
        // change: a lowered "localhost" host, a file path read as a host, and the single slash
        // after http: that starts an authority.
        const std::map<std::string, std::string> rereadDiffers = {
            {"file://localhost/x", "file:///x"}, {"file://x", "file://x/"}, {"http:/p%C3%BC", "http://p%c3%bc/"}};
        const auto differs = rereadDiffers.find(c.out);
        EXPECT_EQ(str(parse(c.out)->text()), differs != rereadDiffers.end() ? differs->second : c.out) << c.in;
    }
}

TEST(URLComponents, SchemesPortsAndHosts) {
    struct Case {
        const char* in;
        uint32_t scheme;
        bool secure;
        uint32_t port;
        const char* host;
    };
    const Case cases[] = {
        {"HTTP://User:Pw@HOST:80/a", kSchemeHTTP, false, 80, "host"},
        {"https://h/x", kSchemeHTTP, true, 443, "h"},
        {"rtmps://h/app", kSchemeRTMPS, false, 443, "h"},
        {"rtmpte://h/app", kSchemeRTMPTE, false, 80, "h"},
        {"rtmfp://h/app", kSchemeRTMFP, false, 1935, "h"},
        {"app-storage:/x", kSchemeAppStorage, false, 0, ""},
        {"http://h:99999/", kSchemeHTTP, false, 99999, "h"},
        {"http://[::1]:8080/x", kSchemeHTTP, false, 8080, "[::1]"},
        {"http://a%41b/", kSchemeHTTP, false, 80, "aAb"},
        // A user with an empty host reports no host, so nobody connects to the user name.
        {"http://user@/x", kSchemeHTTP, false, 80, ""},
    };
    for (const Case& c : cases) {
        URLHandle url = parse(c.in);
        ASSERT_TRUE(url->valid()) << c.in;
        EXPECT_EQ(url->scheme(), c.scheme) << c.in;
        EXPECT_EQ(url->secure(), c.secure) << c.in;
        EXPECT_EQ(url->rawPort(), c.port) << c.in;
        EXPECT_EQ(str(url->host()), c.host) << c.in;
    }
    EXPECT_EQ(parse("http://h:99999/")->port(), 65535);
    URLHandle full = parse("http://u:p@h:81/p?q#f");
    const std::string t = str(full->text());
    EXPECT_EQ(t.substr(size_t(full->startOfUser()), size_t(full->endOfUser() - full->startOfUser())), "u");
    EXPECT_EQ(t.substr(size_t(full->endOfHost()), size_t(full->endOfPort() - full->endOfHost())), ":81");
    EXPECT_EQ(t.substr(size_t(full->endOfPort()), size_t(full->endOfPath() - full->endOfPort())), "/p");
    EXPECT_EQ(t.substr(size_t(full->endOfPath()), size_t(full->endOfQuery() - full->endOfPath())), "?q");
    EXPECT_EQ(full->endOfFragment(), int64_t(t.size()));
}

TEST(URLComponents, DecodeEscapes) {
    const std::pair<const char*, const char*> cases[] = {
        {"a%41b", "aAb"},     {"%00", "%00"},         {"%41%00", "A"},
        {"%%41", "%A"},       {"x%4", "x%4"},         {"%C3%A4", "\xC3\x83\xC2\xA4"},
        {"%41ab%42", "AabB"}, {"%41abc%42", "AabcB"}, {"plain", "plain"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(str(URLComponents::decodeEscapes(u8(in))), out) << in;
}

TEST(URLComponents, HandlesCountTheirUsers) {
    URLHandle a = parse("http://h/x");
    EXPECT_EQ(a.useCount(), 1);
    {
        URLHandle b = a;
        EXPECT_EQ(a.useCount(), 2);
        URLHandle clone = URLComponents::cloneHandle(b);
        EXPECT_NE(clone.get(), a.get());
        EXPECT_EQ(clone.useCount(), 1);
        EXPECT_EQ(str(clone->text()), "http://h/x");
    }
    EXPECT_EQ(a.useCount(), 1);
    URLHandle& same = a;
    a = same;
    EXPECT_EQ(a.useCount(), 1);
    EXPECT_FALSE(URLComponents::cloneHandle(URLHandle()));
}

// RFC 3986 section 5.4: the reference is merged with the base by hand; this parser's dot-segment
// removal of the merged absolute text must give the RFC's result.
TEST(URLComponents, ReferenceResolutionExamples) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://a/b/c/g", "http://a/b/c/g"},
        {"http://a/b/c/./g", "http://a/b/c/g"},
        {"http://a/b/c/g/", "http://a/b/c/g/"},
        {"http://a/b/c/.", "http://a/b/c/"},
        {"http://a/b/c/./", "http://a/b/c/"},
        {"http://a/b/c/..", "http://a/b/"},
        {"http://a/b/c/../", "http://a/b/"},
        {"http://a/b/c/../g", "http://a/b/g"},
        {"http://a/b/c/../..", "http://a/"},
        {"http://a/b/c/../../", "http://a/"},
        {"http://a/b/c/../../g", "http://a/g"},
        {"http://a/b/c/../../../g", "http://a/g"},
        {"http://a/b/c/../../../../g", "http://a/g"},
        {"http://a/./g", "http://a/g"},
        {"http://a/../g", "http://a/g"},
        {"http://a/b/c/g.", "http://a/b/c/g."},
        {"http://a/b/c/.g", "http://a/b/c/.g"},
        {"http://a/b/c/g..", "http://a/b/c/g.."},
        {"http://a/b/c/..g", "http://a/b/c/..g"},
        {"http://a/b/c/./../g", "http://a/b/g"},
        {"http://a/b/c/./g/.", "http://a/b/c/g/"},
        {"http://a/b/c/g/./h", "http://a/b/c/g/h"},
        {"http://a/b/c/g/../h", "http://a/b/c/h"},
        {"http://a/b/c/g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"http://a/b/c/g;x=1/../y", "http://a/b/c/y"},
        {"http://a/b/c/g?y/./x", "http://a/b/c/g?y/./x"},
        {"http://a/b/c/g#s/../x", "http://a/b/c/g#s/../x"},
    };
    for (const auto& [merged, expected] : cases) EXPECT_EQ(str(parse(merged)->text()), expected) << merged;
}

// Generated http and https URLs against libcurl's parser: both must agree on host, port, path and
// query, except where this parser's documented rules differ (checked in below).
TEST(URLComponents, AgreesWithCurlOnGeneratedURLs) {
    std::mt19937 random(7);
    const char* hosts[] = {"example.com", "EXAMPLE.org", "h-1.test", "127.0.0.1", "[::1]"};
    const char* ports[] = {"", ":80", ":443", ":8080", ":1"};
    const char* paths[] = {"", "/", "/a/b", "/a/./b/../c", "/x%20y", "/dir/", "/a/b/c/../../d"};
    const char* queries[] = {"", "?", "?x=1", "?a=b&c=d", "?q=%41"};
    const char* users[] = {"", "u@", "u:p@"};
    int compared = 0;
    for (int i = 0; i < 400; ++i) {
        const std::string scheme = random() % 2 ? "http" : "https";
        const std::string text = scheme + "://" + users[random() % 3] + hosts[random() % 5] + ports[random() % 5] +
                                 paths[random() % 7] + queries[random() % 5];
        URLHandle ours = parse(text);
        ASSERT_TRUE(ours->valid()) << text;
        CURLU* theirs = curl_url();
        ASSERT_EQ(curl_url_set(theirs, CURLUPART_URL, text.c_str(), 0), CURLUE_OK) << text;
        char* host = nullptr;
        char* path = nullptr;
        char* port = nullptr;
        char* query = nullptr;
        curl_url_get(theirs, CURLUPART_HOST, &host, 0);
        curl_url_get(theirs, CURLUPART_PATH, &path, 0);
        curl_url_get(theirs, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
        curl_url_get(theirs, CURLUPART_QUERY, &query, 0);
        std::string expectedHost = host;
        for (char& ch : expectedHost) ch = char(std::tolower(uint8_t(ch)));  // curl keeps the case
        EXPECT_EQ(str(ours->host()), expectedHost) << text;
        EXPECT_EQ(std::to_string(ours->port()), port) << text;
        const std::string t = str(ours->text());
        EXPECT_EQ(t.substr(size_t(ours->endOfPort()), size_t(ours->endOfPath() - ours->endOfPort())), path) << text;
        std::string ourQuery = t.substr(size_t(ours->endOfPath()), size_t(ours->endOfQuery() - ours->endOfPath()));
        if (!ourQuery.empty()) ourQuery.erase(0, 1);
        // curl reports no query for a lone "?"; ours keeps the "?" as written.
        EXPECT_EQ(ourQuery, query != nullptr ? query : "") << text;
        curl_free(host);
        curl_free(path);
        curl_free(port);
        curl_free(query);
        curl_url_cleanup(theirs);
        ++compared;
    }
    EXPECT_EQ(compared, 400);
}
