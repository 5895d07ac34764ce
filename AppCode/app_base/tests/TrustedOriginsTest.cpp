// Which origins' pages may call the extensions: the page server on its port and https on the
// trusted domains and their subdomains, nothing else.
#include "app_base/TrustedOrigins.h"

#include <gtest/gtest.h>

TEST(TrustedOrigins, ExtensionOrigins) {
  constexpr unsigned short kPort = 8123;
  struct Case {
    const char* origin;
    unsigned short port;
    bool trusted;
  } cases[] = {
      {"http://127.0.0.1:8123", kPort, true},
      {"http://127.0.0.1:8124", kPort, false},
      {"http://127.0.0.1", kPort, false},
      {"http://localhost:8123", kPort, false},
      {"https://127.0.0.1:8123", kPort, false},
      {"http://127.0.0.1:0", 0, false},
      {"http://127.0.0.1:8123", 0, false},
      {"https://velnor.example", kPort, true},
      {"https://meet.velnor.example", kPort, true},
      {"https://meet.quenth.example:8443", kPort, true},
      {"http://meet.velnor.example", kPort, false},
      {"https://evilvelnor.example", kPort, false},
      {"https://velnor.example.evil.com", kPort, false},
      {"https://.velnor.example", kPort, false},
      {"https://[::1]:8123", kPort, false},
      {"https://", kPort, false},
      {"null", kPort, false},
      {"", kPort, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CTrustedOrigins::isExtensionOrigin(c.origin, c.port), c.trusted) << c.origin << " " << c.port;
  }
}

TEST(TrustedOrigins, TheBuildSettingUnlessATestSetsOthers) {
  const auto built = CTrustedOrigins::domains();
  ASSERT_FALSE(built.empty());
  CTrustedOrigins::setDomainsForTesting({"example.org"});
  EXPECT_TRUE(CTrustedOrigins::isExtensionOrigin("https://a.example.org", 0));
  EXPECT_FALSE(CTrustedOrigins::isExtensionOrigin("https://meet.velnor.example", 0));
  CTrustedOrigins::setDomainsForTesting({});
  EXPECT_EQ(CTrustedOrigins::domains(), built);
}
