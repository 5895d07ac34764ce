// The host root that stands for a hidden web URL.
#include <gtest/gtest.h>

#include <string>

#include "core/player/HostRootUrl.h"

namespace {

TEST(HostRootUrlTest, WebUrlsKeepSchemeAndHostOnly) {
    const struct {
        const char* url;
        const char* root;  // null: no host root
    } cases[] = {
        {"http://example.com/a/b.dwz?key=1", "http://example.com/"},
        {"HTTPS://Example.com:8443/x", "HTTPS://Example.com:8443/"},
        {"http://host?query", "http://host/"},
        {"http://host#part", "http://host/"},
        {"http://host", "http://host/"},
        {"http:///path", nullptr},
        {"http:/host/path", nullptr},
        {"ftp://host/file", nullptr},
        {"file:///home/movie.dwz", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        std::string root = "stale";
        EXPECT_EQ(GetHostRootUrl(c.url, &root), c.root != nullptr) << c.url;
        EXPECT_EQ(root, c.root != nullptr ? c.root : "") << c.url;
    }
}

}  // namespace
