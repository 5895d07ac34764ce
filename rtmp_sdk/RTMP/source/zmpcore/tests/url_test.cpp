#include "zmpcommon/url.h"

#include <gtest/gtest.h>

#include <string>

using namespace zmp;

namespace {

struct UrlCase {
  const char* text;
  const char* protocol;
  const char* host;
  int port;
};

void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.text; }

class UrlParse : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlParse, SplitsSchemeHostAndPort) {
  const UrlCase& c = GetParam();
  const Url url(c.text);
  EXPECT_EQ(url.Protocol(), c.protocol) << c.text;
  EXPECT_EQ(url.Hostname(), c.host) << c.text;
  EXPECT_EQ(url.Port(), c.port) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlParse,
    ::testing::Values(
        UrlCase{"rtmp://h:1935/app", "rtmp", "h", 1935},
        UrlCase{"rtmps://h/app", "rtmps", "h", -1},
        UrlCase{"rtmp://h", "rtmp", "h", -1},
        UrlCase{"RTMPS://Host/app", "RTMPS", "Host", -1},
        UrlCase{"rtmp:/app/instance", "rtmp", "localhost", -1},
        UrlCase{"rtmp://[::1]:443/app", "rtmp", "::1", 443},
        UrlCase{"rtmp://[::1]/app", "rtmp", "::1", -1},
        UrlCase{"rtmp://h:/app", "rtmp", "h", 0},
        UrlCase{"rtmp://h: 42/app", "rtmp", "h", 42},
        UrlCase{"rtmp://h:12ab/app", "rtmp", "h", 12},
        UrlCase{"rtmp://h:99999999999/app", "rtmp", "h", -1},
        // A ':' or '[' in the path belongs to the path, not to the authority.
        UrlCase{"rtmp://h/app:99", "rtmp", "h", -1},
        UrlCase{"rtmp://h:1935/app:99", "rtmp", "h", 1935},
        UrlCase{"rtmp://h/app/[x]:5", "rtmp", "h", -1},
        UrlCase{"app/x://y", "", "", -1},
        UrlCase{"http://web.example:8080/x", "http", "web.example", 8080},
        // User information is neither host nor port.
        UrlCase{"rtmp://alice:S3cretPass@127.0.0.1:1935/live", "rtmp", "127.0.0.1", 1935},
        UrlCase{"rtmp://token@h/app", "rtmp", "h", -1},
        UrlCase{"rtmp://u:p@[::1]:443/app", "rtmp", "::1", 443},
        UrlCase{"rtmp://u:p@d@h:7/app", "rtmp", "h", 7},
        UrlCase{"rtmp://h/app?next=a@b:5", "rtmp", "h", -1},
        UrlCase{"", "", "", -1}));

TEST(Url, KeepsTheWholeText) {
  const Url url("rtmp://h/app?x=1");
  const std::string copy = url;
  EXPECT_EQ(copy, "rtmp://h/app?x=1");
}

TEST(Url, Ipv6AndIpv4Accessors) {
  EXPECT_EQ(Url("rtmp://[fe80::1]:1/a").GetIPv6hostaddr(), "fe80::1");
  EXPECT_EQ(Url("rtmp://[fe80::1/a").GetIPv6hostaddr(), "");
  EXPECT_EQ(Url("rtmp://host.example:1/a").GetIPv4hostaddr(), "host.example");
}

}  // namespace

namespace {

// What the URL value adds for its readers: the scheme's row and default port, the port text as
// written, a host in brackets that is closed, and the path.
TEST(Url, SchemeRowsDefaultPortsAndTheAuthoritysShape) {
  struct Case {
    const char* text;
    const UrlScheme* scheme;
    int portOrDefault;
    const char* portText;  // null: none written
    bool hostWellFormed;
    const char* path;
  };
  const Case cases[] = {
      {"rtmp://h/live", &kRtmpScheme, 1935, nullptr, true, "/live"},
      {"RTMPS://h/live?x=1", &kRtmpsScheme, 443, nullptr, true, "/live?x=1"},
      {"rtmpt://h:8080/a/b", &kRtmptScheme, 8080, "8080", true, "/a/b"},
      {"rtmp://h:/a", &kRtmpScheme, 0, "", true, "/a"},
      {"rtmps://[::1]:19x/a", &kRtmpsScheme, 19, "19x", true, "/a"},
      {"rtmp://[::1/live", &kRtmpScheme, 1935, nullptr, false, "/live"},
      {"rtmp://[::1]x/live", &kRtmpScheme, 1935, nullptr, false, "/live"},
      {"rtmp://x[::1]/live", &kRtmpScheme, 1935, nullptr, false, "/live"},
      {"http://h/x", nullptr, -1, nullptr, true, "/x"},
      {"rtmp:/app", &kRtmpScheme, 1935, nullptr, true, ""},
  };
  for (const Case& c : cases) {
    const Url url(c.text);
    EXPECT_EQ(url.Scheme(), c.scheme) << c.text;
    EXPECT_EQ(url.PortOrDefault(), c.portOrDefault) << c.text;
    EXPECT_EQ(url.PortText().has_value(), c.portText != nullptr) << c.text;
    if (c.portText != nullptr && url.PortText()) EXPECT_EQ(*url.PortText(), c.portText) << c.text;
    EXPECT_EQ(url.HostWellFormed(), c.hostWellFormed) << c.text;
    EXPECT_EQ(url.Path(), c.path) << c.text;
  }
  EXPECT_EQ(FindUrlScheme("RtMpT"), &kRtmptScheme);
  EXPECT_EQ(FindUrlScheme("rtmpx"), nullptr);
}

TEST(Url, ACopyKeepsItsParts) {
  Url url("rtmp://a.example:1/x");
  const Url copy = url;
  url = Url("rtmps://b.example/y");
  EXPECT_EQ(copy.Hostname(), "a.example");
  EXPECT_EQ(copy.Port(), 1);
  EXPECT_EQ(copy.Path(), "/x");
  EXPECT_EQ(url.Hostname(), "b.example");
  EXPECT_EQ(url.Path(), "/y");
}

}  // namespace
