// The loopback page server's request head and the resolution of its target below a root folder:
// no input may crash, and a resolved file always lies below the root.
#include "app_services/HttpRequest.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <unistd.h>

namespace {
const std::filesystem::path& root() {
  static const std::filesystem::path dir = [] {
    char pattern[] = "/tmp/quenth-fuzz-www-XXXXXX";
    std::filesystem::path p = mkdtemp(pattern);
    std::filesystem::create_directories(p / "sub");
    for (const char* name : {"index.html", "sub/a.js"}) {
      FILE* f = std::fopen((p / name).c_str(), "w");
      if (f != nullptr) std::fclose(f);
    }
    return std::filesystem::canonical(p);
  }();
  return dir;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  THttpRequest request;
  if (CHttpRequestParser::parse(text, request) == THttpParseResult::kComplete) {
    if (auto file = CHttpRequestParser::resolvePath(root(), request.target)) {
      auto rel = file->lexically_relative(root());
      if (rel.empty() || *rel.begin() == "..") std::abort();
    }
  }
  if (auto file = CHttpRequestParser::resolvePath(root(), text)) {
    auto rel = file->lexically_relative(root());
    if (rel.empty() || *rel.begin() == "..") std::abort();
  }
  return 0;
}
