// Which addresses the client opens, and the URLs that bring a meeting page back after a renderer
// crash.
#include "app_base/MeetingUrls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

TEST(CrashReload, RecoveryUrls) {
  const std::string v = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef";
  struct Case {
    const char* url;
    std::string expected;
  };
  const Case cases[] = {
      {"https://m.example/room", "https://m.example/room?crashReload=true&noCache=" + v + "&reconnect=true"},
      {"https://m.example/room?a=1&", "https://m.example/room?a=1&crashReload=true&noCache=" + v + "&reconnect=true"},
      {"https://m.example/r?crashReload=true&noCache=abc&x=1",
       "https://m.example/r?crashReload=true&noCache=" + v + "&x=1&reconnect=true"},
      {"https://m.example/r?reconnect=false&y=2", "https://m.example/r?reconnect=true&y=2&crashReload=true&noCache=" + v},
      {"https://m.example/l?htmlUrl=https://h.example/meet?x=1&session=abc123&z",
       "https://h.example/meet?session=abc123&crashReload=true&noCache=" + v + "&reconnect=true"},
      {"https://m.example/l?htmlUrl=nothing&q=1", "https://m.example/l?htmlUrl=nothing&q=1&crashReload=true&noCache=" + v +
                                                       "&reconnect=true"},
  };
  for (const auto& c : cases) EXPECT_EQ(CMeetingUrls::crashReloadUrl(c.url, v), c.expected) << c.url;
  std::string value = CMeetingUrls::makeNoCacheValue();
  EXPECT_EQ(value.size(), 32u);
  EXPECT_EQ(std::set<char>(value.begin(), value.end()).size(), 32u);
  EXPECT_TRUE(std::all_of(value.begin(), value.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }));
}

TEST(MeetingLinks, WebAddressesAndLocalFilesAreReadAsTheEngineReadsThem) {
  struct Case {
    const char* url;
    bool web;
    bool localFile;
  };
  const Case cases[] = {
      {"https://m.example/room", true, false},  {"HTTP://127.0.0.1:8123/index.html", true, false},
      {"hTtPs://m.example", true, false},        {" \thttps://m.example/r\n", true, false},
      {"ht\ttp://m.example", true, false},       {"about:blank", false, false},
      {"ABOUT:blank", false, false},             {"file:///tmp/x.html", false, true},
      {"FILE:///tmp/x.html", false, true},       {"File://localhost/tmp/x.html", false, true},
      {"file:/tmp/x.html", false, true},         {" fi\nle:///tmp/x.html", false, true},
      {"javascript:alert(1)", false, false},     {"data:text/html,<b>x</b>", false, false},
      {"https:/m.example", false, false},        {"https:///tmp/x.html", false, false},
      {"https://", false, false},                {"https:\\\\m.example", false, false},
      {"m.example/room", false, false},          {"", false, false},
      {"about:srcdoc", false, false},            {"https://m.example/file:///x", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CMeetingUrls::isWebUrl(c.url), c.web) << c.url;
    EXPECT_EQ(CMeetingUrls::isLocalFile(c.url), c.localFile) << c.url;
  }
}

TEST(MeetingUrlMasking, HidesUserInformationAndEveryQueryValue) {
  struct Case {
    const char* url;
    const char* masked;
  };
  const Case cases[] = {
      {"rtmp://alice:S3cretPass@host/live?token=TOK123secret&sig=SIG999", "rtmp://****@host/live?token=****&sig=****"},
      {"rtmp://u@[::1]:1935/live?k", "rtmp://****@[::1]:1935/live?****"},
      {"rtmps://host:443/live#frag=abc;x=", "rtmps://host:443/live#frag=****;x="},
      {"rtmp://host/live", "rtmp://host/live"},
      {"rtmp:/live?a=1", "rtmp:/live?a=****"},
      {"rtmp://p:w@d@host/app", "rtmp://****@host/app"},  // the last '@' of the authority ends the user information
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CMeetingUrls::maskedMeetingUrl(c.url), c.masked) << c.url;
}

// The one check of a meeting server's URL, which the program and its launcher both use.
TEST(MeetingServerUrl, OneCheckForTheProgramAndTheLauncher) {
  const std::string form = " (give rtmp://host[:port]/application)";
  struct Case {
    const char* url;
    std::string problem;  // empty: taken
  };
  const Case cases[] = {
      {"rtmp://h/live", ""},
      {"RTMPS://u:p@[::1]:443/live/room?t=1", ""},
      {"rtmpt://h:80/a#x", ""},
      {"rtmp://h:65535/a", ""},
      {"http://h/live", "is not an rtmp://, rtmps:// or rtmpt:// URL"},
      {"rtmp:/live", "is not an rtmp://, rtmps:// or rtmpt:// URL"},
      {"rtmp://h/live x", "holds a space, a control character or a character outside ASCII"},
      // A host in brackets that is not closed, or followed by other than :port.
      {"rtmp://[::1/live", "has something other than :port after its host" + form},
      {"rtmp://[::1]x/live", "has something other than :port after its host" + form},
      {"rtmp://", "names no host" + form},
      {"rtmp://u@:1935/live", "names no host" + form},
      {"rtmp://h:0/live", "has a port that is not a number from 1 to 65535" + form},
      {"rtmp://h:65536/live", "has a port that is not a number from 1 to 65535" + form},
      {"rtmp://h:19x5/live", "has a port that is not a number from 1 to 65535" + form},
      {"rtmp://h:/live", "has a port that is not a number from 1 to 65535" + form},
      {"rtmp://h:1935", "names no application" + form},
      {"rtmp://h?x=1/live", "names no application" + form},
      {"rtmps://[::1]:443/?x=1", "names no application" + form},
  };
  for (const Case& c : cases) EXPECT_EQ(CMeetingUrls::meetingUrlProblem(c.url), c.problem) << c.url;
}
