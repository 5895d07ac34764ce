#include "app_base/testing/TestBundle.h"

#include "app_services/HttpRequest.h"
#include "app_services/InternalWebServer.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

TEST(HttpRequestParser, RequestHeads) {
  struct Case {
    const char* text;
    THttpParseResult result;
  };
  const Case cases[] = {
      {"GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", THttpParseResult::kComplete},
      {"GET / HTTP/1.0\r\n\r\n", THttpParseResult::kComplete},
      {"GET /index.html HTTP/1.1\r\nHost: x\r\n", THttpParseResult::kIncomplete},
      {"GET /index.html HTTP/2\r\n\r\n", THttpParseResult::kBad},
      {"GET  /x HTTP/1.1\r\n\r\n", THttpParseResult::kBad},
      {"GET /x HTTP/1.1 extra\r\n\r\n", THttpParseResult::kBad},
      {"G(T /x HTTP/1.1\r\n\r\n", THttpParseResult::kBad},
      {"GET /x HTTP/1.1\r\nNoColon\r\n\r\n", THttpParseResult::kBad},
      {"GET /x HTTP/1.1\r\n: empty name\r\n\r\n", THttpParseResult::kBad},
      {"", THttpParseResult::kIncomplete},
  };
  for (const auto& c : cases) {
    THttpRequest request;
    EXPECT_EQ(CHttpRequestParser::parse(c.text, request), c.result) << c.text;
  }
  THttpRequest request;
  ASSERT_EQ(CHttpRequestParser::parse("HEAD /a?b HTTP/1.1\r\nX-Thing:  v \r\n\r\nbody", request), THttpParseResult::kComplete);
  EXPECT_EQ(request.method, "HEAD");
  EXPECT_EQ(request.target, "/a?b");
  EXPECT_EQ(request.headers["x-thing"], "v");
  EXPECT_EQ(CHttpRequestParser::parse(std::string(9000, 'A'), request), THttpParseResult::kBad);
}

TEST(HttpRequestParser, PathsStayBelowTheRoot) {
  TestBundle bundle;
  fs::path root = bundle.root() / "www";
  fs::create_directories(root / "sub");
  TestBundle::writeFile(root / "index.html", "i");
  TestBundle::writeFile(root / "sub" / "a b.js", "a");
  TestBundle::writeFile(bundle.root() / "secret.txt", "s");
  fs::create_symlink(bundle.root() / "secret.txt", root / "link.txt");
  struct Case {
    const char* target;
    const char* file;  // relative to the root, or nullptr for refused
  };
  const Case cases[] = {
      {"/", "index.html"},
      {"/index.html?x=1#y", "index.html"},
      {"/sub/a%20b.js", "sub/a b.js"},
      {"/./sub//a%20b.js", "sub/a b.js"},
      {"/../secret.txt", nullptr},
      {"/sub/../../secret.txt", nullptr},
      {"/sub/../index.html", nullptr},
      {"/%2e%2e/secret.txt", nullptr},
      {"/sub%2fa%20b.js", nullptr},
      {"/sub\\a.js", nullptr},
      {"/index.html%00.js", nullptr},
      {"/%zz", nullptr},
      {"/%2", nullptr},
      {"index.html", nullptr},
      {"//etc/passwd", nullptr},
      {"http://127.0.0.1/index.html", nullptr},
      {"/link.txt", nullptr},
      {"/sub", nullptr},
      {"/missing.html", nullptr},
  };
  for (const auto& c : cases) {
    auto resolved = CHttpRequestParser::resolvePath(root, c.target);
    if (c.file == nullptr) {
      EXPECT_FALSE(resolved.has_value()) << c.target;
    } else {
      ASSERT_TRUE(resolved.has_value()) << c.target;
      EXPECT_EQ(*resolved, fs::canonical(root / c.file)) << c.target;
    }
  }
}

TEST(InternalWebServer, ContentTypesByExtension) {
  EXPECT_EQ(InternalWebServer::mimeTypes().size(), 11u);
  const std::pair<const char*, const char*> cases[] = {
      {"a.css", "text/css"},     {"a.PNG", "image/png"},         {"a.js", "application/javascript"},
      {"a.json", "application/json"}, {"index.html", "text/html"}, {"a.gif", "image/gif"},
      {"a.ttf", "font/ttf"},     {"a.woff", "font/woff"},       {"a.woff2", "font/woff2"},
      {"a.js.map", "application/octet-stream"}, {"a.svg", "image/svg+xml"}, {"a.exe", "application/octet-stream"},
      {"noext", "application/octet-stream"}};
  for (const auto& [file, type] : cases) EXPECT_EQ(InternalWebServer::contentTypeFor(file), type) << file;
}
